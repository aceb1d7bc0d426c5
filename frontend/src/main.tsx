import "./index.css";

// The page's code is fetched once the document has loaded and its splash has been painted. A web
// view paints nothing of a document until it has loaded (or shows enough text or pictures), and
// the load waits for the scripts the document names: with the code named here, the window stayed
// blank for as long as the code took to load and run, and the splash in index.html never showed.
let started = false;
const start = () => {
  if (started) return;
  started = true;
  void import("./start");
};
// A callback of the next frame runs before that frame is painted: the task it posts runs after.
// A hidden window paints no frames, hence the timer.
const afterPaint = () => {
  requestAnimationFrame(() => setTimeout(start, 0));
  setTimeout(start, 500);
};
if (document.readyState === "complete") afterPaint();
else window.addEventListener("load", afterPaint, { once: true });
