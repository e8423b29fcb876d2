// What the walks through a drawn view share (tests/support/*_walk.js, run by
// tests/pages_look_test.cpp after its look at the view): each is called as walk(token, lib) with
// what this gives.
() => {
  const post = (message) => window.webkit.messageHandlers.bw.postMessage(JSON.stringify(message));
  // The next frame; a hidden window draws none, and the walk goes on after a second.
  const frame = () => new Promise((resolve) => {
    requestAnimationFrame(() => resolve());
    setTimeout(resolve, 1000);
  });
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const started = performance.now();
  const late = () => performance.now() - started > 20000;
  // Until `look()` gives the same answer over three frames a little apart: a scroll come to rest,
  // a text refitted to a new width.
  const still = async (look) => {
    for (let same = 0, before = look(); same < 3 && !late();) {
      await pause(40);
      await frame();
      const now = look();
      same = now === before ? same + 1 : 0;
      before = now;
    }
  };
  // The box of the lines of text `el` shows (not those a clamp leaves out), from the lines
  // themselves.
  const lines = (el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    const b = el.getBoundingClientRect();
    const rects = [...range.getClientRects()].filter((r) => r.width > 0 && (r.top + r.bottom) / 2 < b.bottom);
    return { top: Math.min(...rects.map((r) => r.top)), bottom: Math.max(...rects.map((r) => r.bottom)),
      left: Math.min(...rects.map((r) => r.left)), right: Math.max(...rects.map((r) => r.right)) };
  };
  // Runs `body` and posts what it gives ({ problems, ... }) as the report of `token`.
  const report = async (token, body) => {
    try {
      post({ type: 'look_report', token, ...(await body()) });
    } catch (e) {
      post({ type: 'look_report', token, error: `${e?.message ?? e} ${e?.stack ?? ''}` });
    }
  };
  return { frame, late, still, lines, report };
}
