// Component style sheets, added once per URL; the first render waits until they have loaded so
// no frame is ever drawn unstyled.
const added = new Set();
const pending = new Set();

export function styleSheet(url) {
  const href = new URL(url, document.baseURI).href;
  if (added.has(href)) return;
  added.add(href);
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
