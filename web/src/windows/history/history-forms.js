// The close history's dialogs: the skip rule form, the app effect form, the clear confirmation and
// the window diagnostics sheet, in the dialog frame they share.
import { html, cx, useRef, useState, useEffect, useLayoutEffect, useMemo } from '../../core/lib.js';
import { styleSheet } from '../../core/style.js';
import { send } from '../../core/bridge.js';
import { t, tk } from '../../core/i18n.js';
import { Icon } from '../../core/icons.js';
import { VariantIcon } from '../../core/variant-icons.js';
import { Button } from '../../components/buttons.js';
import { SegmentedControl } from '../../components/segmented.js';
import { effectSymbol, effectSpec, effectTitle, isMultiStyle } from '../../panel/model.js';
import { typedProgramName, PROGRAM_NAME_MAX_BYTES } from '../../panel/general-logic.js';
import {
  useDiagnostics, displayName, quickPickTokens, ruleDraftValid, ruleFromDraft, rulePreview, diagnosticVerdict,
  timeWithSeconds, windowSize,
} from './history-data.js';

styleSheet(new URL('./history.css', import.meta.url));

export { newRuleDraft, ruleDraftFromRecord, ruleDraftFromRule } from './history-data.js';

const FOCUSABLE = 'input:not([disabled]), select:not([disabled]), textarea:not([disabled]), button:not([disabled]), [tabindex="0"]';
const TEXT_FIELDS = 'input:not([type]):not([disabled]), input[type="text"]:not([disabled]), textarea:not([disabled])';

// The frame of every dialog: a scrim, a card near the top, Escape to cancel, Enter for the main
// button, Tab kept inside, the focus first on a text field (else the first control) and given back
// to the opener on close.
export function Modal({ width, label, onCancel, onConfirm, canConfirm = true, children, class: className }) {
  const card = useRef(null);
  const keys = useRef(null);
  keys.current = { onCancel, onConfirm, canConfirm };
  useLayoutEffect(() => {
    const opener = document.activeElement;
    const el = card.current;
    (el.querySelector(TEXT_FIELDS) ?? el.querySelector(FOCUSABLE))?.focus();
    return () => {
      if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
    };
  }, []);
  useEffect(() => {
    const onKey = (e) => {
      const k = keys.current;
      const inside = card.current?.contains(e.target);
      if (e.key === 'Escape') {
        if (e.defaultPrevented) return;
        e.preventDefault();
        e.stopPropagation();
        k.onCancel?.();
      } else if (e.key === 'Tab') {
        const items = [...card.current.querySelectorAll(FOCUSABLE)].filter((x) => x.offsetParent !== null);
        if (items.length === 0) return;
        const i = items.indexOf(document.activeElement);
        const next = e.shiftKey ? (i <= 0 ? items.length - 1 : i - 1) : (i < 0 || i === items.length - 1 ? 0 : i + 1);
        e.preventDefault();
        items[next].focus();
      } else if (e.key === 'Enter' && !e.isComposing) {
        const target = e.target instanceof Element ? e.target : null;
        if (inside && target?.closest('textarea, button, select')) return;
        e.preventDefault();
        if (k.onConfirm && k.canConfirm) k.onConfirm();
      } else if (!inside) {
        e.preventDefault();
      } else {
        return;
      }
      e.stopPropagation();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
  // Keys typed in the card stay in the card: page shortcuts must not act behind the dialog.
  return html`<div class="hv-modal-scrim" data-modal>
    <div ref=${card} class=${cx('hv-modal', className)} role="dialog" aria-modal="true" aria-label=${label}
      style=${{ width: `${width}px` }} onKeyDown=${(e) => e.stopPropagation()}>${children}</div>
  </div>`;
}

const ModalTitle = ({ symbol, children }) => html`<div class="hv-modal-title">
  ${symbol && html`<span class="hv-modal-symbol"><${Icon} name=${symbol} size=${14} weight="semibold" /></span>`}
  <h2>${children}</h2></div>`;

function Check({ checked, onChange, children, label }) {
  return html`<label class="hv-check">
    <input type="checkbox" checked=${checked} aria-label=${label} onChange=${(e) => onChange(e.currentTarget.checked)} />
    <span>${children}</span>
  </label>`;
}

const digits = (text) => text.replace(/\D/g, '').slice(0, 5);

// The app a new rule is for: picked from the apps known, or typed when none is known yet.
function AppField({ draft, choices, onChange }) {
  const nameOf = (exe) => choices.find((c) => c.exe === exe)?.name ?? displayName(exe);
  const field = () => {
    if (!draft.canChangeApp) return html`<span class="hv-form-app" title=${draft.exe}>${nameOf(draft.exe)}</span>`;
    if (choices.length === 0) {
      return html`<input type="text" class="hv-input hv-program-name" maxLength=${PROGRAM_NAME_MAX_BYTES}
        placeholder=${t('Program name, like zoom')} aria-label=${t('Program name')} spellcheck="false" autocomplete="off"
        onInput=${(e) => onChange(typedProgramName(e.currentTarget.value))} />`;
    }
    return html`<select class="hv-select" value=${draft.exe ?? ''} aria-label=${t('App')}
      onChange=${(e) => onChange(e.currentTarget.value)}>
      ${choices.map((c) => html`<option key=${c.exe} value=${c.exe}>${c.name}</option>`)}
    </select>`;
  };
  return html`<div class="hv-form-row">
    <span class="hv-form-label">${t('App')}</span>
    ${field()}
  </div>`;
}

function LimitField({ on, value, label, onToggle, onValue }) {
  return html`<div class="hv-limit">
    <${Check} checked=${on} onChange=${onToggle}>${label}</${Check}>
    <input class="hv-input hv-number" inputmode="numeric" value=${value} disabled=${!on} aria-label=${label}
      onInput=${(e) => {
        const clean = digits(e.currentTarget.value);
        e.currentTarget.value = clean;
        onValue(clean);
      }} />
    <span class="hv-unit">${t('px')}</span>
  </div>`;
}

export function RuleForm({ initial, choices = [], records = [], onCancel, onConfirm }) {
  const [draft, setDraft] = useState(initial);
  const set = (patch) => setDraft((d) => ({ ...d, ...patch }));
  const editing = Boolean(initial.id);
  const valid = ruleDraftValid(draft);
  const preview = useMemo(() => (valid ? rulePreview(draft, records) : null), [draft, records, valid]);
  const tokens = draft.titleMode === 'contains' ? quickPickTokens(draft.sourceTitle) : [];
  const confirm = () => valid && onConfirm(ruleFromDraft(draft), editing);
  return html`<${Modal} width=${456} label=${editing ? t('Edit Skip Rule') : t('New Skip Rule')} onCancel=${onCancel}
    onConfirm=${confirm} canConfirm=${valid} class="hv-rule-form">
    <${ModalTitle} symbol="line.3.horizontal.decrease.circle">${editing ? t('Edit Skip Rule') : t('New Skip Rule')}</${ModalTitle}>
    <${AppField} draft=${draft} choices=${choices} onChange=${(exe) => set({ exe })} />
    <p class="hv-form-note">${t('Skips windows matching all ticked conditions.')}</p>
    <div class="hv-form-group">
      <div class="hv-form-row">
        <${Check} checked=${draft.titleOn} onChange=${(on) => set({ titleOn: on })}>${t('Title condition')}</${Check}>
        <span class=${cx('hv-form-segments', !draft.titleOn && 'hv-dim')}>
          <${SegmentedControl} label=${t('Title condition')} value=${draft.titleMode}
            options=${[{ value: 'contains', label: t('Contains') }, { value: 'isEmpty', label: t('Untitled Window') }]}
            onChange=${(mode) => set({ titleMode: mode, titleOn: true })} />
        </span>
      </div>
      ${draft.titleMode === 'contains'
        ? html`<input class="hv-input hv-keyword" value=${draft.keyword} disabled=${!draft.titleOn}
            placeholder=${t('Keyword (case-insensitive)…')} aria-label=${t('Keyword (case-insensitive)…')}
            onInput=${(e) => set({ keyword: e.currentTarget.value })} />
          ${tokens.length > 0 && draft.titleOn && html`<div class="hv-quick">
            <span class="hv-form-label">${t('Quick pick:')}</span>
            ${tokens.map((token) => html`<button type="button" key=${token} class=${cx('hv-token', draft.keyword === token && 'hv-token-on')}
              onClick=${() => set({ keyword: token })}>${token}</button>`)}
          </div>`}
          ${draft.fromDisk && html`<p class="hv-form-hint">${t('Titles from earlier sessions aren’t saved. You can still type a keyword manually.')}</p>`}`
        : html`<p class="hv-form-hint">${t('Matches windows with no title, such as image viewers, popups, or floating panels.')}</p>`}
    </div>
    <div class="hv-form-group hv-limits">
      <${LimitField} on=${draft.widthOn} value=${draft.width} label=${t('Width up to')}
        onToggle=${(on) => set({ widthOn: on })} onValue=${(width) => set({ width })} />
      <${LimitField} on=${draft.heightOn} value=${draft.height} label=${t('Height up to')}
        onToggle=${(on) => set({ heightOn: on })} onValue=${(height) => set({ height })} />
    </div>
    <p class=${cx('hv-form-preview', !valid && 'hv-form-invalid')} data-rule-preview>
      ${preview
        ? html`${t('Matches %lld of %@', preview.matched, t('%lld recent records', preview.total))}${preview.fromDisk > 0
          && ` ${t('(%lld earlier records without titles excluded)', preview.fromDisk)}`}`
        : t('Tick at least one valid condition. To exclude the entire app, use its switch in the sidebar.')}
    </p>
    <div class="hv-modal-buttons">
      <${Button} onClick=${onCancel}>${t('Cancel')}</${Button}>
      <${Button} variant="primary" disabled=${!valid} data-action="confirm" onClick=${confirm}>
        ${editing ? t('Save Changes') : t('Add Rule')}</${Button}>
    </div>
  </${Modal}>`;
}

export function AppEffectForm({ state, initial, choices = [], onPreview, onCancel, onConfirm }) {
  const [draft, setDraft] = useState(initial);
  const editing = Boolean(initial.id);
  const spec = effectSpec(state, draft.effect);
  const multi = isMultiStyle(spec);
  const catalog = Array.isArray(state?.catalog) ? state.catalog : [];
  const valid = Boolean(draft.exe && spec);
  const chooseEffect = (effect) => {
    const next = effectSpec(state, effect);
    setDraft((d) => ({ ...d, effect, style: isMultiStyle(next) ? next.styles[0].id : '' }));
  };
  const confirm = () => valid && onConfirm(draft);
  return html`<${Modal} width=${420} label=${editing ? t('Edit App Effect') : t('Bind App Effect')} onCancel=${onCancel}
    onConfirm=${confirm} canConfirm=${valid} class="hv-effect-form">
    <${ModalTitle} symbol="sparkles">${editing ? t('Edit App Effect') : t('Bind App Effect')}</${ModalTitle}>
    <${AppField} draft=${draft} choices=${choices} onChange=${(exe) => setDraft((d) => ({ ...d, exe }))} />
    <p class="hv-form-note">${t('Overrides your global effect or Random Shuffle whenever this app closes a window.')}</p>
    <div class="hv-form-row">
      <span class="hv-form-label">${t('Effect')}</span>
      <span class="hv-select-icon"><${VariantIcon} effect=${draft.effect} style=${multi ? draft.style : ''} size=${15}
        fallback=${effectSymbol(draft.effect)} /></span>
      <select class="hv-select" value=${draft.effect} aria-label=${t('Effect')} onChange=${(e) => chooseEffect(e.currentTarget.value)}>
        ${catalog.map((c) => html`<option key=${c.id} value=${c.id}>${effectTitle(state, c.id)}</option>`)}
      </select>
    </div>
    ${multi && html`<div class="hv-form-row">
      <span class="hv-form-label">${t('Style')}</span>
      <select class="hv-select" value=${draft.style} aria-label=${t('Style')}
        onChange=${(e) => setDraft((d) => ({ ...d, style: e.currentTarget.value }))}>
        ${spec.styles.map((st) => html`<option key=${st.id} value=${st.id}>${tk(st.title_key)}</option>`)}
      </select>
    </div>`}
    <div class="hv-modal-buttons">
      <${Button} class="hv-modal-lead" onClick=${() => onPreview(draft.effect, multi ? draft.style : '')}>
        <${Icon} name="play.fill" size=${9} weight="semibold" />${t('Preview')}</${Button}>
      <${Button} onClick=${onCancel}>${t('Cancel')}</${Button}>
      <${Button} variant="primary" disabled=${!valid} data-action="confirm" onClick=${confirm}>
        ${editing ? t('Save Changes') : t('Bind Effect')}</${Button}>
    </div>
  </${Modal}>`;
}

export function ClearConfirm({ onCancel, onConfirm }) {
  return html`<${Modal} width=${300} label=${t('Clear all close history?')} onCancel=${onCancel} onConfirm=${onConfirm}
    class="hv-clear-confirm">
    <h2 class="hv-clear-title">${t('Clear all close history?')}</h2>
    <p class="hv-form-note">${t('This can’t be undone.')}</p>
    <div class="hv-clear-buttons">
      <${Button} variant="destructive" expands=${true} class="hv-danger" data-action="confirm" onClick=${onConfirm}>
        ${t('Clear History')}</${Button}>
      <${Button} expands=${true} onClick=${onCancel}>${t('Cancel')}</${Button}>
    </div>
  </${Modal}>`;
}

const COPIED_MS = 1800;

// What the window did, as the watcher saw it.
const SOURCES = {
  object_destroy: () => t('Window destroyed'),
  object_hide: () => t('Window hidden'),
};

function DiagnosticEvent({ event, state }) {
  const verdict = diagnosticVerdict(event, state);
  return html`<li class="hv-diag-event">
    <div class="hv-diag-head">
      <span class="hv-diag-app">${event.app_name || '—'}</span>
      ${event.exe && html`<span class="hv-diag-exe">${event.exe}</span>`}
      <span class="hv-diag-time">${Number.isFinite(event.at) ? timeWithSeconds(event.at) : ''}</span>
    </div>
    <div class=${cx('hv-diag-verdict', `hv-diag-${verdict.tone}`)}>${verdict.text}</div>
    <div class="hv-diag-tags">
      <span class="hv-tag">${windowSize(event.width ?? 0, event.height ?? 0)}</span>
      <span class="hv-tag">${event.class_name || '—'}</span>
      <span class="hv-tag">${t('layer %lld', event.layer ?? 0)}</span>
      ${event.source && html`<span class="hv-tag">${SOURCES[event.source]?.() ?? event.source}</span>`}
    </div>
  </li>`;
}

// Every way out stops the capture, so none outlives the sheet.
export function DiagnosticSheet({ state, onClose, embedded = false }) {
  const d = useDiagnostics();
  const [copied, setCopied] = useState(false);
  const timer = useRef(0);
  useEffect(() => () => {
    clearTimeout(timer.current);
    send('stop_diagnostic');
  }, []);
  const close = () => onClose();
  const copy = () => {
    send('diagnostic_copy');
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  const toFeedback = () => {
    send('diagnostic_to_feedback', { embedded });
    onClose();
  };
  const events = d.events;
  return html`<${Modal} width=${500} label=${t('Why didn’t this window play?')} onCancel=${close} class="hv-diag-sheet">
    <div class="hv-diag-title">
      <${ModalTitle} symbol="stethoscope">${t('Why didn’t this window play?')}</${ModalTitle}>
      ${d.capturing && html`<span class="hv-listening" data-listening>
        <span class="hv-listening-dot"></span>${t('Listening · %llds', d.seconds_remaining)}</span>`}
    </div>
    <p class="hv-form-note">${t('Start a 15-second capture, then close the window you want to check. Only technical window attributes are captured—no titles, screenshots or device IDs.')}</p>
    <div class="hv-diag-actions">
      ${d.capturing
        ? html`<${Button} data-action="stop" onClick=${() => send('stop_diagnostic')}>
            <${Icon} name="pause.fill" size=${9} weight="semibold" />${t('Stop Capture')}</${Button}>`
        : html`<${Button} variant="primary" data-action="start" onClick=${() => send('start_diagnostic')}>
            <${Icon} name="play.fill" size=${9} weight="semibold" />${t('Start 15s Capture')}</${Button}>`}
      ${events.length > 0 && html`<${Button} data-action="copy" onClick=${copy}>
          <${Icon} name=${copied ? 'checkmark' : 'doc.on.doc'} size=${10} weight="semibold" />${copied ? t('Copied') : t('Copy Summary')}</${Button}>
        <${Button} data-action="feedback" onClick=${toFeedback}>
          <${Icon} name="bubble.left" size=${10} weight="semibold" />${t('Send in Feedback')}</${Button}>`}
    </div>
    <div class="hv-diag-list">
      ${events.length === 0
        ? html`<p class="hv-diag-empty">${d.capturing ? t('Close any window now to inspect it') : t('No window events captured yet')}</p>`
        : html`<ul>${events.map((e, i) => html`<${DiagnosticEvent} key=${e.id ?? i} event=${e} state=${state} />`)}</ul>`}
    </div>
    <div class="hv-modal-buttons">
      <${Button} variant="primary" data-action="done" onClick=${close}>${t('Done')}</${Button}>
    </div>
  </${Modal}>`;
}
