// The close history window: the history view with its sidebar, and the diagnostics sheet. The
// selection and the sheet come from the window's parameters, at opening or later.
import { html, useState, useEffect, useRef } from '../../core/lib.js';
import { on } from '../../core/bridge.js';
import { host, windowParams, useWindowTitle } from '../../core/host.js';
import { useAppState } from '../../core/store.js';
import { styleSheet } from '../../core/style.js';
import { t } from '../../core/i18n.js';
import { WindowHeader } from '../../components/window-header.js';
import { TooltipOverlay } from '../../panel/tooltip.js';
import { HistoryView, parseSelection } from './history-view.js';
import { DiagnosticSheet } from './history-forms.js';

styleSheet(new URL('../../components/framed-window.css', import.meta.url));

const selectionOf = (params) => {
  const s = params.selection;
  return parseSelection(s).kind === 'all' ? 'all' : s;
};

export default function HistoryWindow() {
  const state = useAppState();
  const [selection, setSelection] = useState(() => selectionOf(windowParams));
  const [diagnostics, setDiagnostics] = useState(windowParams.diagnostics === '1');

  useWindowTitle('history');

  useEffect(() => on('window_params', (m) => {
    const params = Object.fromEntries(new URLSearchParams(typeof m.query === 'string' ? m.query : '').entries());
    if (params.selection !== undefined) setSelection(selectionOf(params));
    if (params.diagnostics === '1') setDiagnostics(true);
  }), []);

  // Registered once, after the view's own handlers: the view and the dialogs take Escape first.
  const open = useRef(false);
  open.current = diagnostics;
  useEffect(() => {
    const onKey = (e) => {
      if (e.ctrlKey && !e.altKey && !e.metaKey && e.key.toLowerCase() === 'w') {
        e.preventDefault();
        host.close();
      } else if (e.key === 'Escape' && !e.defaultPrevented && !open.current && !document.querySelector('[data-menu], [data-modal]')) {
        e.preventDefault();
        host.close();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return html`<div class="bw-framed hv-window">
    <div class="bw-framed-fixed">
      <${WindowHeader} symbol="clock.arrow.circlepath" title=${t('Close History')} resizable=${true} />
    </div>
    <${HistoryView} state=${state} mode="standalone" selection=${selection} onSelect=${setSelection}
      onDiagnose=${() => setDiagnostics(true)} />
    ${diagnostics && html`<${DiagnosticSheet} state=${state} onClose=${() => setDiagnostics(false)} />`}
    <${TooltipOverlay} />
  </div>`;
}
