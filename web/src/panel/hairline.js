// The stage hairline along the top edge: a base line, a band that widens while a stage is active,
// and a short flare drawn on a canvas when the stage changes.
import { html, cx, useRef, useEffect } from '../core/lib.js';
import { reduceMotion } from '../core/theme.js';

export const FLARE_MS = { open: 500, close: 420, ripple: 420 };
const CANVAS_HEIGHT = 12;

// cubic-bezier(0.16, 1, 0.3, 1), solved for x with 8 Newton steps.
export function stageEase(x) {
  const [x1, y1, x2, y2] = [0.16, 1, 0.3, 1];
  const bez = (t, a, b) => 3 * (1 - t) * (1 - t) * t * a + 3 * (1 - t) * t * t * b + t * t * t;
  const slope = (t, a, b) => 3 * (1 - t) * (1 - t) * a + 6 * (1 - t) * t * (b - a) + 3 * t * t * (1 - b);
  let t = Math.min(1, Math.max(0, x));
  for (let i = 0; i < 8; i++) {
    const d = slope(t, x1, x2);
    if (Math.abs(d) < 1e-6) break;
    t = Math.min(1, Math.max(0, t - (bez(t, x1, x2) - x) / d));
  }
  return bez(t, y1, y2);
}

export function flareKind(from, to) {
  if (from === to) return null;
  if (from === 'paused') return 'open';
  if (to === 'paused') return 'close';
  return 'ripple';
}

export const openEnvelope = (p) => Math.sin(p * Math.PI) * (1 - p) ** 0.42;
export const pulseStrength = (kind, p) => (kind === 'ripple'
  ? Math.sin(p * Math.PI) * 0.52
  : Math.sin(p ** 0.65 * Math.PI) * (1 - 0.3 * p));
// The close flare: nothing before p 0.24, then a quick rise and a slow fade.
export function closeEnvelope(p) {
  if (p <= 0.24) return null;
  const l = (p - 0.24) / 0.76;
  const e = l < 0.24 ? Math.sin((l / 0.24) * (Math.PI / 2)) : (1 - (l - 0.24) / 0.76) ** 2;
  return { l, e };
}

function tokenColor(probe, name) {
  probe.style.color = `var(${name})`;
  const m = getComputedStyle(probe).color.match(/[\d.]+/g) ?? ['0', '0', '0'];
  const [r, g, b, a = 1] = m.map(Number);
  return (alpha) => `rgba(${r}, ${g}, ${b}, ${Math.max(0, Math.min(1, a * alpha))})`;
}

function readColors(el) {
  const probe = document.createElement('span');
  el.appendChild(probe);
  const c = {
    glowRunning: tokenColor(probe, '--bw-hairline-glow-running'),
    glowQuiet: tokenColor(probe, '--bw-hairline-glow-quiet'),
    brindleGlow: tokenColor(probe, '--bw-hairline-brindle-glow'),
    gleam: tokenColor(probe, '--bw-hairline-gleam'),
    amber: tokenColor(probe, '--bw-amber'),
    accentHi: tokenColor(probe, '--bw-accent-hi'),
  };
  probe.remove();
  return c;
}

function drawFlare(ctx, w, kind, p, quiet, c) {
  const m = w / 2;
  const edge = quiet ? c.amber : c.accentHi;
  const band = (cx0, half, y, h, stops) => {
    const g = ctx.createLinearGradient(cx0 - half, 0, cx0 + half, 0);
    g.addColorStop(0, 'rgba(0,0,0,0)');
    for (const [at, color] of stops) g.addColorStop(at, color);
    g.addColorStop(1, 'rgba(0,0,0,0)');
    ctx.fillStyle = g;
    ctx.fillRect(cx0 - half, y, half * 2, h);
  };
  if (kind === 'close') {
    const env = closeEnvelope(p);
    if (!env) return;
    const { l, e } = env;
    const half = Math.max(4, Math.min(42, 0.12 * w) * (1 - 0.86 * l));
    band(m, half, 0, 2, [[0.34, edge(0.78 * e)], [0.5, c.gleam(0.95 * e)], [0.66, edge(0.78 * e)]]);
    const r = Math.max(2.5, 6.5 * (1 - 0.65 * l));
    ctx.save();
    ctx.beginPath();
    ctx.rect(m - 2.4 * r, 0, 4.8 * r, r + 2);
    ctx.clip();
    ctx.translate(m, 1.2);
    ctx.scale(2.1, 1);
    const g = ctx.createRadialGradient(0, 0, 0, 0, 0, r);
    g.addColorStop(0, c.gleam(0.65 * e));
    g.addColorStop(0.42, c.glowRunning(0.78 * e));
    g.addColorStop(1, 'rgba(0,0,0,0)');
    ctx.fillStyle = g;
    ctx.fillRect(-r, -r, 2 * r, 2 * r);
    ctx.restore();
    return;
  }
  if (kind === 'open') {
    const e = openEnvelope(p);
    if (e > 0.005) {
      const half = Math.max(24, (w / 2) * (0.14 + 0.86 * p));
      ctx.save();
      ctx.beginPath();
      ctx.rect(0, 2, w, 8.5);
      ctx.clip();
      ctx.translate(m, 2);
      ctx.scale(half / 8.5, 1);
      const g = ctx.createRadialGradient(0, 0, 0, 0, 0, 8.5);
      if (quiet) {
        g.addColorStop(0, c.glowQuiet(e));
      } else {
        g.addColorStop(0, c.glowRunning(e));
        g.addColorStop(0.48, c.brindleGlow(0.72 * e));
      }
      g.addColorStop(1, 'rgba(0,0,0,0)');
      ctx.fillStyle = g;
      ctx.fillRect(-8.5, -8.5, 17, 17);
      ctx.restore();
    }
  }
  const s = pulseStrength(kind, p);
  if (s <= 0.005) return;
  const half = Math.max(28, 0.15 * w);
  for (const dir of [-1, 1]) {
    band(m + dir * 0.52 * w * p, half, 0, 2, [[0.38, edge(0.75 * s)], [0.5, c.gleam(s)], [0.62, edge(0.75 * s)]]);
  }
}

export function Hairline({ stage = 'running', class: className }) {
  const root = useRef(null);
  const canvas = useRef(null);
  const last = useRef({ stage, tone: stage === 'quiet' ? 'quiet' : 'running', frame: 0 });
  const active = stage !== 'paused';
  // The band's tone: quiet stays while closing from quiet.
  const tone = stage === 'paused' ? last.current.tone : stage === 'quiet' ? 'quiet' : 'running';

  useEffect(() => {
    const prev = last.current.stage;
    last.current.stage = stage;
    last.current.tone = tone;
    const kind = flareKind(prev, stage);
    const el = canvas.current;
    if (!kind || !el || reduceMotion()) return undefined;
    const w = el.getBoundingClientRect().width;
    const dpr = window.devicePixelRatio || 1;
    el.width = Math.round(w * dpr);
    el.height = Math.round(CANVAS_HEIGHT * dpr);
    const ctx = el.getContext('2d');
    const colors = readColors(root.current);
    const start = performance.now();
    const quiet = kind === 'ripple' ? stage === 'quiet' : tone === 'quiet';
    cancelAnimationFrame(last.current.frame);
    const step = (now) => {
      const x = Math.min(1, (now - start) / FLARE_MS[kind]);
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      ctx.clearRect(0, 0, w, CANVAS_HEIGHT);
      if (x < 1) {
        drawFlare(ctx, w, kind, stageEase(x), quiet, colors);
        last.current.frame = requestAnimationFrame(step);
      }
    };
    last.current.frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(last.current.frame);
  }, [stage]);

  return html`<div ref=${root} class=${cx('bw-stage-hairline', active && 'bw-stage-active', `bw-stage-tone-${tone}`, className)}
    data-stage=${stage} aria-hidden="true">
    <span class="bw-stage-base"></span>
    <span class="bw-stage-band bw-stage-band-running"></span>
    <span class="bw-stage-band bw-stage-band-quiet"></span>
    <canvas ref=${canvas} class="bw-stage-canvas"></canvas>
  </div>`;
}
