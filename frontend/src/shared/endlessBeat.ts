/**
 * The endless motions' beat (endless.css): each steps on whole multiples of it, and motions made
 * in one render (the hero's embers and logo) step on the same frames.
 */
export const ENDLESS_BEAT_MS = 125;

/** `seconds` rounded to whole steps of `beats` beats each, for a delay or period set from script. */
export function onBeat(seconds: number, beats = 1): number {
  const step = beats * ENDLESS_BEAT_MS;
  return (Math.round((seconds * 1000) / step) * step) / 1000;
}
