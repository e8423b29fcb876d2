// The tray panel and the settings dashboard's pages opened in a given interface language, for the
// screenshots and the length report of the translations.
import { openPage } from './browser.mjs';
import { panelState } from './panel-state.mjs';
import { historyScenario, scenarioOptions } from './history.mjs';

const BLEED = { left: 24, top: 24, right: 24, bottom: 32 };
// Waits, then lets running entrances (the word mark's letters) finish, so that a shot never shows
// a text half faded in.
const settle = (page, ms = 300) => page.evaluate(async (wait) => {
  await new Promise((r) => setTimeout(r, wait));
  const entrances = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
  await Promise.race([Promise.all(entrances.map((a) => a.finished.catch(() => {}))), new Promise((r) => setTimeout(r, 3000))]);
}, ms);

export const SETTINGS_ROUTES = ['overview', 'general', 'pack', 'rules', 'filtering', 'random', 'history', 'sync', 'about'];
export const VIEWS = ['panel', ...SETTINGS_ROUTES.map((r) => `settings-${r}`)];

// Opens `view` in `code`; `shot` is a function that screenshots what a person would see.
export async function openView(browser, origin, view, code) {
  if (view === 'panel') {
    const opened = await openPage(browser, origin, { query: '?win=panel', state: panelState({ resolved_language: code }),
      viewport: { width: 308 + BLEED.left + BLEED.right, height: 1500 } });
    await opened.deliver({ type: 'window_metrics', maxHeight: 1400, bleed: BLEED, anchor: 'bottom' });
    await settle(opened.page);
    const shot = async (path) => {
      const r = await opened.page.$eval('[data-panel-root]', (el) => el.getBoundingClientRect().toJSON());
      await opened.page.screenshot({ path, omitBackground: true,
        clip: { x: 0, y: Math.max(0, r.y - BLEED.top), width: r.x + r.width + BLEED.right, height: r.height + BLEED.top + BLEED.bottom } });
    };
    return { ...opened, shot };
  }
  const route = view.replace(/^settings-/, '');
  const opened = await openPage(browser, origin, { query: `?win=settings&route=${route}`, viewport: { width: 1000, height: 720 },
    ...scenarioOptions(historyScenario(), { state: { resolved_language: code } }) });
  await settle(opened.page);
  return { ...opened, shot: (path) => opened.page.screenshot({ path }) };
}

// Places whose width does not grow with their text: buttons, pills and chips, tabs, menu items and
// segmented choices. Each comes back with its text, the width that text needs in the element's
// own font, and whether it overflows the box it is drawn in.
export async function fixedWidthTexts(page) {
  return page.evaluate(() => {
    const SELECTOR = 'button, [role="tab"], [role="menuitem"], [role="menuitemradio"], [role="option"], [role="radio"], '
      + '[class*="pill"], [class*="chip"], [class*="badge"], [class*="tab"], [class*="segment"]';
    const canvas = document.createElement('canvas').getContext('2d');
    // The same element in another language: its place in the tree.
    const pathOf = (el) => {
      const parts = [];
      for (let e = el; e && e !== document.body; e = e.parentElement) {
        parts.unshift(`${e.tagName.toLowerCase()}:${[...(e.parentElement?.children ?? [])].indexOf(e)}`);
      }
      return parts.join('/');
    };
    const out = [];
    const seen = new Set();
    for (const el of document.querySelectorAll(SELECTOR)) {
      const text = el.textContent.trim().replace(/\s+/g, ' ');
      const box = el.getBoundingClientRect();
      // Long runs of text are paragraphs or whole sections, which wrap or scroll.
      if (!text || text.length > 48 || box.width === 0 || seen.has(el)) continue;
      seen.add(el);
      const style = getComputedStyle(el);
      canvas.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      out.push({
        text,
        path: pathOf(el),
        kind: el.getAttribute('role') || el.tagName.toLowerCase(),
        className: String(el.className?.baseVal ?? el.className ?? '').split(' ')[0],
        width: canvas.measureText(text).width,
        boxWidth: box.width,
        overflows: el.scrollWidth > el.clientWidth + 1,
      });
    }
    return out;
  });
}
