// The library's fold chip keeps its words inside the pill's padding and the pill inside its row,
// at the panel's width and squeezed narrower; at the panel's own width the title beside it gives
// way, never the chip's words (one line, not made smaller). The library gets its width back after.
async (token, { still, lines, report }) => report(token, async () => {
  const library = document.querySelector('.bw-library');
  if (!library || !library.querySelector('.bw-fold-chip')) throw new Error('the panel shows no .bw-fold-chip');
  const problems = [];
  const kept = library.getAttribute('style');
  // The chip and its words as they stand (the panel's card may still glide meanwhile).
  const size = () => {
    const chip = document.querySelector('.bw-fold-chip');
    const b = chip?.getBoundingClientRect();
    return JSON.stringify([b?.width, b?.height, chip && getComputedStyle(chip.lastElementChild ?? chip).fontSize]);
  };
  try {
    for (const width of [null, 260, 230]) {
      if (width) library.style.width = `${width}px`;
      await still(size);
      const el = document.querySelector('.bw-fold-chip');
      const b = el.getBoundingClientRect();
      const s = getComputedStyle(el);
      const px = (v) => parseFloat(v) || 0;
      // Within a pixel and a half: a shaped line's box may reach a little past the room it takes.
      const inner = { left: b.left + px(s.paddingLeft) - 1.5, right: b.right - px(s.paddingRight) + 1.5,
        top: b.top + px(s.borderTopWidth) - 1.5, bottom: b.bottom - px(s.borderBottomWidth) + 1.5 };
      const text = lines(el);
      const row = el.parentElement.getBoundingClientRect();
      const words = el.lastElementChild ?? el;
      const range = document.createRange();
      range.selectNodeContents(words);
      const count = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
      const shrunk = parseFloat(getComputedStyle(words).fontSize) < parseFloat(s.fontSize) - 0.05;
      const at = width ? `at ${width} px` : 'at the panel\'s width';
      if (text.left < inner.left || text.right > inner.right || text.top < inner.top || text.bottom > inner.bottom) {
        problems.push(`${at}: "${el.textContent}" reaches past the pill's padding`);
      }
      if (b.right > row.right + 0.5 || b.left < row.left - 0.5) problems.push(`${at}: "${el.textContent}" runs out of its row`);
      if (!width && (count !== 1 || shrunk)) {
        problems.push(`"${el.textContent}" on ${count} lines${shrunk ? ', shrunk' : ''} beside the library's title`);
      }
    }
  } finally {
    if (kept === null) library.removeAttribute('style');
    else library.setAttribute('style', kept);
  }
  return { problems };
})
