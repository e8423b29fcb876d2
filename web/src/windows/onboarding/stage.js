// The stage around the sample and the card: the backdrop that takes clicks in the dark, the
// page's own dim of the last step with its soft hole around the tray icon, and the champagne-gold
// light beam from the top of the monitor with its rings and the try hint.
import { html, cx, useRef, useEffect, useLayoutEffect } from '../../core/lib.js';
import { t } from '../../core/i18n.js';
import { CURVE, bezier } from './flow.js';
import { afterFrames } from './hooks.js';
import { beamShape, beamTint, pageDimStops } from './layout.js';

const SWEEP_MS = 240;
const SCALE = 0.5;

// Clicks in the dark: on the spotlit tray icon (grown by 16 by 10) they finish the guide and
// open the panel; anywhere else they point at the card.
export function Backdrop({ active, trayFocus, tray, onTray, onNudge }) {
  const onPointerDown = (e) => {
    if (!active || e.button !== 0) return;
    const { clientX: x, clientY: y } = e;
    if (trayFocus && tray && x >= tray.x - 16 && x <= tray.x + tray.w + 16 && y >= tray.y - 10
      && y <= tray.y + tray.h + 10) {
      onTray();
      return;
    }
    onNudge();
  };
  return html`<div class="bw-ob-backdrop" data-backdrop onPointerDown=${onPointerDown}></div>`;
}

// The page paints its own monitor's dim on the last step, so it can leave the tray icon lit; two
// frames after it shows, the host is told to clear its dim window there.
export function PageDim({ level, light, tray, onShown }) {
  const told = useRef(false);
  useEffect(() => {
    if (told.current) return;
    told.current = true;
    afterFrames(2, onShown);
  }, []);
  let background = `rgb(0 0 0 / ${level.toFixed(4)})`;
  if (tray) {
    const cx_ = tray.x + tray.w / 2;
    const cy = tray.y + tray.h / 2;
    const stops = pageDimStops(level, light).map((s) => `rgb(0 0 0 / ${s.alpha.toFixed(4)}) ${s.r}px`);
    background = `radial-gradient(circle at ${cx_}px ${cy}px, ${stops.join(', ')})`;
  }
  return html`<div class="bw-ob-page-dim" data-page-dim style=${{ background }}>
    ${tray && html`<span class="bw-ob-tray-ring" style=${{ left: `${tray.x + tray.w / 2 - 22}px`,
      top: `${tray.y + tray.h / 2 - 22}px`, opacity: light }}></span>`}
  </div>`;
}

const mix = (a, b, k) => a + (b - a) * k;
const mixRgb = (a, b, k) => a.map((v, i) => mix(v, b[i], k));
const rgba = ([r, g, b], a) => `rgba(${Math.round(r)}, ${Math.round(g)}, ${Math.round(b)}, ${a})`;

function lookOf(target) {
  if (!target) return null;
  return { ...target.rect, f: 1, t: target.tight, tint: beamTint(target.tint) };
}

function blend(a, b, k) {
  return {
    x: mix(a.x, b.x, k), y: mix(a.y, b.y, k), w: mix(a.w, b.w, k), h: mix(a.h, b.h, k), f: mix(a.f, b.f, k),
    t: mix(a.t, b.t, k), tint: a.tint.map((c, i) => mixRgb(c, b.tint[i], k)),
  };
}

function drawBeam(ctx, width, look) {
  const s = SCALE;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  if (!look) return;
  const shape = beamShape(look, look.f, look.t);
  const [core, mid, deep] = look.tint;
  const end = mixRgb(deep, mid, look.f);
  const sx = width / 2;
  const tx = look.x + look.w / 2;
  const ty = look.y + look.h / 2;
  ctx.setTransform(s, 0, 0, s, 0, 0);
  ctx.filter = `blur(${(shape.blur * s).toFixed(2)}px)`;

  const cone = (widthFactor) => {
    ctx.beginPath();
    ctx.moveTo(sx - shape.sourceHalf * widthFactor, 0);
    ctx.lineTo(tx - shape.bottomHalf * widthFactor, ty);
    // The lowest point of the curve sags `sag` below the target's centre.
    ctx.quadraticCurveTo(tx, ty + 2 * shape.sag, tx + shape.bottomHalf * widthFactor, ty);
    ctx.lineTo(sx + shape.sourceHalf * widthFactor, 0);
    ctx.closePath();
  };
  const along = ctx.createLinearGradient(sx, 0, tx, ty + shape.sag);
  along.addColorStop(0, rgba(core, shape.alphaTop));
  along.addColorStop(0.5, rgba(mid, shape.alphaMid));
  along.addColorStop(1, rgba(end, shape.alphaEnd));
  cone(1);
  ctx.fillStyle = along;
  ctx.fill();
  const inner = ctx.createLinearGradient(sx, 0, tx, ty + shape.sag);
  inner.addColorStop(0, rgba(core, shape.coreTop));
  inner.addColorStop(0.55, rgba(core, shape.coreMid));
  inner.addColorStop(1, rgba(core, 0));
  cone(0.46);
  ctx.fillStyle = inner;
  ctx.fill();

  ctx.fillStyle = rgba(core, shape.poolAlpha);
  ctx.beginPath();
  ctx.ellipse(tx, ty, look.w / 2 + shape.poolPad[0], look.h / 2 + shape.poolPad[1], 0, 0, 2 * Math.PI);
  ctx.fill();
  ctx.fillStyle = rgba(core, 0.4);
  ctx.beginPath();
  ctx.ellipse(sx, 0, shape.glow[0], shape.glow[1], 0, 0, 2 * Math.PI);
  ctx.fill();
  ctx.filter = 'none';
  ctx.fillStyle = rgba(core, 0.55);
  ctx.fillRect(sx - shape.band / 2, 0, shape.band, 2.5);
}

// The light beam; the layer's opacity is the beam's brightness. A target change while the beam is
// lit sweeps to the new target in 240 ms.
export function LightBeam({ width, height, target, light, still }) {
  const canvas = useRef(null);
  const shown = useRef(null);  // the look drawn last
  const sweep = useRef(null);
  const key = target ? JSON.stringify([target.rect, target.tint, target.tight]) : '';

  useLayoutEffect(() => {
    const el = canvas.current;
    if (!el) return undefined;
    el.width = Math.max(1, Math.ceil(width * SCALE));
    el.height = Math.max(1, Math.ceil(height * SCALE));
    const ctx = el.getContext('2d');
    const next = lookOf(target);
    cancelAnimationFrame(sweep.current);
    if (!shown.current || !next || light <= 0.01 || still) {
      shown.current = next;
      drawBeam(ctx, width, next);
      return undefined;
    }
    const from = shown.current;
    const start = performance.now();
    const step = () => {
      const p = Math.min(1, (performance.now() - start) / SWEEP_MS);
      const look = blend(from, next, bezier(CURVE.stage, p));
      shown.current = look;
      drawBeam(ctx, width, look);
      if (p < 1) sweep.current = requestAnimationFrame(step);
    };
    step();
    return () => cancelAnimationFrame(sweep.current);
  }, [key, width, height]);

  return html`<canvas ref=${canvas} class="bw-ob-beam" data-beam style=${{ opacity: light, width: `${width}px`,
    height: `${height}px` }}></canvas>`;
}

// Step 1's ring around the sample's close button and, while it waits for the click, the pill
// that asks for it, above the button and toward the sample's middle; both at the beam's brightness.
export function TryHint({ button, side, light, showPill }) {
  const pillX = button.x + button.w / 2 + (side === 'left' ? 78 : -78);
  return html`<div class="bw-ob-try" style=${{ opacity: light }}>
    <span class="bw-ob-try-ring" style=${{ left: `${button.x - 2}px`, top: `${button.y - 2}px`,
      width: `${button.w + 4}px`, height: `${button.h + 4}px` }}></span>
    ${showPill && html`<span class=${cx('bw-ob-try-pill')} data-try-pill
      style=${{ left: `${pillX}px`, top: `${button.y - 40}px` }}>${t('Click here to try')}</span>`}
  </div>`;
}
