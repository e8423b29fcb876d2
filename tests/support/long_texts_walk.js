// The longest texts a user can type (options.texts), each where the view shows it: it stays inside
// its row, beside the row's other controls, a text cut short has the whole of it in its tooltip,
// and nothing scrolls sideways. The view is taken as it rests: its mark (options.ready) shown, its
// entrances ended, its long texts where they stay. Reports which of the texts it found shown.
async (token, { frame, late, still, report }, options) => report(token, async () => {
  const texts = options.texts ?? [];
  // Where a text shows, by its first letters in any case: a program's name shows capitalised.
  const starts = (shown, t) => shown.toLowerCase().includes(t.slice(0, 12).toLowerCase());
  while (options.ready && !document.querySelector(options.ready) && !late()) await frame();
  if (options.ready && !document.querySelector(options.ready)) throw new Error(`the view never showed ${options.ready}`);
  await document.fonts.ready;
  for (let n = 0; n < 20 && !late(); n++) {
    const ending = document.getAnimations().filter((a) => a.playState === 'running'
      && Number.isFinite(a.effect?.getComputedTiming().endTime));
    if (!ending.length) break;
    for (const a of ending) {
      try {
        a.finish();
      } catch {
        // One playing at no speed ends in its own time.
      }
    }
    await frame();
  }
  const holders = () => {
    const out = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (texts.some((t) => starts(n.data, t))) out.push(n.parentElement);
    }
    return out;
  };
  // The long texts come with the state, which may follow the view's mark.
  while (!holders().length && !late()) await frame();
  await still(() => JSON.stringify(holders().map((el) => {
    const r = el.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height, el.scrollWidth];
  })));

  const problems = [];
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    const s = getComputedStyle(el);
    return r.width > 0 && r.height > 0 && s.visibility !== 'hidden' && s.display !== 'none'
      && !el.closest('[inert], [aria-hidden="true"]');
  };
  const name = (el) => `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`;
  const overlap = (a, b) => Math.max(0, Math.min(a.right, b.right) - Math.max(a.left, b.left))
    * Math.max(0, Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top));
  const seenTexts = new Set();
  for (const el of document.querySelectorAll('body *')) {
    const own = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join('');
    const text = texts.find((t) => starts(own, t));
    if (!text || !shown(el)) continue;
    seenTexts.add(text);
    const cut = el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1;
    if (cut) {
      if (getComputedStyle(el).overflowX === 'visible') problems.push(`${name(el)} spills its text`);
      const tip = el.closest('[data-tip]')?.dataset.tip ?? el.closest('[data-tooltip]')?.dataset.tooltip ?? '';
      if (!tip.toLowerCase().includes(text.toLowerCase())) problems.push(`${name(el)} cuts its text without it in a tooltip`);
    }
    // The row: the nearest flex or grid box with other controls beside the text's branch.
    let branch = el;
    for (let row = el.parentElement; row && row !== document.body; branch = row, row = row.parentElement) {
      const others = [...row.children].filter((c) => c !== branch && shown(c));
      if (!/flex|grid/.test(getComputedStyle(row).display) || others.length === 0) continue;
      const box = row.getBoundingClientRect();
      const mine = el.getBoundingClientRect();
      const visibleRight = Math.min(mine.right, el.closest('[data-clip]')?.getBoundingClientRect().right ?? Infinity);
      if (mine.left < box.left - 1 || Math.min(mine.right, visibleRight) > box.right + 1) {
        problems.push(`${name(el)} reaches past its row ${name(row)}: ${mine.left.toFixed(1)}..${mine.right.toFixed(1)} `
          + `in ${box.left.toFixed(1)}..${box.right.toFixed(1)}`);
      }
      for (const o of others) {
        if (overlap(branch.getBoundingClientRect(), o.getBoundingClientRect()) > 2) {
          problems.push(`${name(el)} runs under ${name(o)} in ${name(row)}`);
        }
      }
      break;
    }
  }
  const root = document.scrollingElement;
  if (root.scrollWidth > root.clientWidth + 1) problems.push('the page scrolls sideways');
  for (const el of document.querySelectorAll('body *')) {
    const s = getComputedStyle(el);
    if (/auto|scroll/.test(s.overflowX) && el.scrollWidth > el.clientWidth + 1 && !el.hasAttribute('data-scrolls-sideways')) {
      problems.push(`${name(el)} scrolls sideways`);
    }
  }

  return { problems, texts: [...seenTexts] };
})
