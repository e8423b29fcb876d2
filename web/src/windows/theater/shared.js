// What the theater's two pages share: the ticket themes, the face and barcode arithmetic, the
// timing curves of the ticket's motion, the font stacks and the theater state
// as the host last sent it.
import { useState, useEffect, useRef } from '../../core/lib.js';
import { send, on } from '../../core/bridge.js';
import { formatDateRange, formatDigits } from '../../core/i18n.js';
import { SITE_URL } from '/gen/site.js';

export const THEMES = Object.freeze({
  silver: { id: 'silver', title: 'Silver Stage', grad: ['#EEF2F7', '#D5DDE8', '#AEB9C9'], fg: '#161E2B', pillAlpha: 0.46,
    barBgAlpha: 0.13, barFill: '#243144', stubBg: '#161A21', stubAccent: '#CBD5E1', glow: '#CBD5E1', dark: false },
  gold: { id: 'gold', title: 'Velvet Gold', grad: ['#F7D98B', '#E7B95C', '#C88C38'], fg: '#231308', pillAlpha: 0.34,
    barBgAlpha: 0.14, barFill: '#2B1608', stubBg: '#1C1718', stubAccent: '#F2C36B', glow: '#F2C36B', dark: false },
  indigo: { id: 'indigo', title: 'Indigo Stage', grad: ['#A5B4FC', '#818CF8', '#6366F1'], fg: '#111033', pillAlpha: 0.34,
    barBgAlpha: 0.14, barFill: '#1A1852', stubBg: '#161627', stubAccent: '#A5B4FC', glow: '#818CF8', dark: false },
  noir: { id: 'noir', title: 'Obsidian Noir', grad: ['#373238', '#242024', '#161316'], fg: '#F6EFE6', pillAlpha: 0.18,
    barBgAlpha: 0.14, barFill: '#F2C36B', stubBg: '#120F11', stubAccent: '#F2C36B', glow: '#F2C36B', dark: true },
  cyan: { id: 'cyan', title: 'Cyber Cyan', grad: ['#67E8F9', '#7DD3FC', '#93C5FD'], fg: '#0B1E2E', pillAlpha: 0.36,
    barBgAlpha: 0.13, barFill: '#0E293D', stubBg: '#111924', stubAccent: '#7DD3FC', glow: '#38BDF8', dark: false },
  rose: { id: 'rose', title: 'Velvet Rose', grad: ['#FBCFE8', '#F9A8D4', '#E879F9'], fg: '#291026', pillAlpha: 0.35,
    barBgAlpha: 0.14, barFill: '#3B1536', stubBg: '#20131E', stubAccent: '#F9A8D4', glow: '#F472B6', dark: false },
});

// Holographic foil stops.
export const FOIL = Object.freeze(['#FF7AB6', '#FFD86B', '#7AF5C8', '#6BB8FF', '#B58BFF']);

export const themeOf = (id) => THEMES[id] ?? THEMES.silver;

// The font stacks: the named faces where they are installed, then the Linux families the program
// ships with (DejaVu, Noto CJK and a script face for the signature).
export const FONTS = Object.freeze({
  system: '"Segoe UI Variable Text", "Segoe UI", "Microsoft YaHei UI", "Microsoft JhengHei UI", "Yu Gothic UI", '
    + '"Malgun Gothic", "DejaVu Sans", "Noto Sans CJK SC", sans-serif',
  mono: '"Cascadia Mono", Consolas, "DejaVu Sans Mono", "Noto Sans Mono CJK SC", monospace',
  signature: '"Segoe Script", "Lucida Handwriting", "Brush Script MT", KaiTi, STKaiti, DFKai-SB, "Yu Mincho", Gungsuh, '
    + 'Georgia, "Dancing Script", "Noto Serif CJK SC", cursive',
  numeral: 'Georgia, "DejaVu Serif", serif',
});

// The maker's web domain, printed along the ticket's spine.
export const SITE_DOMAIN = new URL(SITE_URL).host;

export function rgba(hex, alpha) {
  const v = /^#?([0-9a-f]{6})$/i.exec(hex)?.[1] ?? '000000';
  const n = parseInt(v, 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${alpha})`;
}

export const pillColor = (theme) => rgba(theme.dark ? '#F2C36B' : '#FFFFFF', theme.pillAlpha);

// The colour lines run at right angles to the box's diagonal.
export function faceGradient(theme, w, h) {
  const angle = 90 + (Math.atan(h / w) * 180) / Math.PI;
  const [a, b, c] = theme.grad;
  return `linear-gradient(${angle.toFixed(2)}deg, ${a} 0%, ${b} 50%, ${c} 100%)`;
}

export function barcodeWidths(serial) {
  const bytes = new TextEncoder().encode(String(serial ?? '')).slice(0, 15);
  return [...bytes].map((byte, i) => 1 + ((byte + i) % 3));
}

export function truncateGraphemes(text, n = 24) {
  const segments = new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(String(text ?? ''));
  let out = '';
  let count = 0;
  for (const { segment } of segments) {
    if (count === n) break;
    out += segment;
    count += 1;
  }
  return out;
}

// A CSS timing curve as a function of t: its parameter found by 30 bisection steps on x.
export function cubicBezier(x1, y1, x2, y2) {
  const at = (p1, p2, u) => 3 * (1 - u) * (1 - u) * u * p1 + 3 * (1 - u) * u * u * p2 + u * u * u;
  return (t) => {
    if (!(t > 0)) return 0;
    if (t >= 1) return 1;
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < 30; i += 1) {
      const mid = (lo + hi) / 2;
      if (at(x1, x2, mid) < t) lo = mid;
      else hi = mid;
    }
    return at(y1, y2, (lo + hi) / 2);
  };
}

export const EASE = Object.freeze({
  linear: (t) => Math.min(1, Math.max(0, t)),
  easeIn: cubicBezier(0.42, 0, 1, 1),
  easeOut: cubicBezier(0, 0, 0.58, 1),
  easeInOut: cubicBezier(0.42, 0, 0.58, 1),
  stage: cubicBezier(0.16, 1, 0.3, 1),
});

// A unit-mass spring's progress at t seconds; under-damped springs overshoot.
export function spring(response, damping) {
  const omega = (2 * Math.PI) / response;
  const zeta = damping;
  return (t) => {
    if (!(t > 0)) return 0;
    if (zeta >= 1) return 1 - (1 + omega * t) * Math.exp(-omega * t);
    const wd = omega * Math.sqrt(1 - zeta * zeta);
    return 1 - Math.exp(-zeta * omega * t) * (Math.cos(wd * t) + ((zeta * omega) / wd) * Math.sin(wd * t));
  };
}

// Escape or Ctrl+W, unless another handler took the key.
export function useCloseKey(onClose) {
  const latest = useRef(onClose);
  latest.current = onClose;
  useEffect(() => {
    const onKey = (e) => {
      if (e.defaultPrevented) return;
      if (e.key === 'Escape' || (e.ctrlKey && (e.key === 'w' || e.key === 'W'))) {
        e.preventDefault();
        latest.current();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}

// The last theater state, kept for a page that mounts again.
let lastState = null;
const stateListeners = new Set();

function setState(next) {
  lastState = next;
  for (const fn of [...stateListeners]) fn(lastState);
}

on('theater_state', (message) => setState(message));
on('theater_export_progress', (message) => {
  const exp = lastState?.model?.export;
  if (!exp || exp.kind !== 'working' || typeof message.progress !== 'number') return;
  setState({ ...lastState, model: { ...lastState.model, export: { ...exp, progress: message.progress } } });
});

export const theaterState = () => lastState;

export function useTheaterState() {
  const [state, setLocal] = useState(lastState);
  useEffect(() => {
    stateListeners.add(setLocal);
    setLocal(lastState);
    send('theater_hello');
    return () => stateListeners.delete(setLocal);
  }, []);
  return state;
}

// A local calendar day from the host's "YYYY-MM-DD"; null for anything else.
function dayOf(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(iso ?? ''));
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : null;
}

// The ticket's span of days in the language's own date format, as the history writes its dates;
// the host's label when it sent no days.
export function rangeLabel(summary) {
  const from = dayOf(summary?.start_iso);
  const to = dayOf(summary?.end_iso);
  if (!from || !to) return formatDigits(summary?.range_label ?? '');
  return formatDateRange(from, to, { dateStyle: 'medium' });
}
