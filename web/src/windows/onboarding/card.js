// The guide card: the word mark and progress, then the step (close the sample, pick an exit,
// agree, done), or the small paused card. It reads and drives the flow; the flow's hooks talk to
// the host.
import { html, cx, useState, useEffect, useRef, useLayoutEffect } from '../../core/lib.js';
import { styleSheet } from '../../core/style.js';
import { t, tk } from '../../core/i18n.js';
import { Icon } from '../../core/icons.js';
import { phraseRuns } from '../../core/text-fit.js';
import { Button } from '../../components/buttons.js';
import { Switch } from '../../components/switch.js';
import { AppLogo } from '../../components/app-logo.js';
import { FitText } from '../../components/fit-text.js';
import { PERMISSION_ROWS, DATA_ROWS } from '../privacy/privacy-view.js';
import { BrandMark } from './brand-mark.js';
import { EffectList } from './choose.js';
import { STEP_COUNT } from './flow.js';
import { tokenize, revealStagger, REVEAL_TOKEN_MS, boxOf } from './layout.js';

styleSheet(new URL('./card.css', import.meta.url));

export { tokenize };

// The progress line's step name.
export function stepName(flow) {
  if (flow.step === 1) return t('Close sample');
  if (flow.step === 2) return t('Pick an exit');
  return flow.consented ? t('Done') : t('Permissions & Privacy');
}

export const progressText = (flow) => t('%lld / %lld · %@', flow.step, STEP_COUNT, stepName(flow));

// The consent step's detail rows, as the privacy notice words them; the network row closes them.
const DETAIL_ROWS = [...PERMISSION_ROWS, ...DATA_ROWS];

function Progress({ flow }) {
  return html`<div class="bw-ob-progress" data-progress>
    <div class="bw-ob-progress-bar">
      ${Array.from({ length: STEP_COUNT }, (_, i) => html`<span key=${i} class=${cx('bw-ob-progress-seg',
        i + 1 < flow.step && 'bw-ob-seg-done', i + 1 === flow.step && 'bw-ob-seg-current')}></span>`)}
    </div>
    <span class="bw-ob-progress-text">${progressText(flow)}</span>
  </div>`;
}

// A heading revealed word by word (CJK characters one by one), then its detail line.
// Where a heading's line may break: between phrases in Japanese and Chinese
// (core/text-fit.js), where the characters revealed one by one would otherwise break anywhere.
function phraseStarts(text) {
  const starts = new Set();
  let at = 0;
  for (const piece of phraseRuns(text)) {
    if (at > 0) starts.add(at);
    at += piece.length;
  }
  return starts;
}

function Heading({ text, detail, revealKey, delay, still }) {
  const tokens = tokenize(text);
  const starts = phraseStarts(text);
  let offset = 0;
  const at = tokens.map((tok) => {
    const start = offset;
    offset += tok.length;
    return start;
  });
  const stagger = revealStagger(tokens.length);
  const [run, setRun] = useState(0);
  useEffect(() => {
    if (still) return undefined;
    const timer = setTimeout(() => setRun((r) => r + 1), delay);
    return () => clearTimeout(timer);
  }, [revealKey]);
  const waiting = !still && run === 0;
  return html`<div class=${cx('bw-ob-heading-block', still && 'bw-ob-still', waiting && 'bw-ob-reveal-waiting')}
    key=${`h-${run}`}>
    <h2 class="bw-ob-heading bw-phrased" aria-label=${text}>
      ${tokens.map((tok, i) => html`${starts.has(at[i]) && html`<wbr />`}<span key=${i} class="bw-ob-token"
        aria-hidden="true" style=${{ animationDelay: `${(i * stagger).toFixed(1)}ms`, animationDuration: `${REVEAL_TOKEN_MS}ms` }}
        >${tok}</span>`)}
    </h2>
    ${detail && html`<p class="bw-ob-detail bw-phrased"
      style=${{ animationDelay: `${(tokens.length * stagger + 110).toFixed(1)}ms` }}>${detail}</p>`}
  </div>`;
}

function MotionNote({ hooks }) {
  return html`<div class="bw-ob-callout bw-ob-callout-amber" data-motion-note>
    <${Icon} name="exclamationmark.triangle.fill" size=${14} weight="semibold" class="bw-ob-callout-icon" />
    <div class="bw-ob-callout-text">
      <strong>${t('Animation effects are off')}</strong>
      <span>${t('Once set up, closing windows won’t play any animation or sound. To see the effects, turn on Animation effects in Windows Settings → Accessibility → Visual effects.')}</span>
      <button type="button" class="bw-ob-link" onClick=${() => hooks.openMotionSettings()}>${t('Open Windows Settings')}</button>
    </div>
  </div>`;
}

// The sound switch of the demo, then Skip and (step 2) Use, side by side when they fit.
function DemoFooter({ flow, withPrimary, effectTitle }) {
  return html`<div class="bw-ob-footer">
    ${!flow.reduceMotion && html`<button type="button" class="bw-ob-sound-row" role="switch"
      aria-checked=${flow.muted ? 'false' : 'true'} data-sound-row
      title=${t('Only affects this demo. Sounds for real windows are set from the tray icon.')}
      onClick=${() => flow.toggleMuted()}>
      <${Icon} name=${flow.muted ? 'speaker.slash.fill' : 'speaker.wave.2.fill'} size=${13} weight="semibold" />
      <span class="bw-ob-sound-text">${flow.muted ? t('Preview muted') : t('Preview with sound')}</span>
      <${Switch} on=${!flow.muted} small=${true} />
    </button>`}
    <div class="bw-ob-actions" data-actions>
      <${Button} variant="secondary" expands=${true} data-action="skip" onClick=${() => flow.skipDemo()}>
        ${t('Skip Demo')}</${Button}>
      ${withPrimary && html`<${Button} variant="primary" expands=${true} data-action="confirm" data-hover="confirm"
        disabled=${flow.phase === 'entering'} onClick=${() => flow.confirmEffect()}
        onPointerEnter=${(e) => flow.setHover({ rect: boxOf(e.currentTarget.getBoundingClientRect()), pack: null })}
        onPointerLeave=${() => flow.setHover(null)}>${t('Use %@', effectTitle)}</${Button}>`}
    </div>
  </div>`;
}

// The words name the corner where the sample draws its close button.
const CLOSE_WORDS = {
  right: {
    motion: () => t('Click the close button (×) in its top-right corner and watch how it exits.'),
    still: () => t('Click the close button (×) in its top-right corner. Animation effects are off in Windows, so this walks through setup without animation.'),
  },
  left: {
    motion: () => t('Click the close button (×) in its top-left corner and watch how it exits.'),
    still: () => t('Click the close button (×) in its top-left corner. Animations are turned off in your desktop settings, so this walks through setup without animation.'),
  },
};

function StepOne({ flow, hooks, presentKey, still, closeSide }) {
  const playing = flow.phase === 'playing';
  const words = CLOSE_WORDS[closeSide] ?? CLOSE_WORDS.right;
  const detail = flow.reduceMotion ? words.still() : words.motion();
  return html`
    ${playing
      ? html`<${Heading} text=${t('That’s a brindlewick.')} detail=${t('%@ is playing right where the window was.',
          hooks.effectTitle(flow.effect))} revealKey=${`${presentKey}-play`} delay=${16} still=${still} />`
      : html`<${Heading} text=${t('Close the window on the left')} detail=${detail} revealKey=${presentKey}
          delay=${140} still=${still} />`}
    ${flow.reduceMotion && html`<${MotionNote} hooks=${hooks} />`}
    <${DemoFooter} flow=${flow} withPrimary=${false} />`;
}

function StepTwo({ flow, hooks, state, presentKey, still, maxListHeight }) {
  return html`
    <${Heading} text=${t('Pick an exit')}
      detail=${t('Click any card to preview it right away. You can switch anytime from the tray icon.')}
      revealKey=${presentKey} delay=${16} still=${still} />
    <${EffectList} flow=${flow} hooks=${hooks} state=${state} workHeight=${maxListHeight} />
    ${flow.reduceMotion && html`<${MotionNote} hooks=${hooks} />`}
    <${DemoFooter} flow=${flow} withPrimary=${true} effectTitle=${hooks.effectTitle(flow.effect)} />`;
}

function PromiseChips() {
  const chips = [['memorychip', 'In memory only'], ['internaldrive', 'Never saved'], ['lock.shield', 'Never uploaded']];
  return html`<div class="bw-ob-chips">${chips.map(([icon, text]) => html`<span key=${icon} class="bw-ob-chip">
    <${Icon} name=${icon} size=${12} weight="semibold" />${tk(text)}</span>`)}</div>`;
}

function ConsentStep({ flow, hooks, presentKey, still }) {
  return html`
    <${Heading} text=${t('Enable Window Watching')}
      detail=${t('Uses standard Windows window events to sense window positions and when they close, so animations play on the spot. Never reads keystrokes or controls any app.')}
      revealKey=${presentKey} delay=${16} still=${still} />
    <${PromiseChips} />
    <div class="bw-ob-callout bw-ob-callout-muted" data-online-callout>
      <${Icon} name="globe" size=${14} weight="semibold" class="bw-ob-callout-icon" />
      <span class="bw-ob-callout-text">${t('Online, Brindlewick only checks for updates and, if you allow it below, sends batched effect variant counts. Your screen and window titles never leave this PC.')}</span>
    </div>
    <button type="button" class=${cx('bw-ob-usage', flow.usageStatsEnabled && 'bw-ob-usage-on')} role="switch"
      aria-checked=${flow.usageStatsEnabled ? 'true' : 'false'} data-usage-switch onClick=${() => flow.toggleUsageStats()}>
      <span class="bw-ob-usage-icon"><${Icon} name="chart.bar.xaxis" size=${14} weight="semibold" /></span>
      <span class="bw-ob-usage-text">
        <span class="bw-ob-usage-title">${t('Help improve Brindlewick')}</span>
        <span class="bw-ob-usage-detail">${t('Share effect variant counts, coarse hardware class and hashed device ID—never screenshots, titles or computer name.')}</span>
      </span>
      <${Switch} on=${flow.usageStatsEnabled} small=${true} />
    </button>
    <button type="button" class="bw-ob-disclosure" aria-expanded=${flow.showsDetails ? 'true' : 'false'}
      data-disclosure onClick=${() => flow.toggleDetails()}>
      <${Icon} name="chevron.right" size=${11} weight="semibold" class="bw-ob-disclosure-chevron" />
      ${t('Full Details')}
    </button>
    ${flow.showsDetails && html`<div class="bw-ob-details" data-details>
      ${DETAIL_ROWS.map((row) => html`<div key=${row.id} class="bw-ob-detail-row" data-detail-row=${row.id}>
        <span class="bw-ob-detail-title">${row.badge ? t('%@ · %@', tk(row.title), tk(row.badge)) : tk(row.title)}</span>
        <span class="bw-ob-detail-text">${tk(row.detail)}</span>
      </div>`)}
      <div class="bw-ob-detail-row" data-detail-row="network">
        <span class="bw-ob-detail-title">${t('Any new network use')}</span>
        <span class="bw-ob-detail-text">${t('Any new kind of network use will be announced first, and nothing new is turned on before you confirm it.')}</span>
      </div>
    </div>`}
    <div class="bw-ob-rule"></div>
    <p class="bw-ob-note">${t('Windows doesn’t ask for separate permissions for these. Nothing is watched or captured until you agree.')}</p>
    <div class="bw-ob-actions bw-ob-consent-actions">
      ${flow.isReplay
        ? html`<${Button} variant="secondary" data-action="exit" onClick=${() => flow.later()}>${t('Exit Guide')}</${Button}>`
        : html`<${Button} variant="secondary" data-action="quit" onClick=${() => hooks.quit()}>${t('Quit')}</${Button}>`}
      <${Button} variant="primary" expands=${true} data-action="agree" data-marker="consent"
        onClick=${() => flow.consent()}>${t('Agree and Continue')}</${Button}>
    </div>`;
}

function DoneStep({ flow, presentKey, still }) {
  return html`
    <${Heading} text=${t('All set.')}
      detail=${t('Effects, sounds and skip rules live in the tray icon in the taskbar’s notification area. Close any real window to try it out.')}
      revealKey=${presentKey} delay=${16} still=${still} />
    ${!flow.canCapture && html`<div class="bw-ob-callout bw-ob-callout-muted" data-zero-capture>
      <${Icon} name="eye.slash" size=${14} weight="semibold" class="bw-ob-callout-icon" />
      <span class="bw-ob-callout-text">${t('Running in Zero-Capture Mode with a lightweight stand-in. You can turn Window Capture back on anytime in General.')}</span>
    </div>`}
    ${flow.reduceMotion && html`<div class="bw-ob-callout bw-ob-callout-amber" data-motion-off>
      <${Icon} name="exclamationmark.triangle.fill" size=${14} weight="semibold" class="bw-ob-callout-icon" />
      <span class="bw-ob-callout-text">${t('Animation effects are off in Windows, so animations and sounds stay silent.')}</span>
    </div>`}
    <div class="bw-ob-actions">
      <${Button} variant="primary" expands=${true} data-action="done" data-marker="done"
        onClick=${() => flow.finish('none')}>${t('Done')}</${Button}>
    </div>`;
}

function PausedCard({ flow }) {
  return html`<div class="bw-ob-paused" data-paused-card onClick=${() => flow.resume()}>
    <${AppLogo} size=${24} />
    <span class="bw-ob-paused-text">
      <${FitText} class="bw-ob-paused-title">${t('Setup paused')}</${FitText}>
      <span class="bw-ob-paused-progress">${progressText(flow)}</span>
    </span>
    <${Button} variant="primary" size="small" data-action="resume"
      onClick=${(e) => { e.stopPropagation(); flow.resume(); }}>${t('Continue')}</${Button}>
    <button type="button" class="bw-ob-paused-close" data-action="later" aria-label=${t('Set Up Later')}
      title=${t('Hides the guide. You can finish setting up from the tray icon later.')}
      onClick=${(e) => { e.stopPropagation(); flow.later(); }}>
      <${Icon} name="xmark" size=${11} weight="semibold" />
    </button>
  </div>`;
}

// The card; `presented` numbers its presentations, `maxCardHeight` is the work area's height - 24.
export function OnboardingCard({ flow, state, hooks, maxCardHeight, presented, still, closeSide }) {
  if (flow.paused) return html`<${PausedCard} flow=${flow} />`;
  const presentKey = `${presented}-${flow.step}-${flow.consented}`;
  let body;
  if (flow.step === 1) body = html`<${StepOne} flow=${flow} hooks=${hooks} presentKey=${presentKey} still=${still}
    closeSide=${closeSide} />`;
  else if (flow.step === 2) {
    body = html`<${StepTwo} flow=${flow} hooks=${hooks} state=${state} presentKey=${presentKey} still=${still}
      maxListHeight=${maxCardHeight + 24} />`;
  } else if (!flow.consented) {
    body = html`<${ConsentStep} flow=${flow} hooks=${hooks} presentKey=${presentKey} still=${still} />`;
  } else body = html`<${DoneStep} flow=${flow} presentKey=${presentKey} still=${still} />`;
  return html`<div class="bw-ob-card-body" style=${{ maxHeight: `${maxCardHeight}px` }}>
    <div class="bw-ob-card-head">
      <${BrandMark} size="compact" trigger=${presented} delay=${90} still=${still} />
      ${flow.isReplay && html`<button type="button" class="bw-ob-exit" data-action="exit-guide"
        aria-label=${t('Exit Guide')} title=${t('Exit Guide')} onClick=${() => flow.later()}>
        <${Icon} name="xmark" size=${11} weight="semibold" /></button>`}
    </div>
    <${Progress} flow=${flow} />
    <div class="bw-ob-step" data-step=${flow.step} data-consented=${flow.consented ? 'true' : 'false'}>${body}</div>
  </div>`;
}
