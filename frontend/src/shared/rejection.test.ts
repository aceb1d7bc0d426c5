import { describe, expect, it } from "vitest";
import { failureText } from "./rejection";

describe("failureText", () => {
  const kinds: [string, unknown][] = [
    ["a backend text", "install: HTTP 404"],
    ["an empty text", ""],
    ["an Error", new Error("bridge gone")],
    ["an Error without a message", new Error("")],
    ["a DOMException", new DOMException("denied", "NotAllowedError")],
    ["undefined", undefined],
    ["a number", 42],
    ["an object", { message: "not an Error" }],
  ];
  const shown: Record<string, [string, string, string]> = {
    // [default, errorsOnly, with the rejection itself as the fallback]
    "a backend text": ["install: HTTP 404", "Fallback", "install: HTTP 404"],
    "an empty text": ["Fallback", "Fallback", ""],
    "an Error": ["bridge gone", "bridge gone", "bridge gone"],
    "an Error without a message": ["Fallback", "Fallback", "Error"],
    "a DOMException": ["denied", "denied", "denied"],
    undefined: ["Fallback", "Fallback", "undefined"],
    "a number": ["Fallback", "Fallback", "42"],
    "an object": ["Fallback", "Fallback", "[object Object]"],
  };

  it.each(kinds)("%s", (name, reason) => {
    expect([failureText(reason, "Fallback"), failureText(reason, "Fallback", { errorsOnly: true }), failureText(reason, String(reason))]).toEqual(shown[name]);
  });
});
