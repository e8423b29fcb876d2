// Where the letters of a text are drawn (their ink, as the font's own glyph outlines reach) and
// what of it a person cannot see: cut off by a box that clips, or covered by another element.
// The ink of a line is its advance box grown to the tallest ascender and deepest descender of the
// line's text in its font, measured on a canvas.

// Problems of the elements of `selector` (hidden and inert ones skipped): ink outside the boxes
// that clip it (a line that a clamp leaves out included), or under an element of `covers` drawn
// above it.
export function inkProblems(page, selector, { covers = null } = {}) {
  return page.evaluate((sel, coverSel) => {
    const canvas = document.createElement('canvas').getContext('2d');
    // A box that cuts what spills out of it; a scrolling one shows the rest when scrolled.
    const clips = (el) => {
      const s = getComputedStyle(el);
      return [s.overflowX, s.overflowY].some((o) => o === 'hidden' || o === 'clip');
    };
    // The part of the page the element's content may show in: its own padding box and every
    // clipping ancestor's, intersected.
    const clipOf = (el) => {
      let box = { left: -Infinity, top: -Infinity, right: Infinity, bottom: Infinity };
      for (let e = el; e && e !== document.documentElement; e = e.parentElement) {
        if (!clips(e)) continue;
        const r = e.getBoundingClientRect();
        const left = r.left + e.clientLeft;
        const top = r.top + e.clientTop;
        box = { left: Math.max(box.left, left), top: Math.max(box.top, top),
          right: Math.min(box.right, left + e.clientWidth), bottom: Math.min(box.bottom, top + e.clientHeight) };
      }
      return box;
    };
    const inkOf = (el) => {
      const lines = [];
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!node.textContent.trim()) continue;
        const s = getComputedStyle(node.parentElement);
        canvas.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
        const m = canvas.measureText(node.textContent);
        const range = document.createRange();
        range.selectNodeContents(node);
        for (const r of range.getClientRects()) {
          if (r.width === 0) continue;
          // The line's box spans the font's ascent and descent; its baseline lies the ascent down.
          const baseline = r.top + m.fontBoundingBoxAscent * (r.height / (m.fontBoundingBoxAscent + m.fontBoundingBoxDescent));
          lines.push({ left: r.left, right: r.right, top: baseline - m.actualBoundingBoxAscent,
            bottom: baseline + m.actualBoundingBoxDescent });
        }
      }
      return lines;
    };
    const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5
      && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
    const f = (v) => v.toFixed(1);
    const problems = [];
    for (const el of document.querySelectorAll(sel)) {
      if (el.closest('[inert], [aria-hidden="true"]') || el.getBoundingClientRect().width === 0) continue;
      const name = el.textContent.trim();
      const clip = clipOf(el);
      for (const ink of inkOf(el)) {
        if (ink.top < clip.top - 0.25 || ink.bottom > clip.bottom + 0.25 || ink.left < clip.left - 0.5 || ink.right > clip.right + 0.5) {
          problems.push(`"${name}": ink ${f(ink.left)}..${f(ink.right)} x ${f(ink.top)}..${f(ink.bottom)} is cut by`
            + ` ${f(clip.left)}..${f(clip.right)} x ${f(clip.top)}..${f(clip.bottom)}`);
        }
        const holder = el.closest('button, [role="button"], li, section') ?? document.body;
        for (const cover of coverSel ? holder.querySelectorAll(coverSel) : []) {
          const r = cover.getBoundingClientRect();
          if (overlap(ink, r)) problems.push(`"${name}" lies under ${cover.className || cover.tagName}`);
        }
      }
    }
    return problems;
  }, selector, covers);
}

// Texts of `selector` that the engine draws cut short with "…": a line of text even a fraction of a
// pixel wider than its box, in a box that ends its overflow with an ellipsis.
export function ellipsized(page, selector) {
  return page.evaluate((sel) => {
    const out = [];
    for (const el of document.querySelectorAll(sel)) {
      const s = getComputedStyle(el);
      if (el.getBoundingClientRect().width === 0 || el.closest('[inert], [aria-hidden="true"]') || s.textOverflow !== 'ellipsis') continue;
      const range = document.createRange();
      range.selectNodeContents(el);
      const text = Math.max(...[...range.getClientRects()].map((r) => r.width), 0);
      const box = parseFloat(s.width) - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight)
        - parseFloat(s.borderLeftWidth) - parseFloat(s.borderRightWidth);
      if (text > box + 0.01) out.push(`"${el.textContent.trim()}" ends in an ellipsis (${text.toFixed(2)} px in ${box.toFixed(2)})`);
    }
    return out;
  }, selector);
}
