// The language list opened as a click opens it: it stands right under its row, its end edge on
// the end edge of its control (the value at the row's end: the right edge, the left one right to
// left). Reports the boxes it read; Escape then puts the list away.
async (token, { frame, late, still, report }) => report(token, async () => {
  const ROW = '[data-item="general.language"]';
  while (!document.querySelector(ROW) && !late()) await frame();
  const row = document.querySelector(ROW);
  if (!row) throw new Error(`the page shows no ${ROW}`);
  row.scrollIntoView({ block: 'center' });
  // The list is placed once, as it opens: a page still settling into a new language (a header of
  // another height above the row) would move the row away from it.
  await still(() => JSON.stringify(row.getBoundingClientRect()));
  row.click();
  // The list is hidden until it has been placed.
  const placed = () => document.querySelector('.bw-gen-menu')?.style.visibility === '';
  while (!placed() && !late()) await frame();
  if (!placed()) throw new Error('the language list was never placed');
  const box = (el) => {
    const r = el.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
  };
  const menu = box(document.querySelector('.bw-gen-menu'));
  const anchor = box(row);
  const control = box(row.querySelector('.bw-row-trailing'));
  const rtl = getComputedStyle(row).direction === 'rtl';
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
  while (document.querySelector('.bw-gen-menu') && !late()) await frame();
  const problems = [];
  const where = `the list ${JSON.stringify(menu)} under the row ${JSON.stringify(anchor)}, its control ${JSON.stringify(control)}`;
  if (!(menu.top >= anchor.bottom && menu.top - anchor.bottom < 12 && menu.top > control.bottom)) {
    problems.push(`not right under its row: ${where}`);
  }
  if (Math.abs(rtl ? menu.left - control.left : menu.right - control.right) >= 1) {
    problems.push(`its ${rtl ? 'left' : 'right'} edge is off its control's: ${where}`);
  }
  if (document.querySelector('.bw-gen-menu')) problems.push('Escape left the list open');
  return { problems, lang: document.documentElement.lang, rtl };
})
