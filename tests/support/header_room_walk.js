// A window's title keeps its room at the top whatever the subtitle below it takes: clear of the
// header's top edge, and where a subtitle of one line leaves it (the header grows downward for a
// longer one), the subtitle inside the header. The one-line place is measured on the same header,
// its subtitle's text made one short word for that moment. Reports which window's header it was
// and on how many lines its subtitle stands.
async (token, { frame, late, report }) => report(token, async () => {
  const HEADERS = [
    { window: 'settings', header: '.bw-work-header', title: '.bw-work-title', subtitle: '.bw-work-subtitle' },
    { window: 'theater', header: '.bw-ti-header-row', title: '.bw-ti-title', subtitle: '.bw-ti-subtitle' },
  ];
  const shown = () => HEADERS.find((h) => document.querySelector(`${h.header} ${h.subtitle}`));
  while (!shown() && !late()) await frame();
  const h = shown();
  if (!h) throw new Error('the page shows no header with a subtitle');
  const header = document.querySelector(h.header);
  const title = header.querySelector(h.title);
  const subtitle = header.querySelector(h.subtitle);
  const lineCount = () => {
    const range = document.createRange();
    range.selectNodeContents(subtitle);
    return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
  };
  const titleTop = () => title.getBoundingClientRect().top - header.getBoundingClientRect().top;

  const seen = { top: titleTop(), lines: lineCount(), header: header.getBoundingClientRect().toJSON(),
    subtitle: subtitle.getBoundingClientRect().toJSON() };
  // The same header with a subtitle of one word, measured and put back before the page can draw.
  const walker = document.createTreeWalker(subtitle, NodeFilter.SHOW_TEXT);
  const texts = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) texts.push([n, n.data]);
  let oneLine;
  try {
    texts.forEach(([n], i) => { n.data = i === 0 ? 'x' : ''; });
    oneLine = titleTop();
  } finally {
    for (const [n, data] of texts) n.data = data;
  }

  const where = `${h.window} in ${document.documentElement.lang}: ${JSON.stringify(seen)}`;
  const problems = [];
  if (seen.top < 4) problems.push(`the title is pressed against the top: ${where}`);
  if (seen.top < oneLine - 0.5) {
    problems.push(`the title stands ${seen.top.toFixed(1)} px from the top, above a subtitle of one line `
      + `${oneLine.toFixed(1)}: ${where}`);
  }
  if (seen.subtitle.bottom > seen.header.bottom) problems.push(`the subtitle runs out of its header: ${where}`);
  return { problems, window: h.window, lang: document.documentElement.lang, lines: seen.lines };
})
