// The close list scrolled as a person scrolls it, 200 px into its first day: that day's header
// stands at the top edge of the list's visible part, with no row showing above it. Reports where
// it stood; the list goes back where it was.
async (token, { frame, late, still, report }) => report(token, async () => {
  while (!document.querySelector('.hv-day-title') && !late()) await frame();
  const title = document.querySelector('.hv-day-title');
  if (!title) throw new Error('the page shows no .hv-day-title');
  let scroller = title.parentElement;
  while (scroller && !/auto|scroll/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
  if (!scroller) throw new Error('no box scrolls the close list');
  const was = scroller.scrollTop;
  const day = title.closest('.hv-day');
  scroller.scrollTop += day.getBoundingClientRect().top - scroller.getBoundingClientRect().top + 200;
  await still(() => `${scroller.scrollTop} ${title.getBoundingClientRect().top}`);
  // Between the list's top edge and the header, rows would show above it.
  const top = scroller.getBoundingClientRect().top;
  const gap = Math.round(title.getBoundingClientRect().top - top);
  const into = Math.round(top - day.getBoundingClientRect().top);
  scroller.scrollTop = was;
  await frame();
  const problems = [];
  // A list too short to scroll so far would leave the header where it stands anyway.
  if (into < 100) problems.push(`the list scrolled only ${into} px into its first day`);
  if (gap !== 0) problems.push(`scrolled into the first day, its header "${title.textContent}" stands ${gap} px below the list's top`);
  return { problems, gap, into };
})
