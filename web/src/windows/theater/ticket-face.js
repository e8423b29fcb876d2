// The ticket itself, 736 x 199: the face with its totals, title and top effects, the foil and
// glare that follow the light, the signature line, the perforation, the stub with the active
// days, peak hour and barcode, and the glint that sweeps across it. Always laid out left to
// right, also in right-to-left languages.
import { html, cx } from '../../core/lib.js';
import { styleSheet } from '../../core/style.js';
import { t, formatNumber, formatDigits, countWord } from '../../core/i18n.js';
import { FitText } from '../../components/fit-text.js';
import {
  FOIL, FONTS, SITE_DOMAIN, themeOf, faceGradient, barcodeWidths, pillColor, rgba, rangeLabel,
} from './shared.js';

styleSheet(new URL('./ticket-face.css', import.meta.url));

export const FACE = Object.freeze({ width: 736, height: 199, mainWidth: 581, stubWidth: 155 });

// Rounded corners of 16 on the outer side, notches of 11 where the two parts meet.
export const MAIN_OUTLINE = 'M16 0H570A11 11 0 0 0 581 11V188A11 11 0 0 0 570 199H16A16 16 0 0 1 0 183V16A16 16 0 0 1 16 0Z';
export const STUB_OUTLINE = 'M11 0H139A16 16 0 0 1 155 16V183A16 16 0 0 1 139 199H11A11 11 0 0 0 0 188V11A11 11 0 0 0 11 0Z';
// Both parts in the ticket's coordinates, the stub moved to its place.
const BOTH_OUTLINES = `${MAIN_OUTLINE}M592 0H720A16 16 0 0 1 736 16V183A16 16 0 0 1 720 199H592A11 11 0 0 0 581 188V11A11 11 0 0 0 592 0Z`;

// The foil's angle for a light point (x and y from 0 to 1), or its resting angle.
export function foilAngle(light) {
  return light ? -45 + (light.x - 0.5) * 140 + (light.y - 0.5) * 70 : -45;
}

// The spine's ink: its colour and the alphas of text, lines and diamonds.
export function spineInk(theme) {
  const base = theme.dark ? 0.28 : 0.25;
  const color = theme.dark ? theme.stubAccent : theme.fg;
  return { color, text: base, line: base * 0.55, diamond: base * 0.85 };
}

function Spine({ theme }) {
  const ink = spineInk(theme);
  const centre = 99.5;
  const gap = 62.9;
  const r = 2.1;
  const lines = [[16, centre - gap - r - 5], [centre + gap + r + 5, 183]].filter(([a, b]) => b > a);
  const diamond = (cy) => `M562 ${cy - r}L${562 + r} ${cy}L562 ${cy + r}L${562 - r} ${cy}Z`;
  return html`<svg class="bw-tf-spine" width=${FACE.mainWidth} height=${FACE.height} aria-hidden="true">
    ${lines.map(([a, b]) => html`<line x1="562" x2="562" y1=${a} y2=${b} stroke=${rgba(ink.color, ink.line)} stroke-width="0.75" />`)}
    <path d=${diamond(centre - gap)} fill=${rgba(ink.color, ink.diamond)} />
    <path d=${diamond(centre + gap)} fill=${rgba(ink.color, ink.diamond)} />
    <text x="562" y=${centre} transform=${`rotate(-90 562 ${centre})`} text-anchor="middle" dominant-baseline="central"
      fill=${rgba(ink.color, ink.text)} style=${{ font: `700 9px ${FONTS.mono}`, letterSpacing: '1.35px' }}>${SITE_DOMAIN.toUpperCase()}</text>
  </svg>`;
}

function TopRows({ top, theme }) {
  if (top.length === 0) {
    return html`<p class="bw-tf-empty">${t('Close windows during this period to populate your Top 5 effects.')}</p>`;
  }
  const largest = Math.max(...top.map((r) => r.count), 1);
  return html`<ol class="bw-tf-top">
    ${top.slice(0, 5).map((row, i) => html`<li class="bw-tf-row" key=${row.id}>
      <span class="bw-tf-rank">${formatDigits(String(i + 1).padStart(2, '0'))}</span>
      <${FitText} class="bw-tf-effect">${t(row.title_key)}</${FitText}>
      <span class="bw-tf-track" style=${{ background: rgba(theme.fg, theme.barBgAlpha) }}>
        <span class="bw-tf-fill" style=${{ width: `${Math.max(0.08, row.count / largest) * 100}%`, background: theme.barFill }}></span>
      </span>
      <span class="bw-tf-count">${formatNumber(row.count)}</span>
    </li>`)}
  </ol>`;
}

function Note({ note, reveal, animated, theme }) {
  return html`<div class=${cx('bw-tf-note', animated && 'bw-tf-note-animated', `bw-tf-reveal-${reveal}`)}>
    <span class="bw-tf-note-line" style=${{ background: theme.fg }}></span>
    <span class="bw-tf-note-text" style=${{ fontFamily: FONTS.signature }}><${FitText} wrap=${false}>\u201C${note}\u201D</${FitText}></span>
  </div>`;
}

// The glint: a bright band swept across both parts of the ticket.
function Glint({ sweep }) {
  if (!sweep?.visible) return null;
  const x = sweep.progress * FACE.width - 154.56;
  return html`<div class="bw-tf-glint" style=${{ clipPath: `path('${BOTH_OUTLINES}')` }} aria-hidden="true">
    <span class="bw-tf-glint-band" style=${{ transform: `translate(${x}px, -89.55px) rotate(${sweep.reversed ? -18 : 18}deg)` }}></span>
  </div>`;
}

export function RecapTicket({ ts, unit = null, note = '', reveal = 'idle', revealAnimated = false, sweep = null, glare }) {
  const model = ts?.model ?? {};
  const summary = ts?.summary ?? {};
  const theme = themeOf(model.theme);
  const spine = Boolean(model.show_website);
  const angle = foilAngle(unit);
  const lightAt = unit ? `${unit.x * FACE.width}px ${unit.y * FACE.height}px` : '72% 28%';
  const foil = `conic-gradient(from ${angle + 90}deg at 72% 28%, ${[...FOIL, FOIL[0]].join(', ')})`;
  const glareFill = `radial-gradient(circle 210px at ${lightAt}, ${glare}, transparent)`;
  const edge = theme.dark ? 'rgba(255, 255, 255, 0.12)' : 'rgba(255, 255, 255, 0.24)';
  const top = Array.isArray(summary.top) ? summary.top : [];
  return html`<div class="bw-tf" dir="ltr" style=${{ '--bw-tf-mono': FONTS.mono, color: theme.fg, fontFamily: FONTS.system }}
      data-theme-id=${theme.id}>
    <div class="bw-tf-main" style=${{ clipPath: `path('${MAIN_OUTLINE}')` }}>
      <div class="bw-tf-layer" style=${{ background: faceGradient(theme, FACE.mainWidth, FACE.height) }}></div>
      ${spine && html`<${Spine} theme=${theme} />`}
      <div class="bw-tf-layer bw-tf-foil" style=${{ background: foil, opacity: unit ? 0.48 : 0.22 }}></div>
      <div class="bw-tf-layer bw-tf-glare" style=${{ background: glareFill, opacity: unit ? 0.9 : 0 }}></div>
      <div class=${cx('bw-tf-content', spine && 'bw-tf-content-spine')}>
        <div class="bw-tf-head">
          <span class="bw-tf-pill" style=${{ background: pillColor(theme) }}>${t(summary.period_label_key ?? 'Monthly Ticket')}</span>
          <span class="bw-tf-serial" translate=${false} style=${{ fontFamily: FONTS.mono }}>NO. ${summary.serial ?? ''}</span>
        </div>
        <div class="bw-tf-gap"></div>
        <div class="bw-tf-body">
          <div class="bw-tf-totals">
            <${FitText} class="bw-tf-total" wrap=${false}>${formatNumber(summary.total ?? 0)}</${FitText}>
            <span class="bw-tf-unit">${countWord('%lld Brindlewicks', summary.total ?? 0)}</span>
            <${FitText} class="bw-tf-title">${t(summary.title_key ?? 'House Lights Up')}</${FitText}>
          </div>
          <${TopRows} top=${top} theme=${theme} />
        </div>
        <div class="bw-tf-gap"></div>
        ${note && html`<${Note} note=${note} reveal=${reveal} animated=${revealAnimated} theme=${theme} />`}
      </div>
      <svg class="bw-tf-lines" width=${FACE.mainWidth} height=${FACE.height} aria-hidden="true">
        <line x1="580.5" x2="580.5" y1="15" y2="184" stroke=${rgba(theme.fg, 0.42)} stroke-width="1.2" stroke-dasharray="4 4" />
        <path d=${MAIN_OUTLINE} fill="none" stroke=${edge} stroke-width="1.5" />
      </svg>
    </div>
    <div class="bw-tf-stub" style=${{ clipPath: `path('${STUB_OUTLINE}')`, background: theme.stubBg }}>
      <span class="bw-tf-admit" style=${{ color: theme.stubAccent, fontFamily: FONTS.mono }}>${t('ADMIT ONE · WINDOWS')}</span>
      <span class="bw-tf-gap"></span>
      <span class="bw-tf-stub-label">${t('Active Days')}</span>
      <span class="bw-tf-days">${formatNumber(summary.active_days ?? 0)}</span>
      <span class="bw-tf-stub-label">${t('Peak Hour')}</span>
      <span class="bw-tf-peak" style=${{ color: theme.stubAccent }}>${formatDigits(summary.peak_hour_label ?? '\u2014')}</span>
      <span class="bw-tf-gap"></span>
      <${FitText} class="bw-tf-range" wrap=${false}>${rangeLabel(summary)}</${FitText}>
      <span class="bw-tf-barcode" aria-hidden="true">
        ${barcodeWidths(summary.serial).map((w, i) => html`<span key=${i} style=${{ width: `${w}px` }}></span>`)}
      </span>
      <svg class="bw-tf-lines" width=${FACE.stubWidth} height=${FACE.height} aria-hidden="true">
        <path d=${STUB_OUTLINE} fill="none" stroke="rgba(255, 255, 255, 0.11)" stroke-width="2" />
      </svg>
    </div>
    <${Glint} sweep=${sweep} />
  </div>`;
}
