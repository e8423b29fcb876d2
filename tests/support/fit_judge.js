// What the fit rule promises of each text in tests/fixtures/text_fit/cases.json, judged on the
// lines a surface drew it in: every character shown and none added ("…"), no text the case keeps
// broken over two lines, lines broken only after the marks the case allows, no line beginning with
// a mark that closes the one before, and a size at or above the floor. `drawn` holds one entry a
// case and width: { name, width (in ems), size (as drawn, px), lines }. Gives the problems as
// lines; run in Node (web/tests/text-fit.test.mjs) and in a page (tests/pages_look_test.cpp).
(table, drawn) => {
  const problems = [];
  const bare = (s) => String(s).replace(/\s+/gu, '');
  for (const d of drawn) {
    const c = table.cases.find((x) => x.name === d.name);
    const where = `${d.name} at ${d.width} em: "${d.lines.join(' / ')}" at ${Number(d.size).toFixed(2)} px`;
    if (!c) {
      problems.push(`${where}: no such case`);
      continue;
    }
    const text = bare(c.text);
    if (bare(d.lines.join('')) !== text) problems.push(`${where}: not the whole text`);
    // Where each line after the first begins, in the text without its spaces.
    const starts = [];
    let at = 0;
    d.lines.forEach((line, i) => {
      if (i > 0) starts.push(at);
      at += bare(line).length;
    });
    for (const k of c.keep ?? []) {
      const from = text.indexOf(bare(k));
      if (from < 0) continue;
      if (starts.some((s) => s > from && s < from + bare(k).length)) problems.push(`${where}: "${k}" broken`);
    }
    d.lines.slice(0, -1).forEach((line) => {
      const last = [...line.trim()].at(-1) ?? '';
      if (c.breaks_after && !c.breaks_after.includes(last)) problems.push(`${where}: a line ends after "${last}"`);
    });
    d.lines.slice(1).forEach((line) => {
      const first = [...line.trim()][0] ?? '';
      if (table.no_line_start.includes(first)) problems.push(`${where}: a line begins with "${first}"`);
    });
    if (d.size < c.size * table.floor - 0.01) problems.push(`${where}: below the floor of ${c.size * table.floor} px`);
  }
  return problems;
}
