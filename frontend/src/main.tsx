import "./index.css";

// The page's code is fetched once the document has loaded. A web view paints nothing of a
// document until it has loaded (or shows enough text or pictures), and the document's load waits
// for the scripts it names: with the code named here, the window stayed blank for as long as the
// code took to load and run, and the splash in index.html never showed.
const start = () => void import("./start");
if (document.readyState === "complete") start();
else window.addEventListener("load", start, { once: true });
