// The privacy notice window. Until the notice is accepted it is the review: agree and start, or
// quit. Afterwards it opens read-only, with what each permission is doing now.
import { html, cx, useState, useEffect, useRef } from '../../core/lib.js';
import { useFitHeight, availableHeight } from '../../components/framed-window.js';
import { send } from '../../core/bridge.js';
import { host, windowParams, useWindowTitle } from '../../core/host.js';
import { getState, useAppState } from '../../core/store.js';
import { t } from '../../core/i18n.js';
import { Button } from '../../components/buttons.js';
import { WindowHeader } from '../../components/window-header.js';
import { TooltipOverlay } from '../../panel/tooltip.js';
import { launchAtLoginState } from '../../panel/model.js';
import { PrivacyView, NetworkToggle, PRIVACY_ROW_IDS, toggled } from './privacy-view.js';

const REVIEW_MAX_HEIGHT = 640;
const SCREEN_MARGIN = 40;

export function hasConsent(state) {
  const accepted = state?.settings?.privacy_notice_version;
  const required = state?.required_privacy_version;
  return (typeof accepted === 'number' ? accepted : 0) >= (typeof required === 'number' ? required : 0);
}

// Fixed at mount: the host destroys the review window right after the acceptance, so the page
// never has to turn into the read-only form in place.
function initialMode(state) {
  if (windowParams.mode !== undefined) return windowParams.mode === 'review' ? 'review' : 'readonly';
  return hasConsent(state) ? 'readonly' : 'review';
}

export default function PrivacyWindow() {
  const state = useAppState();
  const [mode] = useState(() => initialMode(getState()));
  const review = mode === 'review';
  const [expanded, setExpanded] = useState(() => new Set(review ? PRIVACY_ROW_IDS : []));
  const onToggle = (id) => setExpanded((s) => toggled(s, id));

  // One acceptance per window: a second click or key press while the host is closing it would
  // start the waiting services twice.
  const agreed = useRef(false);
  const agree = () => {
    if (agreed.current) return;
    agreed.current = true;
    send('privacy_agree');
  };
  const quit = () => host.quit();
  const close = () => host.close();

  useWindowTitle(review ? 'welcome' : 'privacy');

  const keyActions = useRef(null);
  keyActions.current = { agree, quit, close };
  useEffect(() => {
    const onKey = (e) => {
      if (e.defaultPrevented || e.isComposing) return;
      const act = keyActions.current;
      if (e.key === 'Escape') {
        e.preventDefault();
        if (review) act.quit();
        else act.close();
      } else if (e.key === 'Enter') {
        // A focused button answers Enter itself.
        if (e.target instanceof Element && e.target.closest('button')) return;
        if (e.repeat) return;
        e.preventDefault();
        if (review) act.agree();
        else act.close();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [review]);

  const header = useRef(null);
  const content = useRef(null);
  const footer = useRef(null);
  // The review is capped lower, so the buttons stay in reach on a tall screen.
  const scrolling = useFitHeight({ header, content, footer }, () => {
    const available = availableHeight() - SCREEN_MARGIN;
    return { max: review ? Math.min(REVIEW_MAX_HEIGHT, available) : available };
  }, [review]);

  const settings = state?.settings ?? {};
  return html`<div class=${cx('bw-framed', 'bw-privacy-window', review ? 'bw-privacy-review' : 'bw-privacy-readonly')}
    data-mode=${mode}>
    <div ref=${header} class="bw-framed-fixed">
      <${WindowHeader} symbol="lock.shield" title=${t(review ? 'Welcome to Brindlewick' : 'Permissions & Privacy')} />
    </div>
    <div class="bw-framed-scroll" data-scrolling=${scrolling ? 'true' : 'false'}>
      <div ref=${content} class="bw-privacy-content">
        <${PrivacyView} expanded=${expanded} onToggle=${onToggle} readOnly=${!review} settings=${settings}
          login=${launchAtLoginState(state)}>
          ${review && html`<p class="bw-privacy-review-hint">${t('Review this anytime from the tray icon → Permissions & Privacy.')}</p>`}
        </${PrivacyView}>
      </div>
    </div>
    <div class="bw-framed-line"></div>
    <footer ref=${footer} class="bw-framed-fixed bw-privacy-footer">
      <${NetworkToggle} open=${expanded.has('network')} onToggle=${onToggle} />
      <div class="bw-privacy-actions">
        ${review
          ? html`<${Button} variant="secondary" onClick=${quit} data-action="quit">${t('Quit')}</${Button}>
              <${Button} variant="primary" onClick=${agree} data-action="agree">${t('Agree and Start')}</${Button}>`
          : html`<${Button} variant="primary" onClick=${close} data-action="done">${t('Done')}</${Button}>`}
      </div>
    </footer>
    <${TooltipOverlay} />
  </div>`;
}
