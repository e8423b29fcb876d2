// Each sidebar row's title centred on its icon, on one line or two: the sidebar at its own width
// and narrower, where more titles take a second line. In a language written without spaces
// between words (Japanese), each line of a title starts where a phrase starts (core/text-fit.js).
// Reports each title's lines as drawn at each width, by the width ("own" for its own). The
// sidebar gets its own width back after.
async (token, { still, lines, report }) => report(token, async () => {
  const bar = document.querySelector('.bw-sidebar');
  if (!bar) throw new Error('the page shows no .bw-sidebar');
  const problems = [];
  const { breakPieces, breaksBetweenPhrases } = await import('/src/core/text-fit.js');
  const phrased = breaksBetweenPhrases(document.documentElement.lang);
  // A title's lines as drawn, by the top of each letter's box.
  const drawnLines = (el) => {
    const out = [];
    let top = null;
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      for (let i = 0; i < n.length; i++) {
        const r = document.createRange();
        r.setStart(n, i);
        r.setEnd(n, i + 1);
        const box = r.getClientRects()[0];
        if (!box) continue;
        if (top === null || box.top - top > 4) out.push(n.data[i]);
        else out[out.length - 1] += n.data[i];
        top = box.top;
      }
    }
    return out;
  };
  const drawn = {};
  const kept = bar.getAttribute('style');
  const titles = () => JSON.stringify([...document.querySelectorAll('.bw-side-title-text')].map((el) => {
    const r = el.getBoundingClientRect();
    return [r.top, r.width, r.height, getComputedStyle(el).fontSize];
  }));
  let rows = 0;
  try {
    for (const width of [null, 190, 170]) {
      if (width) Object.assign(bar.style, { width: `${width}px`, flex: 'none' });
      await still(titles);
      const at = width ?? 'own';
      drawn[at] = {};
      for (const row of document.querySelectorAll('.bw-side-row-main')) {
        const title = row.querySelector('.bw-side-title-text');
        if (!title) continue;
        rows += 1;
        const name = title.textContent;
        const shown = drawnLines(title);
        drawn[at][name] = shown;
        if (phrased) {
          const starts = breakPieces(name, document.documentElement.lang).map((p, i, all) => all.slice(0, i).join('').length);
          let from = 0;
          for (const line of shown.slice(0, -1)) {
            from += line.length;
            if (!starts.includes(from) && !/\s/.test(name[from - 1] ?? '')) {
              problems.push(`at ${width ?? 'its own width'} px: "${name}" breaks before "${name.slice(from)}", inside a phrase`);
            }
          }
        }
        const icon = row.querySelector('.bw-side-icon').getBoundingClientRect();
        const text = lines(title);
        const off = (text.top + text.bottom) / 2 - (icon.top + icon.bottom) / 2;
        if (Math.abs(off) > 1.5) {
          problems.push(`at ${width ?? 'its own width'} px: "${title.textContent}" centred ${off.toFixed(1)} px from its icon`);
        }
      }
    }
  } finally {
    if (kept === null) bar.removeAttribute('style');
    else bar.setAttribute('style', kept);
  }
  if (!rows) problems.push('no sidebar row with a title');
  return { problems, lang: document.documentElement.lang, drawn };
})
