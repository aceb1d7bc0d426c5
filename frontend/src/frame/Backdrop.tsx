const GRAIN =
  "url(\"data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' width='160' height='160'><filter id='n'><feTurbulence type='fractalNoise' baseFrequency='0.9' numOctaves='2' stitchTiles='stitch'/><feColorMatrix values='0 0 0 0 0.8  0 0 0 0 0.8  0 0 0 0 0.8  0 0 0 0.6 0'/></filter><rect width='100%' height='100%' filter='url(%23n)'/></svg>\")";

/** The fixed layer under every screen. */
export function Backdrop() {
  return (
    <div aria-hidden className="pointer-events-none fixed inset-0 -z-10 bg-[#08080a]">
      <div className="absolute inset-0 bg-gradient-to-b from-[#0a0a0c] via-[#08080a] to-transparent" />
      <div className="absolute inset-0" style={{ backgroundImage: "radial-gradient(circle at 50% -10%, rgba(255,255,255,0.025), transparent 55%)" }} />
      <div className="absolute inset-0" style={{ backgroundImage: "radial-gradient(ellipse at 50% 120%, rgba(0,0,0,0.65), transparent 60%)" }} />
      <div className="absolute inset-0 opacity-5 mix-blend-overlay" style={{ backgroundImage: GRAIN, backgroundSize: "160px 160px" }} />
    </div>
  );
}
