import { describe, expect, it } from "vitest";
import { blurredDiscGradient } from "./glow";

const alphas = (gradient: string) => [...gradient.matchAll(/rgba\([^)]*, ([0-9.]+)\) ([0-9.]+)px/g)].map((match) => [Number(match[1]), Number(match[2])]);

describe("a blurred disc drawn as a gradient", () => {
  it.each([
    // radius, blur, the blurred disc's share at its centre and at its edge (a Gaussian blur of a disc)
    [32, 24, 0.589, 0.333],
    [96, 64, 0.675, 0.356],
    [105, 40, 0.968, 0.423],
  ])("a disc of radius %d under a %d px blur", (radius, blur, centre, edge) => {
    const stops = alphas(blurredDiscGradient("255, 107, 0", 1, radius, blur));
    expect(stops[0]).toEqual([expect.closeTo(centre, 2), 0]);
    const atEdge = stops.find(([, at]) => Math.abs(at - radius) < (radius + 3 * blur) / 16)!;
    expect(atEdge[0]).toBeGreaterThan(edge - 0.12);
    expect(atEdge[0]).toBeLessThan(edge + 0.12);
    expect(stops.at(-1)![0]).toBeLessThan(0.01);
    expect(stops.at(-1)![1]).toBeCloseTo(radius + 3 * blur, 0);
    // It fades outwards and never brightens.
    for (let i = 1; i < stops.length; i++) expect(stops[i][0]).toBeLessThanOrEqual(stops[i - 1][0]);
  });
});
