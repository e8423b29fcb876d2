// What a person cannot read on a page as the engine draws it now. Run inside a page window once
// its state is in (tests/support/look_probe.h wraps it): it waits until the fonts are loaded, the
// entrances have played and the layout holds still, then measures every text a person sees and
// posts one "look_report" message through the page's own message handler.
//
// A text's ink is where its glyphs' outlines reach, not its layout box: each word's line box from
// the layout, its baseline placed by the font's ascent and descent, grown to the deepest descender
// and tallest ascender of that word in that font (the engine's own text metrics, fallback fonts
// included). Kinds of problem:
//   cut       ink reaching past a box that clips it (its own, an ancestor's, the window's edge)
//   ellipsis  a text cut short with "…", or lines a clamp leaves out
//   overflow  a text running out of its own box where nothing clips it
//   overlap   a text's ink under or over a control it does not belong to (or a mark options.covers
//             names), or over another text's
//   missing   an element the view names as shown (options.shows) that shows no text
//   alone     in a row that wraps, a control on a line of its own apart from the controls it
//             stands with, or an icon apart from its words
//   shrunk    a text a canvas drew below the floor of the size its box was laid out for
// The boxes options.scrolls names are scrolled through, so that what lies below their view is
// judged too.
async (token, options) => {
  const post = (message) => window.webkit.messageHandlers.bw.postMessage(JSON.stringify(message));
  // The next frame; a page that draws none (its window hidden) is laid out on demand all the
  // same, and the look goes on after a second.
  const frame = () => new Promise((resolve) => {
    requestAnimationFrame(() => resolve());
    setTimeout(resolve, 1000);
  });
  // Where a line may break, by the pages' own rule.
  const { phraseRuns, FIT_FLOOR } = await import('/src/core/text-fit.js');
  const LIMIT_MS = options.limitMs ?? 20000;
  const started = performance.now();
  const late = () => performance.now() - started > LIMIT_MS;

  // A text is seen when it is drawn: not in an inert part, not hidden, not faded out.
  const seen = (el) => Boolean(el) && !el.closest('[inert]')
    && el.checkVisibility({ opacityProperty: true, visibilityProperty: true });

  // The part of the page looked at: the whole page, or the element `options.root` names.
  const root = () => (options.root ? document.querySelector(options.root) : document.body) ?? document.body;

  // The texts of the page with the elements that hold them.
  const textNodes = () => {
    const out = [];
    const walker = document.createTreeWalker(root(), NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const el = node.parentElement;
      if (!node.textContent.trim() || !el || el.closest('script, style, svg, title, noscript')) continue;
      out.push(node);
    }
    return out;
  };

  // Where the texts stand, as one string: equal in two frames, the layout holds still.
  const layoutSignature = () => {
    const parts = [];
    for (const node of textNodes()) {
      const r = node.parentElement.getBoundingClientRect();
      parts.push(`${r.left.toFixed(1)},${r.top.toFixed(1)},${r.width.toFixed(1)},${r.height.toFixed(1)},`
        + getComputedStyle(node.parentElement).fontSize);
    }
    return parts.join(';');
  };

  const settle = async () => {
    await document.fonts.ready;
    // The view's own mark that its content is in (a route shown, a step reached).
    while (options.ready && !document.querySelector(options.ready) && !late()) await frame();
    if (options.ready && !document.querySelector(options.ready)) throw new Error(`the view never showed ${options.ready}`);
    // Entrances and transitions that end: the page as it rests. Each is taken to its end at once,
    // where its time would bring it (its end events fire and what follows them starts, as then);
    // endless ones (a pulse) stay.
    for (;;) {
      const ending = document.getAnimations().filter((a) => a.playState === 'running'
        && Number.isFinite(a.effect?.getComputedTiming().endTime));
      if (!ending.length || late()) break;
      for (const a of ending) {
        try {
          a.finish();
        } catch {
          // One that cannot be ended (it plays at no speed) is waited for as long as the look may.
        }
      }
      await Promise.race([Promise.all(ending.map((a) => a.finished.catch(() => {}))),
        new Promise((resolve) => setTimeout(resolve, LIMIT_MS))]);
      await frame();
    }
    // Texts fitted to their boxes settle over a few frames.
    let before = layoutSignature();
    for (let still = 0; still < 2 && !late();) {
      await frame();
      const now = layoutSignature();
      still = now === before ? still + 1 : 0;
      before = now;
    }
  };

  const canvas = document.createElement('canvas').getContext('2d');
  const metricsCache = new Map();
  // The ink of `text` in the font of `style`: its advance and how far it reaches above and below
  // the baseline, with the font's own ascent and descent that place the baseline in a line box.
  const metrics = (text, style) => {
    const font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const shown = style.textTransform === 'uppercase' ? text.toUpperCase()
      : style.textTransform === 'lowercase' ? text.toLowerCase() : text;
    const key = `${font}\u0000${shown}`;
    let m = metricsCache.get(key);
    if (!m) {
      canvas.font = font;
      const t = canvas.measureText(shown);
      m = { ascent: t.actualBoundingBoxAscent, descent: t.actualBoundingBoxDescent,
        fontAscent: t.fontBoundingBoxAscent, fontDescent: t.fontBoundingBoxDescent };
      metricsCache.set(key, m);
    }
    return m;
  };

  // How a box treats what spills out of it in one direction: cuts it off, lets it be scrolled to
  // (only where its content really is longer: ink past a box's end is never scrolled to), or
  // shows it.
  const edge = (el, s, axis) => {
    const o = axis === 'x' ? s.overflowX : s.overflowY;
    if (o === 'hidden' || o === 'clip') return 'cut';
    if (o !== 'auto' && o !== 'scroll') return 'shown';
    const longer = axis === 'x' ? el.scrollWidth > el.clientWidth + 1 : el.scrollHeight > el.clientHeight + 1;
    return longer ? 'scrolled' : 'cut';
  };
  const clipsX = (s) => s.overflowX === 'hidden' || s.overflowX === 'clip';
  const makesContainingBlock = (s) => s.transform !== 'none' || s.filter !== 'none' || s.perspective !== 'none'
    || /paint|layout|strict|content/.test(s.contain);
  const clampOf = (s) => s.webkitLineClamp && s.webkitLineClamp !== 'none';
  // The window itself, unless the page scrolls in that direction.
  const viewport = () => {
    const root = document.scrollingElement ?? document.documentElement;
    return {
      left: 0, top: 0,
      right: root.scrollWidth > root.clientWidth + 1 ? Infinity : window.innerWidth,
      bottom: root.scrollHeight > root.clientHeight + 1 ? Infinity : window.innerHeight,
    };
  };

  // Where the content of `el` shows: the window and the padding box of every box that clips or
  // scrolls it and contains it (an absolute or fixed box escapes the boxes that do not contain
  // it). `hard` leaves out the boxes that scroll: what they hide is a scroll away.
  const clipCache = new Map();
  const clipOf = (el) => {
    if (clipCache.has(el)) return clipCache.get(el);
    const box = { ...viewport(), clamp: false, by: [], hard: { left: -Infinity, top: -Infinity, right: Infinity, bottom: Infinity } };
    let position = 'static';
    // Past a box that scrolls in a direction, what cuts in that direction cuts the scrolled box,
    // not the text: the text is a scroll away.
    let scrolledX = false;
    let scrolledY = false;
    for (let e = el; e && e !== document.documentElement; e = e.parentElement) {
      const s = getComputedStyle(e);
      const contains = e === el || position === 'static' || position === 'relative' || position === 'sticky'
        || (position === 'absolute' && (s.position !== 'static' || makesContainingBlock(s)))
        || (position === 'fixed' && makesContainingBlock(s));
      if (!contains) continue;
      position = s.position;
      const x = edge(e, s, 'x');
      const y = edge(e, s, 'y');
      if (x === 'shown' && y === 'shown') continue;
      const r = e.getBoundingClientRect();
      const left = r.left + e.clientLeft;
      const top = r.top + e.clientTop;
      // One axis of the box narrowed to this element's inside; a cut one that is not scrolled also
      // narrows what it hides for good.
      const narrow = (how, scrolled, low, high, start, size) => {
        if (how === 'shown') return;
        for (const b of how === 'cut' && !scrolled ? [box, box.hard] : [box]) {
          b[low] = Math.max(b[low], start);
          b[high] = Math.min(b[high], start + size);
        }
      };
      narrow(x, scrolledX, 'left', 'right', left, e.clientWidth);
      narrow(y, scrolledY, 'top', 'bottom', top, e.clientHeight);
      if (x === 'scrolled' && !scrolledX) box.row = e;
      scrolledX ||= x === 'scrolled';
      scrolledY ||= y === 'scrolled';
      if (clampOf(s) && !box.clamp) {
        box.clamp = { left, top, right: left + e.clientWidth, bottom: top + e.clientHeight };
      }
      if (x === 'cut' || y === 'cut') box.by.push(e);
    }
    // The window's edges cut as a box that clips does.
    const win = viewport();
    if (!scrolledX) Object.assign(box.hard, { left: Math.max(box.hard.left, win.left), right: Math.min(box.hard.right, win.right) });
    if (!scrolledY) Object.assign(box.hard, { top: Math.max(box.hard.top, win.top), bottom: Math.min(box.hard.bottom, win.bottom) });
    clipCache.set(el, box);
    return box;
  };

  const inside = (a, clip, slackX = 0.5, slackY = 0.5) => a.left >= clip.left - slackX && a.right <= clip.right + slackX
    && a.top >= clip.top - slackY && a.bottom <= clip.bottom + slackY;
  const meets = (a, b, min = 0.5) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > min
    && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > min;
  const cut = (a, clip) => ({ left: Math.max(a.left, clip.left), right: Math.min(a.right, clip.right),
    top: Math.max(a.top, clip.top), bottom: Math.min(a.bottom, clip.bottom) });
  const f = (v) => (Number.isFinite(v) ? v.toFixed(1) : String(v));
  const rect = (r) => `${f(r.left)}..${f(r.right)} x ${f(r.top)}..${f(r.bottom)}`;
  const short = (text) => {
    const t = text.trim().replace(/\s+/g, ' ');
    return t.length > 60 ? `${t.slice(0, 57)}...` : t;
  };
  // An element by its tag and first class, and an unnamed one by the nearest named box around it.
  const nameOf = (el) => {
    const named = (e) => {
      const cls = typeof e.className === 'string' ? e.className.trim().split(/\s+/)[0] : '';
      return `${e.tagName.toLowerCase()}${cls ? `.${cls}` : ''}`;
    };
    let name = named(el);
    for (let e = el; !name.includes('.') && e.parentElement && e.parentElement !== document.body;) {
      e = e.parentElement;
      const outer = named(e);
      name += ` in ${outer}`;
      if (outer.includes('.')) break;
    }
    return name;
  };
  // The box a text runs in: its nearest ancestor that is not laid out inline.
  const blockOf = (el) => {
    for (let e = el; e; e = e.parentElement) {
      if (!getComputedStyle(e).display.startsWith('inline') || getComputedStyle(e).display === 'inline-block'
        || getComputedStyle(e).display === 'inline-flex' || getComputedStyle(e).display === 'inline-grid') return e;
    }
    return document.body;
  };

  const CONTROLS = 'button, a[href], input, select, textarea, [role="button"], [role="switch"], [role="tab"], '
    + '[role="checkbox"], [role="radio"], [role="slider"], [role="menuitem"], [role="menuitemcheckbox"], '
    + '[role="menuitemradio"], [role="option"], [role="link"]';

  const measure = () => {
    // Where boxes clip moves when a box scrolls.
    clipCache.clear();
    const problems = [];
    // A modal sheet hides the page behind it.
    const modal = [...document.querySelectorAll('[aria-modal="true"]')].filter(seen).at(-1);
    const add = (kind, text, where, detail) => problems.push({ kind, text: short(text), where, detail });
    // Each word's pieces as drawn: a word that wraps (a run of Chinese or Japanese) has a piece
    // per line.
    const pieces = [];
    for (const node of textNodes()) {
      const el = node.parentElement;
      if (!seen(el) || (modal && !modal.contains(el))) continue;
      const style = getComputedStyle(el);
      const clip = clipOf(el);
      // A row scrolled out of its list: none of its words can show.
      if (!meets(el.getBoundingClientRect(), clip, 0) && !(clip.clamp && meets(clip.clamp, clip, 0))) continue;
      const words = /\S+/g;
      let piecesOfNode = 0;
      let shownPieces = 0;
      let worst = null;
      for (let m = words.exec(node.textContent); m; m = words.exec(node.textContent)) {
        const range = document.createRange();
        range.setStart(node, m.index);
        range.setEnd(node, m.index + m[0].length);
        const ink = metrics(m[0], style);
        for (const r of range.getClientRects()) {
          if (r.width < 0.5 || r.height < 0.5) continue;
          piecesOfNode += 1;
          // The line box spans the font's ascent and descent, scaled as the text is drawn.
          const k = r.height / (ink.fontAscent + ink.fontDescent);
          const baseline = r.top + ink.fontAscent * k;
          const piece = { node, el, left: r.left, right: r.right, top: baseline - ink.ascent * k, bottom: baseline + ink.descent * k,
            box: { left: r.left, right: r.right, top: r.top, bottom: r.bottom }, word: m[0], wordKey: range };
          const visible = meets(piece, clip, 0);
          if (!visible) {
            // Wholly out of sight: scrolled or slid away on purpose, unless a clamp left it out.
            // A line below a clamp that shows is one the clamp leaves out.
            if (clip.clamp && meets(clip.clamp, clip, 0) && !meets(piece, clip.clamp, 0)) {
              worst = worst ?? { kind: 'ellipsis', piece, detail: `a line the clamp leaves out: ${rect(piece.box)} below ${rect(clip.clamp)}` };
            }
            continue;
          }
          shownPieces += 1;
          piece.shown = cut(piece, clip);
          pieces.push(piece);
          if (!inside(piece, clip.hard)) {
            const by = clip.by.map(nameOf).join(' < ') || 'the window';
            if (!worst || worst.kind !== 'ellipsis') {
              worst = { kind: 'cut', piece, detail: `ink ${rect(piece)} cut by ${rect(clip.hard)} (${by})` };
            }
          }
        }
      }
      if (!piecesOfNode) continue;
      // A box that ends its overflow with an ellipsis and holds a line wider than itself.
      if (style.textOverflow === 'ellipsis' && clipsX(style)) {
        const range = document.createRange();
        range.selectNodeContents(el);
        const lines = [...range.getClientRects()];
        const widest = Math.max(0, ...lines.map((r) => r.width));
        const inner = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        if (widest > inner + 0.5) worst = { kind: 'ellipsis', piece: null, detail: `${f(widest)} px in ${f(inner)}` };
      }
      if (worst) add(worst.kind, node.textContent, nameOf(el), worst.detail);
      else if (!shownPieces) continue;
    }

    // A break the page marks (<wbr>, core/lib.js) is no character: where the line goes on past
    // it, the letters on either side touch. Each piece made a flex or grid item of its own is set
    // apart by the container's gap. Lines that reorder their letters (right to left, or with
    // direction marks) and the seams between two fonts leave a few pixels where nothing is wrong,
    // so a hole counts from 4 px.
    const edgeLetter = (n, last) => {
      while (n && n.nodeType === Node.ELEMENT_NODE && n.nodeName !== 'WBR') n = last ? n.lastChild : n.firstChild;
      if (!n || n.nodeType !== Node.TEXT_NODE || !n.length) return null;
      const range = document.createRange();
      range.setStart(n, last ? n.length - 1 : 0);
      range.setEnd(n, last ? n.length : 1);
      return [...range.getClientRects()].find((x) => x.width > 0) ?? null;
    };
    for (const mark of root().querySelectorAll('wbr')) {
      const el = mark.parentElement;
      if (!el || !seen(el) || (modal && !modal.contains(el))) continue;
      if (getComputedStyle(el).direction === 'rtl' || /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/.test(el.textContent)) continue;
      const before = edgeLetter(mark.previousSibling, true);
      const after = edgeLetter(mark.nextSibling, false);
      if (!before || !after || Math.abs(before.top - after.top) > 1) continue;
      const room = Math.max(before.left, after.left) - Math.min(before.right, after.right);
      if (room >= 4) add('gap', el.textContent, nameOf(el), `${f(room)} px of room at a marked break`);
    }

    // A word broken across two lines between two of its letters (hyphenated, or cut at a letter)
    // although it would fit on a line of its own: the line should have broken between words.
    // Runs of Chinese or Japanese, written without spaces, are left to their own rules.
    const CJK = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]/u;
    const LETTER = /[\p{L}\p{M}\p{N}]/u;
    const wordsShown = new Map();  // a word's range -> its pieces
    for (const p of pieces) {
      const w = wordsShown.get(p.wordKey) ?? { pieces: [], node: p.node, el: p.el, word: p.word, range: p.wordKey };
      w.pieces.push(p);
      wordsShown.set(p.wordKey, w);
    }
    for (const w of wordsShown.values()) {
      if (new Set(w.pieces.map((p) => Math.round(p.box.top))).size < 2 || CJK.test(w.word)) continue;
      const at = w.range.startOffset;
      const chars = [];
      for (let i = 0; i < w.word.length;) {
        const ch = String.fromCodePoint(w.word.codePointAt(i));
        const r = document.createRange();
        r.setStart(w.node, at + i);
        r.setEnd(w.node, at + i + ch.length);
        chars.push({ ch, rects: [...r.getClientRects()].filter((x) => x.width > 0) });
        i += ch.length;
      }
      const lineOf = (c) => (c.rects[0] ? Math.round(c.rects[0].top) : null);
      for (let i = 1; i < chars.length; i++) {
        const a = chars[i - 1];
        const b = chars[i];
        if (lineOf(a) === null || lineOf(b) === null || lineOf(a) === lineOf(b)) continue;
        if (!LETTER.test(a.ch) || !LETTER.test(b.ch)) continue;
        let from = i - 1;
        let to = i;
        while (from > 0 && LETTER.test(chars[from - 1].ch)) from--;
        while (to < chars.length - 1 && LETTER.test(chars[to + 1].ch)) to++;
        const run = chars.slice(from, to + 1);
        const width = run.reduce((sum, c) => sum + (c.rects[0]?.width ?? 0), 0);
        const block = blockOf(w.el);
        const bs = getComputedStyle(block);
        const room = block.clientWidth - parseFloat(bs.paddingLeft) - parseFloat(bs.paddingRight);
        if (width <= room + 0.5) {
          add('broken', w.node.textContent, nameOf(w.el), `"${run.map((c) => c.ch).join('')}" broken after `
            + `"${chars.slice(from, i).map((c) => c.ch).join('')}", ${f(width)} px wide in a line of ${f(room)} px`);
        }
        break;
      }
    }

    // Japanese and Chinese, written without spaces, break between phrases, found by the pages' one
    // rule (core/text-fit.js). A phrase broken across two lines although it would fit on a line of
    // its own is named.
    const cjkNodes = new Map();  // a text node -> its element
    for (const p of pieces) {
      const lang = (p.el.closest('[lang]')?.lang || document.documentElement.lang || '').toLowerCase();
      if (/^(ja|zh)\b/.test(lang) && CJK.test(p.word)) cjkNodes.set(p.node, { el: p.el, lang });
    }
    const phrasesOf = (text, lang) => {
      const phrases = [];
      let at = 0;
      for (const run of phraseRuns(text, lang)) {
        phrases.push({ at, text: run.trimEnd() });
        at += run.length;
      }
      return phrases.filter((p) => CJK.test(p.text) && [...p.text].length > 1);
    };
    for (const [node, { el, lang }] of cjkNodes) {
      for (const phrase of phrasesOf(node.textContent, lang)) {
        const chars = [];
        for (let i = 0; i < phrase.text.length;) {
          const ch = String.fromCodePoint(phrase.text.codePointAt(i));
          const r = document.createRange();
          r.setStart(node, phrase.at + i);
          r.setEnd(node, phrase.at + i + ch.length);
          chars.push({ ch, rect: [...r.getClientRects()].find((x) => x.width > 0) });
          i += ch.length;
        }
        const i = chars.findIndex((c, k) => k > 0 && c.rect && chars[k - 1].rect
          && Math.abs(c.rect.top - chars[k - 1].rect.top) > c.rect.height / 2);
        if (i < 0) continue;
        const width = chars.reduce((sum, c) => sum + (c.rect?.width ?? 0), 0);
        const block = blockOf(el);
        const bs = getComputedStyle(block);
        const room = block.clientWidth - parseFloat(bs.paddingLeft) - parseFloat(bs.paddingRight);
        if (width <= room + 0.5) {
          add('broken', node.textContent, nameOf(el), `"${phrase.text}" broken after `
            + `"${chars.slice(0, i).map((c) => c.ch).join('')}", ${f(width)} px wide in a line of ${f(room)} px`);
          break;
        }
      }
    }

    // A row that wraps (a card's head, a bar of tools) keeps together what belongs together: no
    // control alone on a line, parted from the controls it stands with, and no icon alone on a
    // line, apart from the words it marks. A list of like items (chips) wraps where it likes.
    const plainName = (el) => `${el.tagName}.${typeof el.className === 'string' ? el.className.trim().split(/\s+/)[0] : ''}`;
    const worded = (el) => pieces.some((p) => el.contains(p.el));
    // The item as one control: a control, or a box around one control and nothing else to read.
    const controlOf = (el) => {
      if (el.matches(CONTROLS)) return el;
      const inner = [...el.querySelectorAll(CONTROLS)].filter(seen);
      return inner.length === 1 && !pieces.some((p) => el.contains(p.el) && !inner[0].contains(p.el)) ? inner[0] : null;
    };
    const flexItems = (box) => [...box.children].flatMap((c) => {
      const s = getComputedStyle(c);
      if (s.display === 'contents') return flexItems(c);
      if (s.position === 'absolute' || s.position === 'fixed' || !seen(c)) return [];
      const r = c.getBoundingClientRect();
      // An item scrolled out of its list shows nothing either: its words are out of sight too.
      if (!meets(r, clipOf(c), 0)) return [];
      // A filler that only takes up room shows nothing.
      const shows = worded(c) || c.matches(`svg, img, ${CONTROLS}`) || c.querySelector(`svg, img, ${CONTROLS}`);
      return r.width > 0.5 && r.height > 0.5 && shows ? [{ el: c, r, control: controlOf(c) }] : [];
    });
    for (const box of root().querySelectorAll('*')) {
      const bs = getComputedStyle(box);
      if (!/flex/.test(bs.display) || bs.flexWrap === 'nowrap' || bs.flexDirection.startsWith('column')) continue;
      if (!seen(box) || (modal && !modal.contains(box)) || !meets(box.getBoundingClientRect(), clipOf(box), 0)) continue;
      const items = flexItems(box);
      if (items.length < 2 || new Set(items.map((i) => plainName(i.el))).size === 1) continue;
      const lines = [];
      for (const item of [...items].sort((a, b) => a.r.top - b.r.top)) {
        const line = lines.at(-1);
        if (line && item.r.top < line.bottom - 1) {
          line.items.push(item);
          line.bottom = Math.max(line.bottom, item.r.bottom);
        } else {
          lines.push({ items: [item], bottom: item.r.bottom });
        }
      }
      if (lines.length < 2) continue;
      const mixed = items.some((i) => !i.control);
      lines.forEach((line, n) => {
        if (line.items.length !== 1) return;
        const [{ el, control }] = line.items;
        const label = el.textContent.trim() || control?.getAttribute('aria-label') || el.getAttribute('aria-label') || nameOf(el);
        const fellows = lines.findIndex((other) => other !== line && other.items.some((i) => i.control));
        if (control && mixed && fellows >= 0) {
          add('alone', label, nameOf(el), `alone on line ${n + 1} of ${lines.length} in ${nameOf(box)}, `
            + `the controls it stands with on line ${fellows + 1}`);
        } else if (!control && !worded(el)) {
          add('alone', label, nameOf(el), `an icon alone on line ${n + 1} of ${lines.length} in ${nameOf(box)}, `
            + 'apart from its words');
        }
      });
    }

    // Running out of its own box where nothing clips it.
    const reported = new Set(problems.map((p) => p.text));
    for (const p of pieces) {
      const block = blockOf(p.el);
      const b = block.getBoundingClientRect();
      const lineHeight = p.box.bottom - p.box.top;
      const out = p.box.left < b.left - 1 || p.box.right > b.right + 1 || p.box.bottom > b.bottom + lineHeight / 2
        || p.box.top < b.top - lineHeight / 2;
      if (out && !reported.has(short(p.node.textContent))) {
        reported.add(short(p.node.textContent));
        add('overflow', p.node.textContent, nameOf(p.el), `line ${rect(p.box)} outside ${nameOf(block)} ${rect(b)}`);
      }
    }

    // Over or under a control it does not belong to, or over another text. A control is drawn
    // where it paints a background, border or shadow, else only where its own texts and icons are
    // (a row that is one big button shows nothing of its own between them).
    const paints = (s) => s.backgroundImage !== 'none' || s.boxShadow !== 'none'
      || !/rgba\(0, 0, 0, 0\)|transparent/.test(s.backgroundColor)
      || ['Top', 'Right', 'Bottom', 'Left'].some((side) => parseFloat(s[`border${side}Width`]) > 0
        && !/rgba\(0, 0, 0, 0\)|transparent/.test(s[`border${side}Color`]));
    const controls = [];
    // Marks the view names (options.covers: a badge drawn over a tile's corner) count as controls.
    for (const c of root().querySelectorAll(options.covers ? `${CONTROLS}, ${options.covers}` : CONTROLS)) {
      if (!seen(c) || (modal && !modal.contains(c))) continue;
      const clip = clipOf(c.parentElement ?? c);
      const cs = getComputedStyle(c);
      // A text field's padding is room left for what stands over it (a counter, an icon).
      const box = c.getBoundingClientRect();
      const field = c.matches('input, textarea') ? [{
        left: box.left + c.clientLeft + parseFloat(cs.paddingLeft),
        right: box.left + c.clientLeft + c.clientWidth - parseFloat(cs.paddingRight),
        top: box.top + c.clientTop + parseFloat(cs.paddingTop),
        bottom: box.top + c.clientTop + c.clientHeight - parseFloat(cs.paddingBottom),
      }] : null;
      const parts = field ?? (paints(cs) ? [box]
        : [...pieces.filter((p) => c.contains(p.el)).map((p) => p.shown),
          ...[...c.querySelectorAll('svg, img')].filter(seen).map((i) => i.getBoundingClientRect())]);
      for (const part of parts) {
        const shown = cut(part, clip);
        if (shown.right - shown.left > 1 && shown.bottom - shown.top > 1) controls.push({ el: c, shown });
      }
    }
    // A row that scrolls sideways may hold its texts under the arrows at its ends: a scroll that
    // way, which the arrow offers, brings them out.
    const aScrollAway = (p, c) => {
      const row = clipOf(p.el).row;
      if (!row || row.contains(c.el)) return false;
      const r = row.getBoundingClientRect();
      const end = row.scrollWidth - row.clientWidth;
      const nearLeft = c.shown.left < r.left + 48 && c.shown.right > r.left;
      const nearRight = c.shown.right > r.right - 48 && c.shown.left < r.right;
      const rtl = getComputedStyle(row).direction === 'rtl';
      const scrolled = Math.abs(row.scrollLeft);
      const moreLeft = rtl ? scrolled < end - 1 : scrolled > 1;
      const moreRight = rtl ? scrolled > 1 : scrolled < end - 1;
      return (nearLeft && moreLeft) || (nearRight && moreRight);
    };
    // A control laid over the whole of its parent beneath the parent's texts is the row itself (a
    // row that opens as one button): its texts stand on it by design, and it paints where the
    // pointer hovers it.
    const backdropOf = (c) => {
      const parent = c.el.parentElement;
      if (!parent || getComputedStyle(c.el).position !== 'absolute') return null;
      const a = c.el.getBoundingClientRect();
      const b = parent.getBoundingClientRect();
      const same = ['left', 'right', 'top', 'bottom'].every((side) => Math.abs(a[side] - b[side]) < 1);
      return same ? parent : null;
    };
    const overlaps = new Set();
    for (const p of pieces) {
      for (const c of controls) {
        if (c.el.contains(p.el) || p.el.contains(c.el) || !meets(p.shown, c.shown, 1) || aScrollAway(p, c)) continue;
        if (backdropOf(c)?.contains(p.el)) continue;
        const key = `${short(p.node.textContent)}|${nameOf(c.el)}`;
        if (overlaps.has(key)) continue;
        overlaps.add(key);
        add('overlap', p.node.textContent, nameOf(p.el), `ink ${rect(p.shown)} meets ${nameOf(c.el)} `
          + `"${short(c.el.textContent || c.el.getAttribute('aria-label') || '')}" ${rect(c.shown)}`);
      }
    }
    for (let i = 0; i < pieces.length; i++) {
      for (let j = i + 1; j < pieces.length; j++) {
        const a = pieces[i];
        const b = pieces[j];
        if (a.node === b.node || !meets(a.shown, b.shown, 1.5)) continue;
        const key = `${short(a.node.textContent)}|${short(b.node.textContent)}`;
        if (overlaps.has(key)) continue;
        overlaps.add(key);
        add('overlap', a.node.textContent, nameOf(a.el), `laid over "${short(b.node.textContent)}" (${nameOf(b.el)})`);
      }
    }

    for (const selector of options.shows ?? []) {
      const els = [...document.querySelectorAll(selector)];
      const shown = els.some((el) => seen(el) && pieces.some((p) => el.contains(p.el)));
      if (!shown) add('missing', selector, selector, els.length ? 'present but showing no text' : 'not on the page');
    }
    // Texts a canvas drew (tests/support/canvas_texts.js noted them): each drawn whole, with no
    // "…" of its own, its ink inside the box it was fitted to and on its canvas.
    const drawn = window.__bwCanvasTexts ?? [];
    window.__bwCanvasTexts = null;
    const boxes = new Map();
    for (const d of drawn) {
      const where = `canvas ${d.canvas ? `${d.canvas.w}x${d.canvas.h}` : ''}`;
      if (d.error) {
        add('missing', d.text, where, `not measured: ${d.error}`);
        continue;
      }
      if (d.text.includes('\u2026') && !d.box?.text.includes('\u2026')) {
        add('ellipsis', d.box?.text ?? d.text, where, `drawn as "${d.text}"`);
      }
      if (!d.box) {
        add('overflow', d.text, where, 'drawn outside any box the scene fitted it to');
        continue;
      }
      const i = d.ink;
      const b = d.box;
      const drawnSize = Number(/([\d.]+)px/.exec(d.font ?? '')?.[1]);
      if (b.size > 0 && drawnSize < b.size * FIT_FLOOR - 0.01) {
        add('shrunk', d.text, where, `drawn at ${f(drawnSize)} px, below ${FIT_FLOOR} of ${f(b.size)}`);
      }
      const out = Math.max(b.x - i.left, i.right - (b.x + b.w), b.y - i.top, i.bottom - (b.y + b.h));
      if (out > 0.75) {
        add('overflow', d.text, where, `ink ${f(i.left)}..${f(i.right)} x ${f(i.top)}..${f(i.bottom)} beyond its box `
          + `${f(b.x)}..${f(b.x + b.w)} x ${f(b.y)}..${f(b.y + b.h)} by ${f(out)}`);
      }
      const [ta, tb, tc, td, te, tf] = d.transform;
      const corners = [[i.left, i.top], [i.right, i.top], [i.left, i.bottom], [i.right, i.bottom]]
        .map(([x, y]) => [ta * x + tc * y + te, tb * x + td * y + tf]);
      if (corners.some(([x, y]) => x < -0.5 || y < -0.5 || x > d.canvas.w + 0.5 || y > d.canvas.h + 0.5)) {
        add('cut', d.text, where, 'ink beyond the canvas');
      }
      const key = `${d.canvas.w}x${d.canvas.h}|${JSON.stringify(b)}`;
      boxes.set(key, [...(boxes.get(key) ?? []), d.text]);
    }
    // A picture drawn more than once on canvases of one size (a window idle and with its close
    // button pressed) gives its lines once for each drawing.
    const bare = (text) => String(text).replace(/\s+/gu, '');
    for (const [key, lines] of boxes) {
      const { text } = JSON.parse(key.slice(key.indexOf('|') + 1));
      const joined = bare(lines.join(''));
      const times = Math.max(1, Math.round(joined.length / Math.max(1, bare(text).length)));
      if (joined !== bare(text).repeat(times)) {
        add('cut', text, `canvas ${key.slice(0, key.indexOf('|'))}`, `drawn as "${lines.join(' / ')}"`);
      }
    }

    // The ink of the texts in `options.inks`, for a look at the pixels beside it.
    const inks = options.inks ? pieces.filter((p) => p.el.closest(options.inks))
      .map((p) => ({ text: p.node.textContent.trim(), left: p.left, right: p.right, top: p.top, bottom: p.bottom,
        line_top: p.box.top })) : [];
    return { problems, inks, canvas_texts: drawn.length };
  };

  // The boxes `options.scrolls` names, scrolled a view at a time from their start to their end:
  // what lies out of their view is judged where a person scrolls it to. Each problem once.
  const throughScrolls = async (first) => {
    const problems = [...first.problems];
    const known = new Set(problems.map((p) => `${p.kind}|${p.text}|${p.where}`));
    const boxes = options.scrolls ? [...root().querySelectorAll(options.scrolls)] : [];
    if (options.scrolls && root().matches(options.scrolls)) boxes.unshift(root());
    for (const box of boxes.filter((b) => b.scrollHeight > b.clientHeight + 1)) {
      const was = box.scrollTop;
      for (let top = box.clientHeight * 0.8; ; top += box.clientHeight * 0.8) {
        box.scrollTop = Math.min(top, box.scrollHeight - box.clientHeight);
        await settle();
        for (const p of measure().problems) {
          const key = `${p.kind}|${p.text}|${p.where}`;
          if (!known.has(key)) problems.push({ ...p, detail: `${p.detail} (scrolled ${Math.round(box.scrollTop)} px)` });
          known.add(key);
        }
        if (box.scrollTop >= box.scrollHeight - box.clientHeight - 1) break;
      }
      box.scrollTop = was;
      await settle();
    }
    return { ...first, problems };
  };

  try {
    await settle();
    post({ type: 'look_report', token, lang: document.documentElement.lang, ...(await throughScrolls(measure())),
      ms: Math.round(performance.now() - started) });
  } catch (e) {
    post({ type: 'look_report', token, error: `${e?.message ?? e} ${e?.stack ?? ''}` });
  }
}
