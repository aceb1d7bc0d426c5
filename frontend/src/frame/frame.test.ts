import { describe, expect, it } from "vitest";
import { joinClassNames } from "../shared/joinClassNames";
import { badgeText } from "./navigation";
import { avatarName, avatarUrl } from "../shared/PlayerAvatar";
import { deriveTopBarUser } from "./topBarUser";

describe("joinClassNames", () => {
  it.each([
    [["a", false, null, undefined, "", 0, "b"], "a b"],
    [[["a", ["b"]], { c: true, d: false }, 3], "a b c 3"],
    [["px-4 text-ink-200", "px-2"], "text-ink-200 px-2"],
    [["text-ink-200", "text-ember-400"], "text-ember-400"],
    [["text-sm text-ink-200", "text-ember-400"], "text-sm text-ember-400"],
    [["ember-button", "nav-item"], "ember-button nav-item"],
  ])("%j gives %j", (inputs, expected) => {
    expect(joinClassNames(...(inputs as Parameters<typeof joinClassNames>))).toBe(expected);
  });
});

describe("badges", () => {
  it.each([
    [undefined, 99, null],
    [0, 99, null],
    [-1, 99, null],
    [99, 99, "99"],
    [100, 99, "99+"],
    [9, 9, "9"],
    [10, 9, "9+"],
  ])("count %s with cap %s shows %s", (count, cap, text) => {
    expect(badgeText(count, cap)).toBe(text);
  });
});

describe("player avatar", () => {
  it.each([
    ["  Notch ", "Notch"],
    ["ab", "MHF_Steve"],
    ["§§!!", "MHF_Steve"],
    ["a-b.c d", "abcd"],
    [null, "MHF_Steve"],
  ])("%j asks for %s", (name, expected) => {
    expect(avatarName(name)).toBe(expected);
  });

  it("builds the service path from the configured base", () => {
    expect(avatarUrl("Steve_1")).toMatch(/\/avatar\/Steve_1\/32$/);
  });
});

describe("top bar user", () => {
  it.each([
    [{ previewMode: false }, { name: "Guest", tier: "Free", avatarName: null, relinkRequired: false }],
    [{ previewMode: true, hostingUsername: "preview-user" }, { name: "preview-user", tier: "Preview", avatarName: "preview-user", relinkRequired: false }],
    [{ previewMode: false, hostingEmail: "sam@example.test", subscriptionStatus: "active" }, { name: "sam", tier: "Premium", avatarName: null, relinkRequired: false }],
    [{ previewMode: false, hostingUsername: "", hostingEmail: "sam@x", subscriptionStatus: "trialing" }, { name: "sam", tier: "Trial", avatarName: null, relinkRequired: false }],
    [{ previewMode: true, minecraftName: "Steve", hostingUsername: "host" }, { name: "Steve", tier: "Linked", avatarName: "Steve", relinkRequired: false }],
    [{ previewMode: false, minecraftName: "", hostingUsername: "host", subscriptionStatus: "canceled" }, { name: "host", tier: "Free", avatarName: "host", relinkRequired: false }],
    // A refused sign-in is never shown as linked; without a linked account there is nothing to link again.
    [{ previewMode: true, minecraftName: "Steve", minecraftRelink: true }, { name: "Steve", tier: "Relink needed", avatarName: "Steve", relinkRequired: true }],
    [{ previewMode: true, minecraftName: null, minecraftRelink: true }, { name: "Guest", tier: "Preview", avatarName: null, relinkRequired: false }],
  ])("%j", (inputs, expected) => {
    expect(deriveTopBarUser(inputs)).toEqual(expected);
  });
});
