// What breaks a row that holds one of the longest texts a user can type (`texts`), in the view
// shown once `ready` (a selector) is drawn and its boxes hold still: a holder of a long text that
// overlaps the row's other controls or reaches past the row, a cut text without the whole text in
// its tooltip, a page or a box that scrolls sideways; and the holders it judged. Besides: the
// sidebar's shuffle pill and the gap between the selected tile's title and its check badge, where
// the view has them. Run by tests/pages_look_test.cpp (PagesLook.LongTextsStayInTheirRows).
async (texts, ready) => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const end = performance.now() + 20000;
  while (!document.querySelector(ready)) {
    if (performance.now() > end) throw new Error(`${ready} never showed`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  await document.fonts.ready;
  // Until every box of the page stands where it stood three frames before: a card come to rest,
  // a text refitted to its row.
  const boxes = () => JSON.stringify([...document.querySelectorAll('body *')].map((el) => {
    const r = el.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height];
  }));
  for (let same = 0, before = boxes(); same < 3 && performance.now() < end;) {
    await frame();
    await new Promise((resolve) => setTimeout(resolve, 30));
    const now = boxes();
    same = now === before ? same + 1 : 0;
    before = now;
  }
  const problems = [];
  const held = [];
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    const s = getComputedStyle(el);
    return r.width > 0 && r.height > 0 && s.visibility !== 'hidden' && s.display !== 'none' && !el.closest('[inert], [aria-hidden="true"]');
  };
  const name = (el) => `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`;
  const overlap = (a, b) => Math.max(0, Math.min(a.right, b.right) - Math.max(a.left, b.left)) *
    Math.max(0, Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top));
  for (const el of document.querySelectorAll('body *')) {
    const own = [...el.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join('');
    // The program may show a program's name capitalised.
    const text = texts.find((t) => own.toLowerCase().includes(t.slice(0, 12).toLowerCase()));
    if (!text || !shown(el)) continue;
    held.push(`${name(el)} ${text.slice(0, 3)}`);
    const cut = el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1;
    if (cut) {
      const s = getComputedStyle(el);
      if (s.overflowX === 'visible') problems.push(`${name(el)} spills its text`);
      const tip = el.closest('[data-tip]')?.dataset.tip ?? el.closest('[data-tooltip]')?.dataset.tooltip ?? '';
      if (!tip.toLowerCase().includes(text.toLowerCase())) problems.push(`${name(el)} cuts its text without it in a tooltip`);
    }
    // The row: the nearest flex or grid box with other controls beside the text's branch.
    let branch = el;
    for (let row = el.parentElement; row && row !== document.body; branch = row, row = row.parentElement) {
      const d = getComputedStyle(row).display;
      const others = [...row.children].filter((c) => c !== branch && shown(c));
      if (!/flex|grid/.test(d) || others.length === 0) continue;
      const box = row.getBoundingClientRect();
      const mine = el.getBoundingClientRect();
      const visibleRight = Math.min(mine.right, el.closest('[data-clip]')?.getBoundingClientRect().right ?? Infinity);
      if (mine.left < box.left - 1 || Math.min(mine.right, visibleRight) > box.right + 1) {
        problems.push(`${name(el)} reaches past its row ${name(row)}`);
      }
      for (const o of others) {
        if (overlap(branch.getBoundingClientRect(), o.getBoundingClientRect()) > 2) {
          problems.push(`${name(el)} runs under ${name(o)} in ${name(row)}`);
        }
      }
      break;
    }
  }
  const root = document.scrollingElement;
  if (root.scrollWidth > root.clientWidth + 1) problems.push('the page scrolls sideways');
  for (const el of document.querySelectorAll('body *')) {
    const s = getComputedStyle(el);
    if (/auto|scroll/.test(s.overflowX) && el.scrollWidth > el.clientWidth + 1 && !el.hasAttribute('data-scrolls-sideways')) {
      problems.push(`${name(el)} scrolls sideways`);
    }
  }
  // The shuffle pill shows the preset's whole name (under the title where it does not fit beside
  // it), and the title keeps its one line.
  let pill = null;
  const side = document.querySelector('.bw-side-random');
  if (side) {
    const range = document.createRange();
    range.selectNodeContents(side.querySelector('.bw-side-title-text'));
    const type = side.querySelector('.bw-shuffle-type');
    const fit = type?.querySelector('.bw-fit');
    pill = { lines: new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size, type: type?.textContent ?? null,
      width: type?.getBoundingClientRect().width ?? 0,
      cut: !fit || fit.scrollWidth > fit.clientWidth + 0.5 || type.scrollWidth > type.clientWidth + 0.5 };
  }
  // How near the selected tile's title comes to its check badge.
  let badge = null;
  const tile = document.querySelector('.bw-tile-selected');
  if (tile) {
    const check = tile.querySelector('.bw-tile-check').getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(tile.querySelector('.bw-tile-title'));
    badge = Math.min(...[...range.getClientRects()].map((r) => check.left - r.right));
  }
  return { problems: [...new Set(problems)], held, pill, badge };
}
