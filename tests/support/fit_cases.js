// Draws each case of the fit rule's table (tests/fixtures/text_fit/cases.json) in the page's own
// language with the pages' own FitText, in a box of each of its widths, reads its lines as the
// engine laid them out (by where each character is drawn) and its size, and judges them
// (tests/support/fit_judge.js). With `options.history`, judges the history window's program list
// as drawn: the name of the case named there, at its size against its neighbours'. Posts one
// "look_report" message with the problems and how many texts it judged.
async (token, table, judge, options) => {
  const post = (message) => window.webkit.messageHandlers.bw.postMessage(JSON.stringify(message));
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  // The lines of `el` as drawn: its characters grouped by the top of their boxes.
  const linesOf = (el) => {
    const lines = [];
    let top = null;
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (let i = 0; i < node.length;) {
        const ch = String.fromCodePoint(node.data.codePointAt(i));
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + ch.length);
        // A character that begins a line may also give an empty box at the end of the line before.
        const rects = [...range.getClientRects()];
        const box = rects.find((r) => r.width > 0) ?? rects[0];
        i += ch.length;
        if (!box) {
          if (lines.length) lines[lines.length - 1] += ch;
          continue;
        }
        if (top === null || box.top - top > box.height / 2) {
          lines.push(ch);
          top = box.top;
        } else lines[lines.length - 1] += ch;
      }
    }
    return lines;
  };
  try {
    await document.fonts.ready;
    const lang = document.documentElement.lang;
    const drawn = [];
    if (options.history) {
      const c = table.cases.find((x) => x.name === options.history);
      for (let i = 0; i < 100 && ![...document.querySelectorAll('.hv-side-title')].some((e) => e.textContent === c.text); i++) {
        await frame();
      }
      const titles = [...document.querySelectorAll('.hv-side-title')];
      const el = titles.find((e) => e.textContent === c.text);
      const neighbour = titles.find((e) => e !== el && !e.style.fontSize);
      if (el && neighbour) {
        const base = parseFloat(getComputedStyle(neighbour).fontSize);
        const size = parseFloat(getComputedStyle(el).fontSize);
        drawn.push({ name: c.name, width: Number((el.clientWidth / base).toFixed(2)), size: (size / base) * c.size,
          lines: linesOf(el) });
      }
    } else {
      // The module tree beside the page's bundle: its own language set as the page's.
      await (await import('/src/core/i18n.js')).setLanguage(lang);
      const { html, render } = await import('/src/core/lib.js');
      const { FitText } = await import('/src/components/fit-text.js');
      const host = document.createElement('div');
      host.style.cssText = 'position: fixed; left: 0; top: 0; z-index: 9999; background: #fff; color: #000;';
      document.body.append(host);
      const boxes = table.cases.filter((c) => c.lang === lang).flatMap((c) => c.widths.map((width) => ({ c, width })));
      render(html`${boxes.map(({ c, width }) => html`<div style=${{ width: `${width * c.size}px`, fontSize: `${c.size}px` }}>
        <${FitText} tag="div">${c.text}</${FitText}></div>`)}`, host);
      await frame();
      [...host.children].forEach((box, i) => {
        const el = box.querySelector('[data-fit]');
        drawn.push({ name: boxes[i].c.name, width: boxes[i].width, size: parseFloat(getComputedStyle(el).fontSize),
          lines: linesOf(el) });
      });
      render(null, host);
      host.remove();
    }
    post({ type: 'look_report', token, lang, problems: judge(table, drawn), judged: drawn.length });
  } catch (e) {
    post({ type: 'look_report', token, error: `${e?.message ?? e} ${e?.stack ?? ''}` });
  }
}
