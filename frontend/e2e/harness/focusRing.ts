import { inflateSync } from "node:zlib";
import type { Locator, Page } from "playwright-core";

// The keyboard's ring as a person sees it: the control reached with Tab, a picture taken of it,
// and the ring's pixels set against those right outside it, all round it. WCAG 2.1's non-text
// contrast asks 3:1 of the ring against what lies next to it.

type Colour = [number, number, number];
type Pixels = { width: number; height: number; at(x: number, y: number): Colour | null };

function paeth(left: number, up: number, upLeft: number): number {
  const guess = left + up - upLeft;
  const [toLeft, toUp, toUpLeft] = [left, up, upLeft].map((value) => Math.abs(guess - value));
  return toLeft <= toUp && toLeft <= toUpLeft ? left : toUp <= toUpLeft ? up : upLeft;
}

/** Reads the 8-bit, non-interlaced RGB or RGBA picture the browser takes. */
export function decodePng(file: Buffer): Pixels {
  const width = file.readUInt32BE(16);
  const height = file.readUInt32BE(20);
  const [depth, colourType, interlace] = [file[24], file[25], file[28]];
  if (depth !== 8 || (colourType !== 2 && colourType !== 6) || interlace !== 0) throw new Error(`unexpected picture: depth ${depth}, colour type ${colourType}`);
  const channels = colourType === 6 ? 4 : 3;
  const data: Buffer[] = [];
  for (let offset = 8; offset < file.length; ) {
    const length = file.readUInt32BE(offset);
    const type = file.toString("latin1", offset + 4, offset + 8);
    if (type === "IDAT") data.push(file.subarray(offset + 8, offset + 8 + length));
    offset += 12 + length;
  }
  const packed = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = packed[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const raw = packed[y * (stride + 1) + 1 + x];
      const left = x >= channels ? rows[y * stride + x - channels] : 0;
      const up = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const upLeft = y > 0 && x >= channels ? rows[(y - 1) * stride + x - channels] : 0;
      rows[y * stride + x] = (raw + [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)][filter]) & 0xff;
    }
  }
  return {
    width,
    height,
    at: (x, y) => {
      if (x < 0 || y < 0 || x >= width || y >= height) return null;
      const start = y * stride + x * channels;
      return [rows[start], rows[start + 1], rows[start + 2]];
    },
  };
}

const linear = (channel: number) => {
  const value = channel / 255;
  return value <= 0.04045 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
};
const luminance = ([r, g, b]: Colour) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);

/** WCAG's contrast ratio of two colours. */
export function contrastRatio(a: Colour, b: Colour): number {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

/**
 * Where the ring is drawn round the control's border box: `offset` px off it, `ringWidth` px wide;
 * and the width of the control's own border, which a ring drawn on it lengthens.
 */
type RingPlace = { x: number; y: number; width: number; height: number; radius: number; offset: number; ringWidth: number; border: number };

/** The ring of the focused control: an outline, or the theme's ring drawn as a shadow. */
function ringPlace(control: Locator): Promise<RingPlace | null> {
  return control.evaluate((element) => {
    const box = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    const radius = Math.min(parseFloat(style.borderTopLeftRadius) || 0, box.width / 2, box.height / 2);
    const place = { x: box.x, y: box.y, width: box.width, height: box.height, radius, border: parseFloat(style.borderTopWidth) || 0 };
    if (style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0) {
      return { ...place, offset: parseFloat(style.outlineOffset) || 0, ringWidth: parseFloat(style.outlineWidth) };
    }
    const shadow = /rgba\(255, 125, 36, [\d.]+\) 0px 0px 0px (\d+(?:\.\d+)?)px/.exec(style.boxShadow);
    return shadow ? { ...place, offset: 0, ringWidth: Number(shadow[1]) } : null;
  });
}

/**
 * How far the point lies outside the control's rounded border box (negative inside), and how far
 * a pixel centred there reaches across that distance either way.
 */
function distanceOutside({ x, y, width, height, radius }: RingPlace, px: number, py: number): { distance: number; reach: number } {
  const qx = Math.abs(px - (x + width / 2)) - (width / 2 - radius);
  const qy = Math.abs(py - (y + height / 2)) - (height / 2 - radius);
  const distance = Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - radius;
  // The outward direction: from the corner's centre in a corner, else straight out of the nearer side.
  const corner = qx > 0 && qy > 0;
  const [nx, ny] = corner ? [qx / Math.hypot(qx, qy), qy / Math.hypot(qx, qy)] : qx > qy ? [1, 0] : [0, 1];
  return { distance, reach: 0.5 * (Math.abs(nx) + Math.abs(ny)) };
}

/** How far past a round edge the engine's smoothing may tint a pixel. */
const SMOOTHING = 0.5;

/**
 * What the ring's inner edge meets: the band between it and a control it stands off; the
 * control's own border where it is drawn on one; past that border, where the border is of the
 * ring's own colour and only widens it; or the control itself, where it has no border.
 */
export type RingInside = "band" | "border" | "past its border" | "control";

/** The ring's colour, and its contrast with what lies next to it on either side: the lowest and the middle one. */
export type RingContrast = {
  ring: Colour;
  outside: { lowest: number; median: number };
  inside: { lowest: number; median: number; against: RingInside };
  samples: number;
};

/** Colours this close (in RGB levels) read as one: a border of the ring's colour lengthens it. */
const SAME_COLOUR = 40;

/**
 * Takes the control with the keyboard (focused, left with Tab and come back to, so that it shows
 * the keyboard's ring), takes a picture of it, and sets the ring's colour against each pixel next
 * to it, all round: just outside it, and just inside it (what its inner edge meets: `RingInside`).
 * The ring's colour is the middle one of the pixels it covers wholly: its edges are blended with
 * what lies on either side. Null when it shows no ring.
 */
export async function measureRing(page: Page, control: Locator): Promise<RingContrast | null> {
  await control.scrollIntoViewIfNeeded();
  await control.focus();
  await page.keyboard.press("Tab");
  await page.keyboard.press("Shift+Tab");
  const place = await ringPlace(control);
  if (!place) return null;
  const margin = place.offset + place.ringWidth + 6;
  const clip = { x: Math.floor(place.x - margin), y: Math.floor(place.y - margin), width: Math.ceil(place.width + 2 * margin), height: Math.ceil(place.height + 2 * margin) };
  const pixels = decodePng(await page.screenshot({ clip, animations: "disabled", caret: "hide" }));
  const scale = pixels.width / clip.width;
  // Pixels by where they lie: wholly in the ring, or next to it on one side with the ring reaching
  // into none of them (but for the engine's smoothing of round edges).
  const ringPixels: Colour[] = [];
  const outsidePixels: Colour[] = [];
  // Inside: the pixels between the control and a ring 2 px off it; those of the control's border
  // under a ring drawn on it; and those past the border. The smoothing of the ring's edge and the
  // control's reaches into each of those in so narrow a gap, so the middle of them stands for
  // what lies there.
  const bandPixels: Colour[] = [];
  const borderPixels: Colour[] = [];
  const pastBorderPixels: Colour[] = [];
  const outerEdge = place.offset + place.ringWidth;
  const onBorder = place.offset <= 0 && place.border > 0;
  for (let row = 0; row < pixels.height; row++) {
    for (let column = 0; column < pixels.width; column++) {
      const { distance, reach } = distanceOutside(place, clip.x + (column + 0.5) / scale, clip.y + (row + 0.5) / scale);
      const colour = pixels.at(column, row)!;
      if (distance - reach >= place.offset - 0.01 && distance + reach <= outerEdge + 0.01) ringPixels.push(colour);
      else if (distance - reach >= outerEdge + SMOOTHING && distance - reach < outerEdge + 1 + SMOOTHING) outsidePixels.push(colour);
      else if (place.offset > 0 && distance <= place.offset - 0.5 && distance >= place.offset - 1.5) bandPixels.push(colour);
      else if (onBorder && distance > -place.border && distance < 0) borderPixels.push(colour);
      else if (place.offset <= 0 && distance <= -place.border - 0.5 && distance >= -place.border - 1.5) pastBorderPixels.push(colour);
    }
  }
  const middle = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const middleColour = (colours: Colour[]) => [0, 1, 2].map((channel) => middle(colours.map((colour) => colour[channel]))) as Colour;
  if (ringPixels.length === 0 || outsidePixels.length === 0) return null;
  const ring = middleColour(ringPixels);
  const ownColour = borderPixels.length > 0 && Math.hypot(...middleColour(borderPixels).map((channel, index) => channel - ring[index])) < SAME_COLOUR;
  const [against, insidePixels]: [RingInside, Colour[]] =
    place.offset > 0 ? ["band", bandPixels] : !onBorder ? ["control", pastBorderPixels] : ownColour ? ["past its border", pastBorderPixels] : ["border", borderPixels];
  if (insidePixels.length === 0) return null;
  const round = (value: number) => Math.round(value * 100) / 100;
  const contrast = (next: Colour[]) => {
    const ratios = next.map((colour) => contrastRatio(ring, colour));
    return { lowest: round(Math.min(...ratios)), median: round(middle(ratios)) };
  };
  return { ring, outside: contrast(outsidePixels), inside: { ...contrast(insidePixels), against }, samples: outsidePixels.length };
}
