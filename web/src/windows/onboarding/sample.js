// The sample window the guide asks the user to close: a card with the stage hairline, a title bar
// with the three caption buttons (their glyphs drawn as paths: the system's caption font is not
// there), and a body with the hero word mark, the tagline and three tags.
import { html, cx, useState, useEffect, useRef } from '../../core/lib.js';
import { t } from '../../core/i18n.js';
import { BrandMark } from './brand-mark.js';

const GLYPHS = {
  minimize: 'M0 5.5h10',
  maximize: 'M0.5 0.5h9v9h-9z',
  close: 'M0.5 0.5l9 9M9.5 0.5l-9 9',
};

function Caption({ kind, label, onClick, disabled }) {
  return html`<button type="button" class=${cx('bw-ob-caption', `bw-ob-caption-${kind}`)} aria-label=${label}
    title=${label} data-caption=${kind} tabindex=${kind === 'close' ? '0' : '-1'} disabled=${disabled}
    onClick=${onClick}>
    <svg width="10" height="10" viewBox="0 0 10 10" fill="none" stroke="currentColor" stroke-width="1"
      aria-hidden="true"><path d=${GLYPHS[kind]} /></svg>
  </button>`;
}

// `visible`: on the stage now; `leaving`: the guide is going away. The first showing rises 18 px
// over 420 ms after 60 ms, later ones 12 px over 320 ms after 16 ms; hiding is at once.
export function SampleWindow({ rect, closeSide = 'right', visible, leaving, still, onClose, canClose }) {
  const [shows, setShows] = useState(0);
  const wasVisible = useRef(false);
  useEffect(() => {
    if (visible && !wasVisible.current) setShows((n) => n + 1);
    wasVisible.current = visible;
  }, [visible]);
  const first = shows <= 1;
  const motion = {
    '--bw-ob-rise': `${first ? 18 : 12}px`,
    '--bw-ob-rise-delay': `${first ? 60 : 16}ms`,
    '--bw-ob-rise-ms': `${first ? 420 : 320}ms`,
  };
  return html`<div class=${cx('bw-ob-sample', !visible && 'bw-ob-sample-hidden', leaving && 'bw-ob-sample-leaving',
    still && 'bw-ob-static')} key=${`sample-${shows}`} data-sample role="group" aria-label=${t('Brindlewick Sample Window')}
    style=${{ left: `${rect.x}px`, top: `${rect.y}px`, width: `${rect.w}px`, height: `${rect.h}px`, ...motion }}>
    <div class="bw-ob-sample-hairline"></div>
    <div class="bw-ob-sample-titlebar" dir=${closeSide === 'left' ? 'rtl' : 'ltr'}>
      <span class="bw-ob-sample-title" dir="auto">${t('Sample Window')}</span>
      <span class="bw-ob-sample-captions">
        <${Caption} kind="minimize" label=${t('Minimize Window')} disabled=${true} />
        <${Caption} kind="maximize" label=${t('Maximize')} disabled=${true} />
        <${Caption} kind="close" label=${t('Close the sample window and play the effect')} disabled=${!canClose}
          onClick=${onClose} />
      </span>
    </div>
    <div class="bw-ob-sample-line"></div>
    <div class="bw-ob-sample-body">
      <div class="bw-ob-sample-content">
        <${BrandMark} size="hero" trigger=${first && visible ? 1 : 0} delay=${140} still=${still || !first} />
        <p class="bw-ob-sample-tagline">${t('Every window deserves a brindlewick.')}</p>
        <div class="bw-ob-sample-tags">
          <span class="bw-ob-sample-tag">${t('Finish a letter')}</span>
          <span class="bw-ob-sample-tag">${t('Wrap up a task')}</span>
          <span class="bw-ob-sample-tag">${t('Close a window')}</span>
        </div>
      </div>
    </div>
  </div>`;
}
