// The guide's state machine: steps, phases, the demo plays through the host hooks, the choice of
// effect, style and sound, consent and the end, and the tweens of the dim, the beam and the stage.
// It never touches a window or the document; the page (index.js) gives it hooks, a clock and a
// frame source, and draws what it says.

export const STEP_COUNT = 3;

export const CURVE = Object.freeze({
  easeInOut: [0.42, 0, 0.58, 1],
  easeOut: [0, 0, 0.58, 1],
  easeIn: [0.42, 0, 1, 1],
  stage: [0.16, 1, 0.3, 1],
  window: [0.22, 1, 0.36, 1],
  caDefault: [0.25, 0.1, 0.25, 1],
});

export const cssCurve = (c) => `cubic-bezier(${c.join(', ')})`;

// The curve's progress at x, solved as the host solves its dim fades: 8 Newton steps (stopping
// on a flat slope) clamped to [0, 1], then bisection until |Bx - x| < 1e-5, at most 20 rounds.
export function bezier([x1, y1, x2, y2], x) {
  x = Math.min(1, Math.max(0, x));
  const bx = (u) => 3 * (1 - u) * (1 - u) * u * x1 + 3 * (1 - u) * u * u * x2 + u * u * u;
  const by = (u) => 3 * (1 - u) * (1 - u) * u * y1 + 3 * (1 - u) * u * u * y2 + u * u * u;
  const slope = (u) => 3 * (1 - u) * (1 - u) * x1 + 6 * (1 - u) * u * (x2 - x1) + 3 * u * u * (1 - x2);
  let u = x;
  for (let i = 0; i < 8; i++) {
    const d = slope(u);
    if (Math.abs(d) < 1e-6) break;
    u = Math.min(1, Math.max(0, u - (bx(u) - x) / d));
  }
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 20; i++) {
    const v = bx(u);
    if (Math.abs(v - x) < 1e-5) break;
    if (v < x) lo = u;
    else hi = u;
    u = (lo + hi) / 2;
  }
  return by(u);
}

const defaultClock = {
  now: () => globalThis.performance?.now() ?? Date.now(),
  frame: (fn) => (globalThis.requestAnimationFrame ? globalThis.requestAnimationFrame(fn) : setTimeout(fn, 16)),
  cancelFrame: (id) => (globalThis.cancelAnimationFrame ? globalThis.cancelAnimationFrame(id) : clearTimeout(id)),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id),
};

// A scalar animated per frame: `to` jumps when the time is 0 or the value does not change,
// otherwise it moves from where it is now along the curve.
export class Tween {
  constructor(value, clock = defaultClock) {
    this.value = value;
    this.target = value;
    this.clock = clock;
    this.subs = new Set();
    this.anim = null;
    this.frameId = null;
  }

  subscribe(fn) {
    this.subs.add(fn);
    return () => this.subs.delete(fn);
  }

  set(value) {
    this.value = value;
    for (const fn of [...this.subs]) fn(value);
  }

  to(value, ms = 0, curve = CURVE.easeInOut) {
    this.target = value;
    if (this.frameId !== null) this.clock.cancelFrame(this.frameId);
    this.frameId = null;
    if (!(ms > 0) || value === this.value) {
      this.anim = null;
      this.set(value);
      return;
    }
    this.anim = { from: this.value, to: value, ms, curve, start: this.clock.now() };
    this.tick();
  }

  tick() {
    const a = this.anim;
    if (!a) return;
    const p = (this.clock.now() - a.start) / a.ms;
    if (p >= 1) {
      this.anim = null;
      this.frameId = null;
      this.set(a.to);
      return;
    }
    this.set(a.from + (a.to - a.from) * bezier(a.curve, Math.max(0, p)));
    this.frameId = this.clock.frame(() => this.tick());
  }
}

// The sound memory's key: the effect and its style, or the effect alone.
export const soundKey = (effect, style) => (style ? `${effect}:${style}` : effect);

// The sound that plays for an effect and style: the one remembered in this guide when the style
// still offers it, else the settings' one when offered, else the first offered, else the effect's
// default.
export function resolveSound(hooks, memory, effect, style) {
  const styles = hooks.styleOptions(effect) ?? [];
  const own = styles.find((s) => s.id === style)?.sounds;
  const candidates = own?.length ? own : hooks.effectSounds(effect) ?? [];
  const remembered = memory[soundKey(effect, styles.length ? style : null)];
  if (remembered && candidates.includes(remembered)) return remembered;
  const stored = hooks.defaultSound(effect, styles.length ? style : null);
  if (stored && candidates.includes(stored)) return stored;
  return candidates[0] ?? hooks.effectDefaultSound(effect);
}

const FIRST_EFFECT = 'tv';

// The guide's state machine over the host hooks of index.js.
export function createFlow({ step = 1, consented = false, muted = false, reduceMotion = false, isReplay = false,
  usageStatsEnabled = true, canCapture = true, hooks, clock = defaultClock }) {
  const subs = new Set();
  const flow = {
    step: [1, 2, 3].includes(step) ? step : 1,
    consented: Boolean(consented),
    muted: Boolean(muted),
    reduceMotion: Boolean(reduceMotion),
    isReplay: Boolean(isReplay),
    usageStatsEnabled: usageStatsEnabled !== false,
    hooks,
    phase: 'entering',
    paused: false,
    hidden: false,
    sampleVisible: false,
    staticLook: false,
    effect: FIRST_EFFECT,
    styleRaw: null,
    selectedSound: null,
    chosenStyles: {},
    chosenSounds: {},
    showsDetails: false,
    canCapture: canCapture !== false,
    attention: false,
    darkness: new Tween(0, clock),
    light: new Tween(0, clock),
    backdrop: new Tween(1, clock),
    focus: 'none',
    cardPresentedToken: 0,
    cardFrame: null,
    consentButtonLocalFrame: null,
    doneButtonLocalFrame: null,
    hoverTarget: null,
    generation: 0,
    attentionTimer: null,
    playSeq: 0,
  };
  flow.selectedSound = hooks.effectDefaultSound(FIRST_EFFECT);

  const get = (key) => flow[key];
  const set = (patch) => {
    const before = mode();
    Object.assign(flow, patch);
    const after = mode();
    for (const fn of [...subs]) fn(flow, before !== after ? { from: before, to: after } : null);
  };
  function mode() {
    if (flow.hidden) return 'hidden';
    return flow.paused ? 'paused' : 'stage';
  }

  const ms = (value) => (flow.reduceMotion ? 0 : value);
  const animate = (tween, value, duration, curve) => tween.to(value, ms(duration), curve);
  const animateDarkness = (level, duration, curve) => {
    animate(flow.darkness, level, duration, curve);
    hooks.setDarkness(level, ms(duration), curve);
  };

  // A timed sequence; a newer one cancels it at its next wait. `wait` is skipped with reduced
  // motion, `sleep` always waits.
  function run(body) {
    const generation = ++flow.generation;
    const alive = () => generation === flow.generation;
    const pause = (duration) => new Promise((resolve) => clock.setTimeout(resolve, duration));
    const wait = async (duration) => {
      if (!flow.reduceMotion && duration > 0) await pause(duration);
      return alive();
    };
    const sleep = async (duration) => {
      await pause(duration);
      return alive();
    };
    return body({ wait, sleep, alive });
  }

  const activeStyle = () => {
    const styles = hooks.styleOptions(flow.effect) ?? [];
    if (!styles.length) return null;
    return styles.some((s) => s.id === flow.styleRaw) ? flow.styleRaw : styles[0].id;
  };
  // The style the play asks for: the chosen one, else the effect's first.
  const playStyle = () => activeStyle() ?? hooks.firstStyleId?.(flow.effect) ?? 'default';

  function start() {
    if (flow.step === 3) {
      set({ phase: 'ready' });
      if (flow.consented) showDone();
      else spotlight('primaryButton', 0.74);
      return;
    }
    set({ sampleVisible: true });
    run(async ({ wait }) => {
      animateDarkness(0.74, 420, CURVE.easeInOut);
      if (!(await wait(520))) return;
      set({ focus: flow.step === 2 ? 'card' : 'closeButton' });
      animate(flow.light, 1, 350, CURVE.easeOut);
      if (!(await wait(200))) return;
      set({ phase: 'ready' });
    });
  }

  async function closeSample() {
    if (flow.hidden || flow.step === 3) return;
    if (flow.step === 1 && flow.phase !== 'ready') return;
    if (flow.step === 2 && flow.phase !== 'ready' && flow.phase !== 'playing') return;
    const reuseSnapshot = !flow.sampleVisible;
    const seq = ++flow.playSeq;
    set({ phase: 'playing' });
    if (flow.step === 1) flow.light.to(0, 0);
    await hooks.play(flow.effect, playStyle(), flow.selectedSound, !flow.muted, reuseSnapshot,
      () => {
        if (seq === flow.playSeq) set({ sampleVisible: false });
      });
    if (seq !== flow.playSeq) return;
    await new Promise((resolve) => clock.setTimeout(resolve, 150));
    if (seq !== flow.playSeq || flow.phase !== 'playing') return;
    const next = { sampleVisible: true, phase: 'ready' };
    if (flow.step === 1) Object.assign(next, { step: 2, focus: 'card' });
    set(next);
    if (flow.light.value < 1) animate(flow.light, 1, 350, CURVE.easeIn);
  }

  const choosing = () => flow.step === 2 && !flow.hidden && (flow.phase === 'ready' || flow.phase === 'playing');

  function choose(effect) {
    if (!choosing()) return;
    const offered = (hooks.styleOptions(effect) ?? []).map((s) => s.id);
    const remembered = flow.chosenStyles[effect];
    const stored = hooks.defaultStyleRaw(effect);
    let styleRaw = null;
    if (offered.length) {
      if (offered.includes(remembered)) styleRaw = remembered;
      else if (offered.includes(stored)) styleRaw = stored;
      else [styleRaw] = offered;
    }
    set({ effect, styleRaw });
    set({ selectedSound: resolveSound(hooks, flow.chosenSounds, effect, styleRaw) });
    closeSample();
  }

  function chooseStyle(id) {
    if (!choosing()) return;
    set({ styleRaw: id, chosenStyles: { ...flow.chosenStyles, [flow.effect]: id } });
    set({ selectedSound: resolveSound(hooks, flow.chosenSounds, flow.effect, id) });
    closeSample();
  }

  function chooseSound(sound) {
    if (!choosing()) return;
    const key = soundKey(flow.effect, activeStyle());
    set({ selectedSound: sound, chosenSounds: { ...flow.chosenSounds, [key]: sound } });
    closeSample();
  }

  function cancelPlay() {
    flow.playSeq += 1;
    hooks.cancelPlay();
  }

  function confirmEffect() {
    if (flow.step !== 2 || flow.phase === 'entering' || flow.hidden) return;
    cancelPlay();
    hooks.commitEffect(flow.effect, activeStyle() ?? playStyle(), flow.selectedSound);
    showConsent();
  }

  function skipDemo() {
    if (flow.step > 2 || flow.hidden) return;
    cancelPlay();
    showConsent();
  }

  function showConsent() {
    flow.generation += 1;
    set({ phase: 'ready', sampleVisible: false, step: 3, hoverTarget: null });
    if (flow.consented) showDone();
    else spotlight('primaryButton', 0.74);
  }

  function consent() {
    if (flow.step !== 3 || flow.consented || flow.hidden) return;
    set({ consented: true });
    hooks.consent();
    showDone();
  }

  function showDone() {
    set({ canCapture: hooks.canCapture() });
    hooks.requestTray();
    spotlight('tray', 0.6);
  }

  function spotlight(target, level) {
    run(async ({ wait }) => {
      animate(flow.light, 0, 220, CURVE.easeOut);
      if (!(await wait(240))) return;
      set({ focus: target });
      animateDarkness(level, 450, CURVE.easeInOut);
      animate(flow.light, 1, 350, CURVE.easeIn);
    });
  }

  function toggleUsageStats() {
    const on = !flow.usageStatsEnabled;
    set({ usageStatsEnabled: on });
    hooks.setUsageStatsEnabled(on);
  }

  function finish(then = 'none') {
    if (flow.step !== 3 || !flow.consented || flow.hidden) return;
    set({ hidden: true });
    hooks.complete(then);
  }

  function later() {
    if (flow.hidden) return;
    set({ hidden: true });
    hooks.dismiss();
  }

  function pause() {
    if (mode() !== 'stage') return;
    const patch = { hoverTarget: null, paused: true };
    if (flow.phase === 'playing') {
      cancelPlay();
      Object.assign(patch, { phase: 'ready', sampleVisible: true });
      flow.light.to(1, 0);
    }
    set(patch);
  }

  function resume() {
    if (!flow.paused) return;
    set({ paused: false });
  }

  // The outline lights up for a moment where a click in the dark asks for the card.
  function nudge() {
    clock.clearTimeout(flow.attentionTimer);
    set({ attention: true });
    flow.attentionTimer = clock.setTimeout(() => set({ attention: false }), 700);
  }

  return Object.assign(flow, {
    get,
    set,
    mode,
    activeStyle,
    playStyle,
    subscribe: (fn) => {
      subs.add(fn);
      return () => subs.delete(fn);
    },
    start,
    closeSample,
    choose,
    chooseStyle,
    chooseSound,
    cancelPlay,
    confirmEffect,
    skipDemo,
    showConsent,
    consent,
    showDone,
    spotlight,
    toggleUsageStats,
    finish,
    later,
    pause,
    resume,
    nudge,
    setReduceMotion: (on) => set({ reduceMotion: Boolean(on) }),
    toggleMuted: () => set({ muted: !flow.muted }),
    toggleDetails: () => set({ showsDetails: !flow.showsDetails }),
    setHover: (target) => set({ hoverTarget: target }),
  });
}

// The demo play as the flow asks for it, over the page's bridge: one pending play at a time, its
// token, a fallback in case the host never answers, and the static look while the host takes its
// picture of the sample window.
export const PLAY_FALLBACK_MS = 12000;
export const PREPARING_FALLBACK_MS = 16000;

export function createPlayHook({ send, reduceMotion, setStatic, afterFrames, sampleRect, clock = defaultClock }) {
  let counter = 0;
  let pending = null;  // {token, onStarted, resolve, timer}

  const clearPending = () => {
    if (pending) clock.clearTimeout(pending.timer);
    pending = null;
  };
  const arm = (p, ms) => {
    clock.clearTimeout(p.timer);
    p.timer = clock.setTimeout(() => {
      if (pending !== p) return;
      clearPending();
      setStatic(false);
      p.onStarted();
      p.resolve();
    }, ms);
  };
  // A reply counts for the pending play only, and only with its token when it carries one.
  const matches = (m) => pending && (m?.play_token === undefined || m.play_token === pending.token);

  function play(effect, style, sound, withSound, reuseSnapshot, onStarted) {
    if (reduceMotion()) {
      onStarted();
      return Promise.resolve();
    }
    clearPending();
    const token = ++counter;
    return new Promise((resolve) => {
      const p = { token, onStarted, resolve, timer: null };
      pending = p;
      arm(p, PLAY_FALLBACK_MS);
      const message = { effect, style, sound, play_sound: Boolean(withSound), rect: sampleRect(), play_token: token,
        reuse_snapshot: Boolean(reuseSnapshot) };
      if (reuseSnapshot) {
        send('onboarding_play', message);
        return;
      }
      // Still for the picture: the host captures what the screen shows when the message arrives.
      setStatic(true);
      afterFrames(2, () => {
        if (pending === p) send('onboarding_play', message);
      });
    });
  }

  return {
    play,
    cancelPlay() {
      clearPending();
      setStatic(false);
      send('onboarding_cancel_play', {});
    },
    onPreparing(m) {
      if (!matches(m)) return;
      setStatic(false);
      arm(pending, PREPARING_FALLBACK_MS);
    },
    // The host holds the sample's picture over the dim: the sample goes beneath it now, and the
    // play starts once the page's window shows it gone.
    onHeld(m) {
      if (matches(m)) pending.onStarted();
    },
    onStarted(m) {
      if (!matches(m)) return;
      setStatic(false);
      pending.onStarted();
    },
    onPlayed(m) {
      if (!matches(m)) return;
      const p = pending;
      clearPending();
      setStatic(false);
      p.resolve();
    },
    get pendingToken() {
      return pending?.token ?? null;
    },
  };
}
