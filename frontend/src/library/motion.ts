/** A view's entrance: it fades in while rising by `rise` pixels, eased out. */
export function riseIn(rise: number, seconds: number, delay = 0) {
  return {
    initial: { opacity: 0, y: rise },
    animate: { opacity: 1, y: 0 },
    transition: { duration: seconds, delay, ease: "easeOut" as const },
  };
}
