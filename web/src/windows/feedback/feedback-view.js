// The feedback form: a short message sent through the host, or an e-mail composed for the support
// address. The feedback window frames it; the settings page shows it inline and keeps its draft.
import { html, cx, useState, useEffect, useRef, useLayoutEffect } from '../../core/lib.js';
import { styleSheet } from '../../core/style.js';
import { send, on } from '../../core/bridge.js';
import { host, copyText } from '../../core/host.js';
import { createStore } from '../../core/store.js';
import { t, tk, formatNumber } from '../../core/i18n.js';
import { Icon } from '../../core/icons.js';
import { Button } from '../../components/buttons.js';

styleSheet(new URL('./feedback.css', import.meta.url));

// In UTF-16 units, as the host caps them too.
export const MAX_LENGTH = 1000;
export const EMAIL_MAX_LENGTH = 254;
const COPIED_MS = 1800;

export const CATEGORIES = Object.freeze([
  { id: 'bug', label: 'Bug', placeholder: 'Describe what happened, e.g. which app’s window didn’t play as expected…' },
  { id: 'idea', label: 'Effect Idea', placeholder: 'Describe the exit animation or sound you’d love to see next…' },
  { id: 'other', label: 'Other', placeholder: 'Share your thoughts or suggestions with the developer…' },
]);

export const TABS = Object.freeze([
  { id: 'direct', symbol: 'paperplane', label: 'Quick Send' },
  { id: 'channels', symbol: 'envelope', label: 'Email Support' },
]);

const categoryOf = (id) => CATEGORIES.find((c) => c.id === id) ?? CATEGORIES[0];

export const newDraft = () => ({ tab: 'direct', category: 'bug', message: '', outcome: 'idle', failure: '' });

// A cut never leaves half of a surrogate pair behind, which the host would have to replace.
export function cutToLimit(text, limit = MAX_LENGTH) {
  if (text.length <= limit) return text;
  const end = /[\uD800-\uDBFF]/.test(text[limit - 1]) ? limit - 1 : limit;
  return text.slice(0, end);
}

// A diagnostics report handed to the form.
export const prefilledDraft = (summary) => ({ ...newDraft(), message: cutToLimit(typeof summary === 'string' ? summary : '') });

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function emailAcceptable(email) {
  const trimmed = email.trim();
  return trimmed === '' || (trimmed.length <= EMAIL_MAX_LENGTH && EMAIL.test(trimmed));
}

export function canSend(draft, email) {
  return draft.outcome !== 'sending' && draft.message.trim() !== '' && draft.message.length <= MAX_LENGTH
    && emailAcceptable(email);
}

// The draft after the host's answer. The failure is kept as its English text and shown in the
// language of the moment, so a language chosen meanwhile reaches it too.
export function resultPatch(outcome) {
  if (outcome === 'ok') return { outcome: 'sent', failure: '' };
  const failures = {
    rate_limited: 'Too many attempts. Wait a minute and try again.',
    consent_required: 'Accept the privacy notice to send feedback.',
    unavailable: 'This build sends no feedback.',
  };
  return {
    outcome: 'failed',
    failure: failures[outcome] ?? 'Couldn’t send right now. Check your connection or use Email Support.',
  };
}

// mailto: with the subject always and a body only when there is something to put in it.
export function mailtoLink({ address, categoryLabel, message, summary, includeEnvironment }) {
  const parts = [];
  if (message.trim() !== '') parts.push(message.trim());
  if (includeEnvironment && summary) parts.push(`---\n${summary}`);
  const encode = (text) => encodeURIComponent(text.replace(/\r\n|\r|\n/g, '\r\n'));
  let link = `mailto:${address}?subject=${encode(`Brindlewick · ${categoryLabel}`)}`;
  if (parts.length > 0) link += `&body=${encode(parts.join('\n\n'))}`;
  return link;
}

// One environment summary (and support address) for the whole page, filled by the host.
const environment = createStore({ summary: '', supportEmail: '', sends: true });
on('feedback_env', (m) => {
  environment.set({
    sends: m.sends !== false,
    summary: typeof m.summary === 'string' ? m.summary : environment.get().summary,
    supportEmail: typeof m.support_email === 'string' ? m.support_email : environment.get().supportEmail,
  });
});

function useEnvironment() {
  const value = environment.use();
  useEffect(() => {
    if (environment.get().summary === '') send('feedback_hello');
  }, []);
  return value;
}

// `unavailable`: tabs shown greyed, which cannot be chosen (the e-mail tab of a build without a
// support address).
function TabBar({ tab, onTab, unavailable = [] }) {
  const track = useRef(null);
  const [thumb, setThumb] = useState(null);
  const placed = useRef(false);
  useLayoutEffect(() => {
    const measure = () => {
      const el = track.current?.querySelector('[aria-selected="true"]');
      if (!el) return;
      setThumb({ left: el.offsetLeft, width: el.offsetWidth, animate: placed.current });
      placed.current = true;
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(track.current);
    return () => observer.disconnect();
  }, [tab]);
  return html`<div class="bw-fb-tabbar">
    <div ref=${track} class="bw-fb-tabs" role="tablist">
      ${thumb && html`<span class=${cx('bw-fb-tab-thumb', thumb.animate && 'bw-fb-tab-thumb-animate')}
        style=${{ transform: `translateX(${thumb.left - 3}px)`, width: `${thumb.width}px` }}></span>`}
      ${TABS.map((c) => html`<button type="button" key=${c.id} role="tab" data-tab=${c.id}
        aria-selected=${tab === c.id ? 'true' : 'false'} class=${cx('bw-fb-tab', tab === c.id && 'bw-fb-tab-selected')}
        disabled=${unavailable.includes(c.id)}
        onClick=${() => onTab(c.id)}><${Icon} name=${c.symbol} size=${12} weight="medium" />${tk(c.label)}</button>`)}
    </div>
  </div>`;
}

function Categories({ value, onChange }) {
  return html`<div class="bw-fb-categories" role="radiogroup" aria-label=${t('Category')}>
    ${CATEGORIES.map((c) => html`<button type="button" key=${c.id} role="radio" data-category=${c.id}
      aria-checked=${value === c.id ? 'true' : 'false'} class=${cx('bw-fb-category', value === c.id && 'bw-fb-category-on')}
      onClick=${() => onChange(c.id)}>${tk(c.label)}</button>`)}
  </div>`;
}

function DirectForm({ draft, setDraft, email, setEmail, includeEnv, setIncludeEnv, summary, submit }) {
  const category = categoryOf(draft.category);
  const onMessage = (e) => {
    const value = cutToLimit(e.currentTarget.value);
    if (value !== e.currentTarget.value) e.currentTarget.value = value;
    setDraft((d) => ({ message: value, ...(d.outcome === 'failed' ? { outcome: 'idle', failure: '' } : {}) }));
  };
  const onMessageKey = (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && !e.isComposing) {
      e.preventDefault();
      submit();
    }
  };
  const onEmailKey = (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      submit();
    }
  };
  const emailOk = emailAcceptable(email);
  return html`<div class="bw-fb-direct">
    <${Categories} value=${draft.category} onChange=${(id) => setDraft({ category: id })} />
    <div class="bw-fb-editor">
      <textarea class="bw-fb-message" value=${draft.message} placeholder=${tk(category.placeholder)}
        aria-label=${t('Message')} onInput=${onMessage} onKeyDown=${onMessageKey}></textarea>
      <span class="bw-fb-counter" dir="ltr" data-counter>${formatNumber(draft.message.length)} / ${formatNumber(MAX_LENGTH)}</span>
    </div>
    <label class=${cx('bw-fb-email', !emailOk && 'bw-fb-email-invalid')}>
      <${Icon} name="at" size=${13} weight="medium" />
      <input type="text" inputmode="email" autocomplete="email" spellcheck="false" value=${email}
        placeholder=${t('Reply email (optional)')} aria-invalid=${emailOk ? 'false' : 'true'}
        aria-describedby=${emailOk ? undefined : 'bw-fb-email-hint'}
        onInput=${(e) => setEmail(e.currentTarget.value)} onKeyDown=${onEmailKey} />
    </label>
    ${!emailOk && html`<p class="bw-fb-email-hint" id="bw-fb-email-hint" role="status" data-email-hint>
      ${t('Enter a whole e-mail address, like name@example.com, or leave the field empty.')}</p>`}
    <label class="bw-fb-env">
      <input type="checkbox" checked=${includeEnv} onChange=${(e) => setIncludeEnv(e.currentTarget.checked)} />
      <span class="bw-fb-env-text">${t('Attach version & system summary')}</span>
      <span class="bw-fb-env-note">${t('No screenshots or IDs')}</span>
    </label>
    ${includeEnv && summary && html`<p class="bw-fb-summary" dir="ltr" data-summary>${summary}</p>`}
    ${draft.category === 'bug' && html`<button type="button" class="bw-fb-diagnostics" data-action="diagnostics"
      onClick=${() => send('feedback_open_diagnostics')}>
      <${Icon} name="stethoscope" size=${13} weight="medium" />${t('Window didn’t animate? Run 15s Diagnostics')}</button>`}
    ${draft.outcome === 'failed' && html`<div class="bw-fb-failure" role="alert">
      <${Icon} name="exclamationmark.triangle" size=${13} weight="medium" />${tk(draft.failure)}</div>`}
  </div>`;
}

function ChannelRow({ symbol, title, detail, action, onAction, disabled, highlighted, name }) {
  return html`<div class=${cx('bw-fb-channel', highlighted && 'bw-fb-channel-highlighted')} data-channel=${name}>
    <span class="bw-fb-channel-icon"><${Icon} name=${symbol} size=${14} weight="medium" /></span>
    <span class="bw-fb-channel-text">
      <span class="bw-fb-channel-title">${title}</span>
      <span class="bw-fb-channel-detail" dir="ltr">${detail}</span>
    </span>
    <${Button} size="small" disabled=${disabled} onClick=${onAction}>${action}</${Button}>
  </div>`;
}

function Channels({ draft, includeEnv, summary, supportEmail }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef(0);
  useEffect(() => () => clearTimeout(timer.current), []);
  const compose = () => host.openUrl(mailtoLink({
    address: supportEmail, categoryLabel: tk(categoryOf(draft.category).label), message: draft.message, summary,
    includeEnvironment: includeEnv,
  }));
  const copy = async () => {
    if (!(await copyText(summary))) return;
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  return html`<div class="bw-fb-channels">
    <${ChannelRow} name="email" symbol="envelope" title=${t('Send Email to Support')} detail=${supportEmail}
      action=${t('Compose')} onAction=${compose} disabled=${!supportEmail} />
    <${ChannelRow} name="summary" symbol="doc.text" title=${t('Diagnostic Summary')} detail=${summary}
      action=${copied ? t('Copied') : t('Copy')} onAction=${copy} disabled=${!summary} highlighted=${copied} />
  </div>`;
}

function SentCard() {
  return html`<div class="bw-fb-sent" role="status">
    <span class="bw-fb-sent-icon"><${Icon} name="checkmark.seal.fill" size=${22} weight="medium" /></span>
    <span class="bw-fb-sent-title">${t('Feedback received—thank you!')}</span>
    <span class="bw-fb-sent-text">${t('Every bug report and effect idea is read directly by the developer.')}</span>
  </div>`;
}

// draft: the record above; setDraft takes a patch or a function of the draft that returns one.
// onClose: the standalone window's close (absent inline). bodyRef and footerRef let the window
// measure its parts.
export function FeedbackView({ draft, setDraft, embedded = false, onClose, bodyRef, footerRef, scrolling = false }) {
  const [email, setEmail] = useState('');
  const [includeEnv, setIncludeEnv] = useState(true);
  const { summary, supportEmail, sends } = useEnvironment();
  // Without a support address there is no e-mail to compose: the form stays on its own tab.
  const tab = supportEmail ? draft.tab : 'direct';

  useEffect(() => on('feedback_result', (m) => {
    setDraft((d) => (d.outcome === 'sending' ? resultPatch(m.outcome) : {}));
  }), [setDraft]);

  const sendable = canSend(draft, email);
  const submit = () => {
    if (tab !== 'direct' || !canSend(draft, email)) return;
    setDraft({ outcome: 'sending' });
    send('feedback_submit', {
      category: draft.category, message: draft.message.trim(), email: email.trim(), include_environment: includeEnv,
    });
  };

  const sent = draft.outcome === 'sent';
  const showFooter = !embedded || sent || tab === 'direct';
  return html`<div class=${cx('bw-fb-view', embedded && 'bw-fb-embedded')}>
    <div class="bw-fb-scroll" data-scrolling=${scrolling ? 'true' : 'false'}>
    <div ref=${bodyRef} class="bw-fb-body">
      ${!sent && html`<${TabBar} tab=${tab} onTab=${(id) => setDraft({ tab: id })}
        unavailable=${supportEmail ? [] : ['channels']} />`}
      ${sent ? html`<${SentCard} />`
        : tab === 'direct'
          ? html`<${DirectForm} draft=${draft} setDraft=${setDraft} email=${email} setEmail=${setEmail}
              includeEnv=${includeEnv} setIncludeEnv=${setIncludeEnv} summary=${summary} submit=${submit} />`
          : html`<${Channels} draft=${draft} includeEnv=${includeEnv} summary=${summary} supportEmail=${supportEmail} />`}
    </div>
    </div>
    ${showFooter && html`<div class="bw-fb-divider"></div><footer ref=${footerRef} class="bw-fb-footer">
      ${draft.outcome === 'sending' && html`<span class="bw-fb-spinner" role="progressbar" aria-label=${t('Sending…')}></span>`}
      <span class="bw-fb-footer-filler"></span>
      ${sent
        ? embedded
          ? html`<${Button} variant="primary" data-action="again"
              onClick=${() => setDraft({ message: '', outcome: 'idle', failure: '' })}>${t('Send Feedback')}</${Button}>`
          : html`<${Button} variant="primary" data-action="done" onClick=${onClose}>${t('Done')}</${Button}>`
        : html`${!embedded && html`<${Button} data-action="cancel" onClick=${onClose}>${t('Cancel')}</${Button}>`}
          ${tab === 'direct' && (sends
            ? html`<${Button} variant="primary" data-action="send" disabled=${!sendable}
                onClick=${submit}>${t('Send')}</${Button}>`
            : html`<span class="bw-fb-no-service" role="note">${t('This build sends no feedback.')}</span>`)}`}
    </footer>`}
  </div>`;
}
