// Component style sheets, added once per URL; the first render waits until they have loaded so
// no frame is ever drawn unstyled.
const added = new Set();
const pending = new Set();

// A bundled page passes each sheet's text along: it applies at once, with nothing to fetch.
export function styleSheet(url, text) {
  const href = new URL(url, document.baseURI).href;
  if (added.has(href)) return;
  added.add(href);
  if (typeof text === 'string') {
    const style = document.createElement('style');
    style.dataset.sheet = href;
    style.textContent = text;
    document.head.appendChild(style);
    return;
  }
  const link = document.createElement('link');
  link.rel = 'stylesheet';
  link.href = href;
  const done = new Promise((resolve) => {
    link.addEventListener('load', resolve, { once: true });
    link.addEventListener('error', resolve, { once: true });  // a missing sheet must not block the page
  });
  pending.add(done);
  done.then(() => pending.delete(done));
  document.head.appendChild(link);
}

export async function stylesReady() {
  while (pending.size > 0) await Promise.all([...pending]);
}
