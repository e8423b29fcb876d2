// The first-run guide as the host starts it, for the guide's tests in either engine: the screen's
// geometry, the init message and state the host sends, and the host's side of a demo.
import { hostState } from './states.mjs';

export const TRAY = { x: 1860, y: 1052, w: 24, h: 24 };
export const GEOMETRY = { width: 1920, height: 1080, work: { x: 0, y: 0, w: 1920, h: 1040 }, tray: TRAY };

export const initOf = (over = {}) => ({ type: 'onboarding_init', replay: false, step: 1, consented: false, muted: false,
  reduce_motion: false, can_capture: true, usage_stats_enabled: true, geometry: GEOMETRY, ...over });

// A first run's state: the notice not yet seen, the guide not yet done.
export const stateOf = (appearance = 'light', over = {}) => hostState('full', {
  settings: { appearance, privacy_notice_version: 0, onboarding_completed: false, effect: 'tv' }, ...over });

// `open` is the engine's openPage with its browser and origin bound.
export async function openGuide(open, { init = initOf(), appearance = 'light', state = stateOf(appearance), media = [] } = {}) {
  const opened = await open({ query: '?win=onboarding', state, media, viewport: { width: 1920, height: 1080 },
    replies: { onboarding_ready: [init] } });
  await opened.page.waitForSelector('[data-card]');
  return opened;
}

export const typesOf = async (sent) => (await sent()).map((m) => (m.type === 'window' ? `window:${m.op}` : m.type));
export const lastOf = async (sent, type) => (await sent()).filter((m) => m.type === type).at(-1);
export const until = (page, fn, arg) => page.waitForFunction(fn, {}, arg);
export const phaseIs = (page, phase) => until(page, (p) => document.querySelector('[data-phase]')?.dataset.phase === p, phase);
export const stepIs = (page, step) => until(page, (s) => document.querySelector('[data-phase]')?.dataset.step === String(s), step);

// Answers the page's next demo as the host does: started, then played.
export async function playDemo(page, sent, { played = true } = {}) {
  await until(page, () => window.__bwSent.some((m) => m.type === 'onboarding_play' && !m.answered));
  const play = await page.evaluate(() => {
    const m = window.__bwSent.filter((x) => x.type === 'onboarding_play' && !x.answered).at(-1);
    m.answered = true;
    return m;
  });
  await page.evaluate((token) => window.__bwHostMessage({ type: 'onboarding_play_started', ok: true, play_token: token }),
    play.play_token);
  if (played) {
    await page.evaluate((token) => window.__bwHostMessage({ type: 'onboarding_played', play_token: token }), play.play_token);
  }
  return play;
}
