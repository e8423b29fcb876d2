// Each sidebar row's title centred on its icon, on one line or two: the sidebar at its own width
// and narrower, where more titles take a second line. The sidebar gets its own width back after.
async (token, { still, lines, report }) => report(token, async () => {
  const bar = document.querySelector('.bw-sidebar');
  if (!bar) throw new Error('the page shows no .bw-sidebar');
  const problems = [];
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
      for (const row of document.querySelectorAll('.bw-side-row-main')) {
        const title = row.querySelector('.bw-side-title-text');
        if (!title) continue;
        rows += 1;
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
  return { problems };
})
