/**
 * The endless motions' beat (endless.css): each steps on whole multiples of it, and motions made
 * in one render (the hero's embers and logo) step on the same frames.
 */
export const ENDLESS_BEAT_MS = 125;

/** `seconds` rounded to whole beats, for a delay or period set from script. */
export function onBeat(seconds: number): number {
  const beats = Math.round((seconds * 1000) / ENDLESS_BEAT_MS);
  return (beats * ENDLESS_BEAT_MS) / 1000;
}
