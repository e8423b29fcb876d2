// The history's row of program chips walked as a person walks it: which chips the row's edges cut
// and whether an arrow stands on each side that holds more; the end arrow pressed until it goes,
// when the last chip shows whole; then, from the start, each chip given the focus in turn (as Tab
// gives it) coming whole into view clear of the arrows. Reports whether the row was wider than its
// room.
async (token, { frame, late, still, report }) => report(token, async () => {
  const ROW = '[data-app-chips]';
  const CHIP = '.hv-app-chip';
  const problems = [];
  // The row's chips as they stand in it: which are cut by its edges, whether an arrow shows on
  // each side that has more, and where the fades are.
  const chipRow = (el) => {
    const r = el.getBoundingClientRect();
    const chips = [...el.querySelectorAll(CHIP)].map((c) => {
      const b = c.getBoundingClientRect();
      return { name: c.firstChild.textContent, whole: b.left >= r.left - 0.5 && b.right <= r.right + 0.5 };
    });
    const holder = el.parentElement;
    return { overflows: el.scrollWidth > el.clientWidth + 1, chips, more: holder.dataset.more,
      arrows: [...holder.querySelectorAll('[data-scroll]')].map((a) => a.dataset.scroll) };
  };
  while (!document.querySelector(`${ROW} ${CHIP}`) && !late()) await frame();
  const el = document.querySelector(ROW);
  if (!el) throw new Error(`the page shows no ${ROW}`);
  const rests = () => still(() => `${el.scrollLeft} ${el.parentElement.dataset.more}`);
  el.scrollLeft = 0;
  await rests();
  let row = chipRow(el);
  const hidden = row.chips.filter((c) => !c.whole).map((c) => c.name);
  if (!row.overflows) {
    if (hidden.length || row.arrows.length) problems.push(`a row that fits hides ${hidden} or shows ${row.arrows}`);
    return { problems, overflows: false };
  }
  // At its start: a fade and an arrow at the end only.
  if (row.more !== 'end' || row.arrows.join() !== 'end') problems.push(`at the start: more "${row.more}", arrows ${row.arrows}`);
  // The end arrow, pressed until it goes: the last chip then shows whole.
  for (let i = 0; i < 12 && row.arrows.includes('end'); i++) {
    const before = el.scrollLeft;
    el.parentElement.querySelector('[data-scroll="end"]').click();
    while (el.scrollLeft === before && !late()) await frame();
    await rests();
    row = chipRow(el);
  }
  if (!row.chips.at(-1).whole || row.arrows.join() !== 'start') problems.push(`after the arrows: ${JSON.stringify(row)}`);
  // Back at the start, each chip after the first given the focus as Tab moves it: it comes wholly
  // into view, clear of the arrows standing over the row's edges.
  el.scrollLeft = 0;
  await rests();
  const chips = [...el.querySelectorAll(CHIP)];
  chips[0].focus();
  for (let i = 1; i < chips.length; i++) {
    chips[i].focus();
    await rests();
    const r = el.getBoundingClientRect();
    const b = chips[i].getBoundingClientRect();
    const arrows = [...el.parentElement.querySelectorAll('[data-scroll]')].map((a) => a.getBoundingClientRect());
    const seen = { name: chips[i].firstChild?.textContent, focused: document.activeElement === chips[i],
      inside: b.left >= r.left - 0.5 && b.right <= r.right + 0.5,
      covered: arrows.some((a) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5) };
    const at = (x) => `${x.left.toFixed(1)}..${x.right.toFixed(1)}`;
    if (!seen.focused || !seen.inside || seen.covered) {
      problems.push(`focus ${i}: ${JSON.stringify(seen)}, at ${at(b)} in the row's ${at(r)}, arrows at ${arrows.map(at).join(' and ')}`);
    }
  }
  el.scrollLeft = 0;
  return { problems, overflows: true };
})
