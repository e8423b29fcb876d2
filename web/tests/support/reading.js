// What a person reads or hears from a page: every text in document order, and the names and tips
// elements carry; the window's title. `withIdentifiers` false leaves out what is marked as not to
// be translated (versions, serials). A text the pages mark where its lines may break (a <wbr>, a
// piece kept on one line: core/lib.js) reads as one. A function of its own, run in the page by the
// Node tests (support/views.mjs) and by the program's WebKitGTK (tests/pages_look_test.cpp).
(withIdentifiers) => {
  const out = [`title: ${document.title}`];
  const kept = (n) => n?.classList?.contains('bw-nobr') || n?.classList?.contains('bw-phrased');
  const mark = (n) => n.nodeType === Node.TEXT_NODE || n.nodeName === 'WBR' || kept(n);
  const textsIn = (n) => (n.nodeType === Node.TEXT_NODE ? [n] : [...n.childNodes].flatMap(textsIn));
  const read = new Set();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.nodeType === Node.TEXT_NODE ? node.parentElement : node;
    if (!withIdentifiers && element?.closest('[translate="no"]')) continue;
    if (node.nodeType === Node.TEXT_NODE) {
      if (read.has(node)) continue;
      // The run of texts, breaks and kept pieces this text stands in, where it is marked so.
      let first = node;
      while (kept(first.parentElement)) first = first.parentElement;
      while (first.previousSibling && mark(first.previousSibling)) first = first.previousSibling;
      const run = [];
      for (let n = first; n && mark(n); n = n.nextSibling) run.push(n);
      const marked = run.some((n) => n.nodeType !== Node.TEXT_NODE);
      for (const n of marked ? run.flatMap(textsIn) : []) read.add(n);
      const text = (marked ? run.map((n) => n.textContent).join('') : node.textContent).trim();
      if (text) out.push(text);
      continue;
    }
    for (const name of ['aria-label', 'aria-description', 'data-tip', 'placeholder', 'alt']) {
      const value = node.getAttribute(name);
      if (value) out.push(`${name}: ${value}`);
    }
  }
  return out;
}
