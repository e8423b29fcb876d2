// The feedback window: the form in a framed window that grows with it. A diagnostics report
// arrives as the "prefill" parameter when the window opens, or as "feedback_prefill" later.
import { html, useState, useEffect, useRef, useCallback } from '../../core/lib.js';
import { on } from '../../core/bridge.js';
import { host, windowParams, useEscToClose, useWindowTitle } from '../../core/host.js';
import { useFitHeight, availableHeight } from '../../components/framed-window.js';
import { t } from '../../core/i18n.js';
import { WindowHeader } from '../../components/window-header.js';
import { TooltipOverlay } from '../../panel/tooltip.js';
import { FeedbackView, newDraft, prefilledDraft } from './feedback-view.js';

const MIN_HEIGHT = 240;
const SCREEN_MARGIN = 40;

const initialDraft = () => (windowParams.prefill !== undefined ? prefilledDraft(windowParams.prefill) : newDraft());

export default function FeedbackWindow() {
  const [draft, replaceDraft] = useState(initialDraft);
  const setDraft = useCallback((patch) => replaceDraft((d) => ({ ...d, ...(typeof patch === 'function' ? patch(d) : patch) })), []);
  useEffect(() => on('feedback_prefill', (m) => replaceDraft(prefilledDraft(m.summary))), []);

  const close = () => host.close();
  useEscToClose();

  useWindowTitle('feedback');

  const header = useRef(null);
  const body = useRef(null);
  const footer = useRef(null);
  // Set up after every render: the footer's buttons change after sending.
  const scrolling = useFitHeight({ header, content: body, footer },
    () => ({ min: MIN_HEIGHT, max: availableHeight() - SCREEN_MARGIN }), undefined);

  return html`<div class="bw-framed bw-fb-window">
    <div ref=${header} class="bw-framed-fixed">
      <${WindowHeader} symbol="bubble.left" title=${t('Send Feedback')} />
    </div>
    <${FeedbackView} draft=${draft} setDraft=${setDraft} onClose=${close} bodyRef=${body} footerRef=${footer}
      scrolling=${scrolling} />
    <${TooltipOverlay} />
  </div>`;
}
