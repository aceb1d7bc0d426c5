import { describe, expect, it } from "vitest";
import { brandLogoSource } from "./BrandLogo";

describe("brand logo", () => {
  it.each([
    [16, "/tarnwick-logo-32.png"],
    [32, "/tarnwick-logo-64.png"],
    [42, "/tarnwick-logo-128.png"],
    [64, "/tarnwick-logo-128.png"],
    [128, "/tarnwick-logo-256.png"],
    [210, "/tarnwick-logo.png"],
  ])("size %i uses %s", (size, file) => {
    expect(brandLogoSource(size)).toBe(file);
  });
  it("the flame variant is the vector logo", () => expect(brandLogoSource(44, "flame")).toBe("/logo-full.svg"));
});
