// The first-run guide page: a transparent window over a whole monitor with the host's dim
// windows under it. It waits for the host's onboarding_init, then draws, bottom to top, the
// backdrop (and on the last step its own dim), the sample window, the guide card and the stage
// light, and runs the guide's flow over the host hooks built here.
import { html, cx, useState, useEffect, useRef, useLayoutEffect, useMemo } from '../../core/lib.js';
import { styleSheet } from '../../core/style.js';
import { send, on } from '../../core/bridge.js';
import { windowParams, useWindowTitle } from '../../core/host.js';
import { useAppState, getState } from '../../core/store.js';
import { t, tk, isRTL } from '../../core/i18n.js';
import { onThemeChange, reduceMotion as systemReduceMotion } from '../../core/theme.js';
import { effectSpec, settingsOf, styleDetail } from '../../panel/model.js';
import { CURVE, cssCurve, createFlow, createPlayHook } from './flow.js';
import { useFlow, useTween, useSize, afterFrames } from './hooks.js';
import {
  readGeometry, stageGeometry, closeSideOf, targetFrame, cardPlace, cardWidth, spotlightTarget,
} from './layout.js';
import { Backdrop, PageDim, LightBeam, TryHint } from './stage.js';
import { SampleWindow } from './sample.js';
import { OnboardingCard } from './card.js';
import { TooltipOverlay, clearTooltip } from '../../panel/tooltip.js';

styleSheet(new URL('./onboarding.css', import.meta.url));

export { stageGeometry, closeSideOf, targetFrame, trayEdge, listHeight, tokenize } from './layout.js';

const REGION_AFTER_MS = 320;
const BLEED = { left: 24, top: 16, right: 24, bottom: 36 };

// The step the guide starts at: the host's, or on the development channel the `start` parameter.
export function startOf(init, state, params = windowParams) {
  const start = { step: init.step, consented: Boolean(init.consented) };
  if (state?.channel !== 'dev') return start;
  if (params.start === 'choose') return { step: 2, consented: false };
  if (params.start === 'consent') return { step: 3, consented: false };
  if (params.start === 'done') return { step: 3, consented: true };
  return start;
}

// What the flow asks of the host and of the state.
export function makeHooks({ playHook, canCapture }) {
  const catalogStyles = (id) => {
    const styles = effectSpec(getState(), id)?.styles;
    return Array.isArray(styles) ? styles : [];
  };
  const settings = () => settingsOf(getState());
  return {
    play: playHook.play,
    cancelPlay: playHook.cancelPlay,
    commitEffect: (effect, style, sound) => send('onboarding_commit', { effect, style, sound }),
    styleOptions: (id) => {
      const styles = catalogStyles(id);
      if (styles.length < 2) return [];
      const spec = effectSpec(getState(), id);
      return styles.map((s) => ({ id: s.id, title: tk(s.title_key ?? s.id), detail: styleDetail(spec, s),
        sounds: Array.isArray(s.sounds) ? s.sounds : [] }));
    },
    effectSounds: (id) => catalogStyles(id)[0]?.sounds ?? [],
    effectDefaultSound: (id) => catalogStyles(id)[0]?.default_sound ?? 'click',
    firstStyleId: (id) => catalogStyles(id)[0]?.id ?? 'default',
    defaultStyleRaw: (id) => (catalogStyles(id).length > 1 ? settings().styles?.[id] ?? null : null),
    defaultSound: (id, style) => settings().sounds?.[style ? `${id}.${style}` : id] ?? null,
    consent: () => send('onboarding_consent'),
    setUsageStatsEnabled: (on) => send('onboarding_set_usage_stats', { on }),
    canCapture: () => canCapture,
    complete: (then) => send('onboarding_complete', { then }),
    dismiss: () => send('onboarding_dismiss'),
    setDarkness: (level, ms, curve) => send('onboarding_dim', { darkness: level, ms, curve }),
    requestTray: () => send('onboarding_tray'),
    quit: () => send('onboarding_quit'),
    openMotionSettings: () => send('onboarding_open_motion_settings'),
    prewarm: (effect) => send('onboarding_prewarm', { effect }),
    effectTitle: (id) => tk(effectSpec(getState(), id)?.title_key ?? id),
  };
}

export default function OnboardingPage() {
  const state = useAppState();
  const [init, setInit] = useState(null);
  const [geometry, setGeometry] = useState(null);
  useWindowTitle('guide');
  useEffect(() => {
    const stops = [
      on('onboarding_init', (m) => {
        const g = readGeometry(m?.geometry);
        setInit((first) => {
          if (first) return first;
          if (g) setGeometry(g);
          return m;
        });
      }),
      on('onboarding_geometry', (m) => {
        const g = readGeometry(m?.geometry);
        if (g) setGeometry(g);
      }),
    ];
    send('onboarding_ready');
    return () => stops.forEach((stop) => stop());
  }, []);
  // The stage follows the language's direction, also after a switch.
  const closeSide = closeSideOf(isRTL());
  const stage = useMemo(() => geometry && stageGeometry(geometry, closeSide), [geometry, closeSide]);
  // Nothing until the host has said where things go.
  if (!init || !stage || !state) return null;
  return html`<${Guide} init=${init} geometry=${stage} state=${state} />`;
}

function Guide({ init, geometry, state }) {
  const geometryRef = useRef(geometry);
  geometryRef.current = geometry;
  const made = useMemo(() => {
    let flow = null;
    const playHook = createPlayHook({
      send,
      reduceMotion: () => flow.reduceMotion,
      setStatic: (on) => flow.staticLook !== on && flow.set({ staticLook: on }),
      afterFrames,
      sampleRect: () => geometryRef.current.sample,
    });
    const hooks = makeHooks({ playHook, canCapture: init.can_capture !== false });
    flow = createFlow({
      ...startOf(init, getState()),
      muted: init.muted,
      reduceMotion: init.reduce_motion,
      isReplay: init.replay,
      usageStatsEnabled: init.usage_stats_enabled,
      canCapture: init.can_capture,
      hooks,
    });
    return { flow, playHook, hooks };
  }, []);
  const { flow, playHook, hooks } = made;
  useFlow(flow);
  const light = useTween(flow.light);
  const darkness = useTween(flow.darkness);
  const backdrop = useTween(flow.backdrop);

  // The host's answers and news.
  useEffect(() => {
    const applyMode = (mode) => {
      const ms = (v) => (flow.reduceMotion ? 0 : v);
      if (mode === 'stage') {
        flow.backdrop.to(1, 0);
        send('onboarding_mode', { mode: 'stage' });
        send('onboarding_tray');
      } else if (mode === 'paused') {
        flow.backdrop.to(0, ms(250), CURVE.caDefault);
        send('onboarding_mode', { mode: 'paused' });
      } else {
        flow.backdrop.to(0, ms(220), CURVE.window);
      }
    };
    let systemReduced = systemReduceMotion();
    // A bubble goes when the guide moves on under the pointer.
    const viewOf = () => `${flow.step} ${flow.phase} ${flow.mode()}`;
    let view = viewOf();
    const stops = [
      flow.subscribe(() => {
        if (viewOf() === view) return;
        view = viewOf();
        clearTooltip();
      }),
      on('onboarding_play_held', (m) => playHook.onHeld(m)),
      on('onboarding_play_preparing', (m) => playHook.onPreparing(m)),
      on('onboarding_play_started', (m) => playHook.onStarted(m)),
      on('onboarding_played', (m) => playHook.onPlayed(m)),
      on('onboarding_pause', () => flow.pause()),
      on('onboarding_resume', () => flow.resume()),
      on('onboarding_reduce_motion', (m) => flow.setReduceMotion(Boolean(m?.reduce_motion))),
      flow.subscribe((_, change) => change && applyMode(change.to)),
      // The browser's preference counts when it changes, never over the host's word at start.
      onThemeChange(({ reduceMotion }) => {
        if (reduceMotion !== systemReduced) flow.setReduceMotion(reduceMotion);
        systemReduced = reduceMotion;
      }),
    ];
    applyMode(flow.mode());
    flow.start();
    return () => stops.forEach((stop) => stop());
  }, []);

  // Keys: Ctrl+Q always; on the stage Escape and Enter move the guide on.
  useEffect(() => {
    const onKey = (e) => {
      if (e.ctrlKey && (e.key === 'q' || e.key === 'Q')) {
        e.preventDefault();
        send('onboarding_quit');
        return;
      }
      if (flow.mode() !== 'stage' || e.repeat || e.defaultPrevented || e.isComposing) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        if (flow.step < 3) flow.skipDemo();
        else if (flow.consented) flow.finish('none');
      } else if (e.key === 'Enter') {
        const focused = document.activeElement;
        if (focused && focused !== document.body && focused.matches?.(':focus-visible')) return;
        e.preventDefault();
        if (flow.step === 2) flow.confirmEffect();
        else if (flow.step === 3 && !flow.consented) flow.consent();
        else if (flow.step === 3) flow.finish('none');
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const mode = flow.mode();
  const stageOn = mode === 'stage';
  const card = useCardPlacement(flow, geometry);
  const frames = card.markerFrames;
  const target = stageOn ? spotlightTarget(flow.focus, geometry, frames, flow.hoverTarget) : null;
  const trayFocus = flow.focus === 'tray';
  const level = darkness * backdrop;
  const still = flow.staticLook || flow.reduceMotion;
  const sampleOn = flow.sampleVisible && flow.step < 3;

  return html`<div class=${cx('bw-ob-page', `bw-ob-mode-${mode}`)} data-mode=${mode} data-step=${flow.step}
    data-phase=${flow.phase} style=${{ width: `${geometry.width}px`, height: `${geometry.height}px` }}>
    ${!flow.paused && html`<${Backdrop} active=${stageOn} trayFocus=${trayFocus} tray=${geometry.tray}
      onTray=${() => flow.finish('panel')} onNudge=${() => flow.nudge()} />`}
    ${trayFocus && html`<${PageDim} level=${level} light=${light} tray=${geometry.tray}
      onShown=${() => send('onboarding_page_dim')} />`}
    ${flow.step < 3 && html`<${SampleWindow} rect=${geometry.sample} visible=${sampleOn && !flow.paused}
      closeSide=${geometry.closeSide} leaving=${mode === 'hidden'} still=${still} canClose=${stageOn}
      onClose=${() => flow.closeSample()} />`}
    <div class=${cx('bw-ob-card', flow.attention && 'bw-ob-attention', flow.paused && 'bw-ob-card-paused')}
      ref=${card.ref} data-card role="dialog" aria-label=${t('Brindlewick Setup')}
      style=${card.style}>
      <${OnboardingCard} flow=${flow} state=${state} hooks=${hooks} maxCardHeight=${geometry.work.h - 24}
        closeSide=${geometry.closeSide}
        presented=${card.presented} still=${flow.reduceMotion} />
    </div>
    ${stageOn && html`<${LightBeam} width=${geometry.width} height=${geometry.height} target=${target} light=${light}
      still=${flow.reduceMotion} />`}
    ${stageOn && flow.step === 1 && html`<${TryHint} button=${geometry.closeButton} side=${geometry.closeSide}
      light=${light}
      showPill=${flow.phase === 'ready' && flow.sampleVisible} />`}
    <${TooltipOverlay} />
  </div>`;
}

// Where the card is and how it gets there: an entrance from beside the sample (or from below),
// later moves to each new target, the paused card's window region, and the screen rectangles of
// its marked buttons for the stage light.
function useCardPlacement(flow, geometry) {
  const ref = useRef(null);
  const size = useSize(ref);
  const [look, setLook] = useState(null);
  const [presented, setPresented] = useState(0);
  const entered = useRef('no');
  const timers = useRef([]);
  const later = (fn, ms) => timers.current.push(setTimeout(fn, ms));
  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  const width = cardWidth(flow);
  const target = size ? targetFrame(cardPlace(flow), geometry, width, size.h) : null;
  const targetRef = useRef(target);
  targetRef.current = target;
  const reduced = flow.reduceMotion;

  useLayoutEffect(() => {
    if (!target) return;
    if (flow.hidden) {
      setLook((l) => ({ x: l?.x ?? target.x, y: (l?.y ?? target.y) + 10, opacity: 0, ms: reduced ? 0 : 220 }));
      return;
    }
    if (entered.current === 'no') {
      entered.current = 'entering';
      if (reduced) {
        entered.current = 'in';
        setLook({ x: target.x, y: target.y, opacity: 1, ms: 0 });
        setPresented((n) => n + 1);
        return;
      }
      const withSample = flow.sampleVisible && flow.step < 3;
      setLook({ x: target.x + (withSample ? 18 : 0), y: target.y + (withSample ? 0 : 14), opacity: 0, ms: 0 });
      later(() => {
        const now = targetRef.current;
        setLook({ x: now.x, y: now.y, opacity: 1, ms: 380 });
        setPresented((n) => n + 1);
        later(() => {
          entered.current = 'in';
          const settled = targetRef.current;
          setLook({ x: settled.x, y: settled.y, opacity: 1, ms: 300 });
        }, 380);
      }, withSample ? 200 : 40);
      return;
    }
    // The paused card steps aside at once, and stays where it is as its window is cut down to it.
    if (entered.current === 'in') setLook({ x: target.x, y: target.y, opacity: 1, ms: reduced || flow.paused ? 0 : 300 });
  }, [target?.x, target?.y, flow.hidden, flow.paused]);

  // A new presentation each time the full card comes back from the paused one.
  const wasPaused = useRef(flow.paused);
  useEffect(() => {
    if (wasPaused.current && !flow.paused) setPresented((n) => n + 1);
    wasPaused.current = flow.paused;
  }, [flow.paused]);

  // Once the dim has faded, the window is cut down to the paused card and its shadow: the host
  // makes it that size there and sends the page its new geometry.
  useEffect(() => {
    if (!flow.paused || !target) return undefined;
    const timer = setTimeout(() => {
      const r = targetRef.current;
      send('onboarding_region', { rect: { x: r.x - BLEED.left, y: r.y - BLEED.top, w: Math.ceil(r.w) + BLEED.left + BLEED.right,
        h: Math.ceil(r.h) + BLEED.top + BLEED.bottom } });
    }, reduced ? 0 : REGION_AFTER_MS);
    return () => clearTimeout(timer);
  }, [flow.paused, target?.x, target?.y, target?.h]);

  // The marked buttons where the card is going, so the beam meets them after its moves.
  const [markerFrames, setMarkerFrames] = useState({});
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || !target) return;
    const box = el.getBoundingClientRect();
    const frameOf = (marker) => {
      const b = el.querySelector(`[data-marker="${marker}"]`)?.getBoundingClientRect();
      return b ? { x: target.x + (b.left - box.left), y: target.y + (b.top - box.top), w: b.width, h: b.height } : null;
    };
    const next = { consent: frameOf('consent'), done: frameOf('done') };
    if (JSON.stringify(next) !== JSON.stringify(markerFrames)) setMarkerFrames(next);
  });

  const style = {
    width: `${width}px`,
    transform: look ? `translate(${look.x}px, ${look.y}px)` : 'translate(-10000px, 0)',
    opacity: look ? look.opacity : 0,
    transition: look && look.ms > 0
      ? `transform ${look.ms}ms ${cssCurve(CURVE.window)}, opacity ${look.ms}ms ${cssCurve(CURVE.window)}`
      : 'none',
  };
  return { ref, style, presented, markerFrames };
}
