// The program names in the history's list: a long one wraps rather than shrinking far below its
// neighbours (0.85 of their size is the floor the pages' fit rule shrinks a name to before it
// takes another line), and keeps its lines inside its box. Reports the names, and those whose row
// carries the badge of active skip rules.
async (token, { still, lines, report }) => report(token, async () => {
  const NAMES = '.hv-side-app .hv-side-title';
  await still(() => JSON.stringify([...document.querySelectorAll(NAMES)].map((el) => [el.getBoundingClientRect().width,
    getComputedStyle(el).fontSize])));
  const names = [...document.querySelectorAll(NAMES)].map((el) => {
    const b = el.getBoundingClientRect();
    const text = lines(el);
    return { name: el.textContent, size: parseFloat(getComputedStyle(el).fontSize),
      badged: Boolean(el.closest('.hv-side-app')?.querySelector('.hv-rule-count')),
      cut: text.right > b.right + 0.5 || text.left < b.left - 0.5 };
  });
  const largest = Math.max(...names.map((n) => n.size));
  const problems = [];
  for (const n of names) {
    if (n.size < largest * 0.85 - 0.05) problems.push(`"${n.name}" at ${n.size.toFixed(1)} px beside ${largest} px`);
    if (n.cut) problems.push(`"${n.name}" does not fit its box`);
  }
  return { problems, names: names.map((n) => n.name), badged: names.filter((n) => n.badged).map((n) => n.name) };
})
