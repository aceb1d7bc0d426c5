/**
 * The fixed layer under every screen: its gradients are in index.html (`page-backdrop`), where
 * the splash that the window paints first uses them too.
 */
export function Backdrop() {
  return <div aria-hidden className="page-backdrop pointer-events-none fixed inset-0 -z-10" />;
}
