// The close history view: the app sidebar, the timeline with its 30-day chart, the skip-rules and
// app-effects overviews, and the dialogs they open. The history window shows it with its sidebar;
// the settings dashboard shows the timeline or one of the overviews on their own.
import { html, cx, useRef, useState, useEffect, useLayoutEffect, useMemo } from '../../core/lib.js';
import { styleSheet } from '../../core/style.js';
import { send } from '../../core/bridge.js';
import { host } from '../../core/host.js';
import { t, isRTL, currentLanguage, ltrIsolated, formatNumber } from '../../core/i18n.js';
import { Icon } from '../../core/icons.js';
import { VariantIcon } from '../../core/variant-icons.js';
import { reduceMotion } from '../../core/theme.js';
import { Button } from '../../components/buttons.js';
import { Switch } from '../../components/switch.js';
import { SegmentedControl } from '../../components/segmented.js';
import { ScrollRow } from '../../components/scroll-row.js';
import { FitText } from '../../components/fit-text.js';
import { settingsOf, effectSymbol, packOfEffect, packColor } from '../../panel/model.js';
import { requestRunningApps } from '../../panel/general.js';
import {
  useHistory, appSummaries, appNameOf, isPlayed, isAmberSkip, skipText, skipReasonSymbol,
  entryAction, entryActionText, visibleRecords, dayGroups, buildDailyChartBuckets, barHeights, topVariant, topApps,
  AXIS_INDICES, axisLabel, dayStart, addDays, shortTime, windowSize, weekdayMonthDay, mediumDate, FIRST_PAGE, pageAfterMore,
  skipRulesOf, appEffectsOf, excludedOf, rulesOfApp, appEffectOf, conditionBadges, ruleSummary, variantLabel,
  previewMessage, nameCollator, lowerExe, displayName, newRuleDraft, ruleDraftFromRecord, ruleDraftFromRule,
  sendSkipRule, appEffectDraft, appEffectRule, CHART_DAYS, CHART_HEIGHT,
} from './history-data.js';
import { RuleForm, AppEffectForm, ClearConfirm } from './history-forms.js';

styleSheet(new URL('./history.css', import.meta.url));

const RUNNING_APPS_WAIT_MS = 1500;
const HOVER_AFTER_SCROLL_MS = 150;
const ROW_MARGIN = 10;

export const parseSelection = (s) => {
  if (s === 'rules' || s === 'appEffects') return { kind: s, app: null };
  if (typeof s === 'string' && s.startsWith('app:') && s.length > 4) return { kind: 'app', app: s.slice(4) };
  return { kind: 'all', app: null };
};

const setExcluded = (exe, excluded) => send('history_set_excluded', { exe, excluded });

// The apps a form lets the user choose: those of the list with an executable and the running ones.
async function appChoices(apps) {
  const running = await Promise.race([requestRunningApps(),
    new Promise((resolve) => setTimeout(() => resolve([]), RUNNING_APPS_WAIT_MS))]);
  const byExe = new Map();
  for (const a of apps) if (a.exe) byExe.set(lowerExe(a.exe), { exe: lowerExe(a.exe), name: a.name });
  for (const a of running) {
    const exe = lowerExe(a?.exe);
    if (exe && !byExe.has(exe)) byExe.set(exe, { exe, name: a.name || displayName(exe) });
  }
  const collator = nameCollator();
  return [...byExe.values()].sort((a, b) => collator.compare(a.name, b.name));
}

function scrollParent(el) {
  for (let p = el?.parentElement; p; p = p.parentElement) {
    const o = getComputedStyle(p).overflowY;
    if (o === 'auto' || o === 'scroll') return p;
  }
  return null;
}

function revealWithMargin(el, margin) {
  const box = scrollParent(el);
  if (!box) return;
  const r = el.getBoundingClientRect();
  const b = box.getBoundingClientRect();
  if (r.top < b.top + margin) box.scrollTop -= b.top + margin - r.top;
  else if (r.bottom > b.bottom - margin) box.scrollTop += r.bottom - (b.bottom - margin);
}

const AppIcon = ({ size = 13 }) => html`<span class="hv-app-icon"><${Icon} name="app.badge" size=${size} weight="medium" /></span>`;

function AppSwitch({ app, excluded }) {
  const label = t('Play Animations for %@', app.name);
  return html`<button type="button" class="hv-app-switch" role="switch" aria-checked=${excluded ? 'false' : 'true'} aria-label=${label}
    title=${excluded ? t('Resume App') : t('Exclude this app')}
    onClick=${(e) => {
      e.stopPropagation();
      setExcluded(app.exe, !excluded);
    }}><${Switch} on=${!excluded} small=${true} /></button>`;
}

// The highlight under the chosen row; it slides to a newly chosen one, and follows the row without
// sliding when a name above it or its own takes another line (a language, a width).
function useSlidingHighlight(listRef, key) {
  const [box, setBox] = useState(null);
  const placed = useRef(false);
  useLayoutEffect(() => {
    const list = listRef.current;
    const row = list?.querySelector('[aria-current="true"]');
    if (!row) return setBox(null);
    setBox({ top: row.offsetTop, height: row.offsetHeight, animate: placed.current && !reduceMotion() });
    placed.current = true;
    const observer = new ResizeObserver(() => setBox((b) => (b && b.top === row.offsetTop && b.height === row.offsetHeight
      ? b : { top: row.offsetTop, height: row.offsetHeight, animate: false })));
    for (const r of list.querySelectorAll('.hv-side-row')) observer.observe(r);
    return () => observer.disconnect();
  }, [key]);
  return box;
}

function Sidebar({ state, apps, records, selection, onSelect }) {
  const rules = skipRulesOf(state);
  const effects = appEffectsOf(state);
  const excluded = excludedOf(state);
  const listRef = useRef(null);
  const box = useSlidingHighlight(listRef, `${selection}|${apps.length}`);
  const row = (key, icon, title, count, pill, extra = null, dim = false) => html`<div key=${key}
    class=${cx('hv-side-row', dim && 'hv-dim-name')} aria-current=${selection === key ? 'true' : 'false'} data-selection=${key}>
    <button type="button" class="hv-side-main" onClick=${() => onSelect(key)}>
      ${icon}
      <${FitText} class="hv-side-title">${title}</${FitText}>
      ${extra}
      <span class=${cx('hv-count', pill && 'hv-count-on')}>${ltrIsolated(formatNumber(count))}</span>
    </button>
  </div>`;
  const glyph = (name) => html`<span class="hv-side-glyph"><${Icon} name=${name} size=${13} weight="semibold" /></span>`;
  return html`<aside class="hv-sidebar">
    <div class="hv-side-list" ref=${listRef}>
      ${box && html`<span class=${cx('hv-side-highlight', box.animate && 'hv-animate')}
        style=${{ transform: `translateY(${box.top}px)`, height: `${box.height}px` }}></span>`}
      ${row('all', glyph('clock.arrow.circlepath'), t('All Apps'), records.length, false)}
      ${row('rules', glyph('line.3.horizontal.decrease.circle'), t('Skip Rules'), rules.length + excluded.size,
        rules.some((r) => r.enabled !== false) || excluded.size > 0)}
      ${row('appEffects', glyph('sparkles'), t('App Effects'), effects.length, effects.some((r) => r.enabled !== false))}
      ${apps.length > 0 && html`<div class="hv-side-heading">${t('Apps')}</div>`}
      ${apps.map((a) => {
        const isOut = a.exe !== null && excluded.has(lowerExe(a.exe));
        const enabledRules = a.exe ? rulesOfApp(state, a.exe).filter((r) => r.enabled !== false).length : 0;
        return html`<div key=${a.key} class=${cx('hv-side-row', 'hv-side-app', isOut && 'hv-dim-name')}
          aria-current=${selection === `app:${a.key}` ? 'true' : 'false'} data-selection=${`app:${a.key}`}>
          <button type="button" class="hv-side-main" onClick=${() => onSelect(`app:${a.key}`)}>
            <${AppIcon} />
            <span class="hv-side-name"><${FitText} class="hv-side-title">${a.name}</${FitText}>
              ${enabledRules > 0 && html`<span class="hv-rule-count" title=${t('Active Rules')}>
                <${Icon} name="line.3.horizontal.decrease.circle" size=${10} weight="semibold" />${ltrIsolated(formatNumber(enabledRules))}</span>`}</span>
            <span class="hv-count">${ltrIsolated(formatNumber(a.count))}</span>
          </button>
          ${a.exe && html`<${AppSwitch} app=${a} excluded=${isOut} />`}
        </div>`;
      })}
    </div>
  </aside>`;
}

function RuleSwitch({ on, label, onToggle }) {
  return html`<button type="button" class="hv-inline-switch" role="switch" aria-checked=${on ? 'true' : 'false'} aria-label=${label}
    onClick=${onToggle}><${Switch} on=${on} small=${true} /></button>`;
}

const IconButton = ({ icon, label, onClick, danger = false, ...rest }) => html`<button type="button" ...${rest}
  class=${cx('hv-icon-button', danger && 'hv-icon-danger')} title=${label} aria-label=${label} onClick=${onClick}>
  <${Icon} name=${icon} size=${11} weight="semibold" /></button>`;

function Badges({ rule }) {
  return conditionBadges(rule).map((b, i) => html`<span key=${i} class=${cx('hv-badge', b.strong && 'hv-badge-strong')}
    title=${b.text}><${FitText}>${b.text}</${FitText}></span>`);
}

function ContextBar({ state, exe, actions }) {
  const effect = appEffectOf(state, exe);
  const rules = rulesOfApp(state, exe);
  if (!effect && rules.length === 0) return null;
  return html`<div class="hv-context" data-context-bar>
    ${effect && html`<div class="hv-context-group">
      <span class="hv-context-label">${t('Bound Effect')}</span>
      <span class="hv-chip" data-bound-effect>
        <${VariantIcon} effect=${effect.effect} style=${effect.style} size=${13} fallback=${effectSymbol(effect.effect)} />
        <span>${variantLabel(state, effect.effect, effect.style)}</span>
        <${IconButton} icon="pencil" label=${t('Edit')} onClick=${() => actions.editEffect(exe)} />
        <${RuleSwitch} on=${effect.enabled !== false} label=${t('Bound Effect')}
          onToggle=${() => send('app_effect_set_enabled', { id: effect.id, enabled: effect.enabled === false })} />
        <${IconButton} icon="trash" danger=${true} label=${t('Delete Rule')} onClick=${() => send('app_effect_delete', { id: effect.id })} />
      </span>
    </div>`}
    ${rules.length > 0 && html`<div class="hv-context-group">
      <span class="hv-context-label">${t('Active Rules')}</span>
      ${rules.map((r) => html`<span key=${r.id} class=${cx('hv-chip', r.enabled === false && 'hv-chip-off')} data-rule-chip=${r.id}>
        <${Icon} name="line.3.horizontal.decrease.circle" size=${11} weight="semibold" />
        <span>${ruleSummary(r)}</span>
        <${IconButton} icon="pencil" label=${t('Edit Rule')} onClick=${() => actions.editRule(r)} />
        <${RuleSwitch} on=${r.enabled !== false} label=${t('Rule: %@', ruleSummary(r))}
          onToggle=${() => send('skip_rule_set_enabled', { id: r.id, enabled: r.enabled === false })} />
        <${IconButton} icon="trash" danger=${true} label=${t('Delete Rule')} onClick=${() => send('skip_rule_delete', { id: r.id })} />
      </span>`)}
    </div>`}
  </div>`;
}

function TimelineHeader({ state, app, embedded, filter, setFilter, actions }) {
  const effect = app?.exe ? appEffectOf(state, app.exe) : null;
  const isOut = app?.exe ? excludedOf(state).has(lowerExe(app.exe)) : false;
  return html`<div class="hv-header">
    <div class="hv-header-title">
      ${app && html`<${AppIcon} size=${14} />`}
      <${FitText} tag="h2">${app ? app.name : t('All Apps')}</${FitText}>
      ${embedded && app?.exe && html`<${AppSwitch} app=${app} excluded=${isOut} />`}
    </div>
    <div class="hv-header-tools">
      ${!embedded && html`<${Button} size="small" onClick=${() => host.open('theater')}>
          <${Icon} name="ticket" size=${11} weight="semibold" />${t('Theater Ticket')}</${Button}>
        <${Button} size="small" title=${t('Inspect why a closing window did or didn’t animate')} data-action="diagnose"
          onClick=${actions.diagnose}><${Icon} name="stethoscope" size=${11} weight="semibold" />${t('Diagnose')}</${Button}>`}
      ${app?.exe && html`<button type="button" class=${cx('hv-effect-pill', effect && 'hv-effect-pill-on')} data-action="bind"
        onClick=${() => actions.editEffect(app.exe)}>
        ${effect ? html`<${VariantIcon} effect=${effect.effect} style=${effect.style} size=${12} fallback=${effectSymbol(effect.effect)} />
          ${variantLabel(state, effect.effect, effect.style)}` : html`<${Icon} name="sparkles" size=${11} weight="semibold" />${t('Bind Effect')}`}
      </button>`}
      <${Button} size="small" data-action="new-rule" onClick=${() => actions.newRule(app?.exe ?? null)}>
        <${Icon} name="plus" size=${10} weight="bold" />${t('New Rule')}</${Button}>
      <span class="hv-show">
        <span class="hv-show-label">${t('Show')}</span>
        <${SegmentedControl} label=${t('Show')} value=${filter} onChange=${setFilter}
          options=${[{ value: 'all', label: t('All') }, { value: 'played', label: t('Played') }, { value: 'notPlayed', label: t('Not Played') }]} />
      </span>
    </div>
  </div>`;
}

function ChartTooltip({ chart, index, filter, state, app, plot }) {
  const ref = useRef(null);
  const [place, setPlace] = useState(null);
  const b = chart.buckets[index];
  useLayoutEffect(() => {
    const el = ref.current;
    const area = plot.current;
    if (!el || !area) return;
    const column = area.querySelectorAll('[data-day]')[index];
    const a = area.getBoundingClientRect();
    const c = column.getBoundingClientRect();
    const centre = c.left + c.width / 2 - a.left;
    const w = el.offsetWidth;
    const left = Math.min(Math.max(centre - w / 2, 2), a.width - w - 2);
    setPlace({ left, caret: Math.min(Math.max(centre - left, 14), w - 14) });
  }, [index, chart]);
  const today = index === CHART_DAYS - 1;
  const top = filter === 'notPlayed' ? null : topVariant(b, state);
  const apps = app ? [] : topApps(b);
  const hint = b.value === 0 ? t('No matching records on this day') : chart.selectedIndex === index
    ? t('Filtered · Click again to clear') : t('Click to filter this day');
  return html`<div ref=${ref} class="hvc-tooltip" role="tooltip" data-chart-tooltip
    style=${place ? { left: `${place.left}px`, '--hvc-caret': `${place.caret}px` } : { visibility: 'hidden' }}>
    <div class="hvc-tip-date">${today ? t('Today · %@', mediumDate(b.start)) : weekdayMonthDay(b.start)}</div>
    <div class="hvc-tip-total">${t('%lld times', b.value)}</div>
    ${filter !== 'notPlayed' && html`<div class="hvc-tip-row"><span class="hvc-swatch hvc-played"></span>${t('Played')}<b>${b.played}</b></div>`}
    ${filter !== 'played' && html`<div class="hvc-tip-row"><span class="hvc-swatch hvc-skipped"></span>${t('Not Played')}<b>${b.notPlayed}</b></div>`}
    ${top && html`<div class="hvc-tip-line">${t('Top effect: %@', top)}</div>`}
    ${apps.length > 0 && html`<div class="hvc-tip-line">${t('Top apps: %@', apps.map((x) => `${x.name} ${formatNumber(x.count)}`).join(' · '))}</div>`}
    <div class="hvc-tip-hint">${hint}</div>
  </div>`;
}

export function HistoryChart({ chart, filter, day, setDay, collapsed, setCollapsed, state, app }) {
  const plot = useRef(null);
  const [hover, setHover] = useState(null);
  const selectedIndex = day === null ? -1 : chart.buckets.findIndex((b) => b.start === day);
  const shown = { ...chart, selectedIndex };
  const choose = (i) => {
    const b = chart.buckets[i];
    if (b.value === 0) return;
    setDay(b.start === day ? null : b.start);
  };
  const onKeyDown = (e) => {
    if (e.key === 'Escape' && day !== null) {
      e.preventDefault();
      e.stopPropagation();
      setDay(null);
      return;
    }
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    e.preventDefault();
    e.stopPropagation();
    const forward = (e.key === 'ArrowRight') !== isRTL();
    const from = selectedIndex >= 0 ? selectedIndex : forward ? -1 : CHART_DAYS;
    for (let i = from + (forward ? 1 : -1); i >= 0 && i < CHART_DAYS; i += forward ? 1 : -1) {
      if (chart.buckets[i].value > 0) {
        setDay(chart.buckets[i].start);
        return;
      }
    }
  };
  const mid = Math.round(chart.top / 2);
  const amber = filter === 'notPlayed';
  return html`<section class=${cx('hvc-chart', collapsed && 'hvc-collapsed')} data-chart>
    <div class="hvc-head">
      <button type="button" class="hvc-toggle" aria-expanded=${collapsed ? 'false' : 'true'}
        title=${t('Expand or collapse 30-day chart')} onClick=${() => setCollapsed(!collapsed)}>
        <${Icon} name="chevron.right" size=${9} weight="bold" class=${cx('bw-chevron', !collapsed && 'bw-chevron-open')} />
        ${t('Last 30 days')}</button>
      <span class="hvc-stats">${[t('%lld total', chart.total), t('%lld active days', chart.activeDays), t('%@/day', formatNumber(chart.average, { digits: 1 }))].join(' · ')}</span>
      <span class="hvc-filler"></span>
      ${selectedIndex >= 0 && html`<button type="button" class="hvc-day-pill" title=${t('Clear date filter')} aria-label=${t('Clear date filter')}
        onClick=${() => setDay(null)}>${t('%@ · %lld', mediumDate(day), chart.buckets[selectedIndex].value)}
        <${Icon} name="xmark" size=${8} weight="bold" /></button>`}
      ${filter === 'all' && html`<span class="hvc-legend"><span class="hvc-swatch hvc-played"></span>${t('Played')}
        <span class="hvc-swatch hvc-skipped"></span>${t('Not Played')}</span>`}
    </div>
    ${!collapsed && html`<div class="hvc-body">
      <div class="hvc-grid" aria-hidden="true">
        ${[chart.top, mid, 0].map((v) => html`<div key=${v} class="hvc-gridline" style=${{ bottom: `${(v / chart.top) * CHART_HEIGHT}px` }}>
          <span>${formatNumber(v)}</span></div>`)}
      </div>
      <div class="hvc-plot" ref=${plot} tabindex="0" role="group" aria-label=${t('Last 30 days')} onKeyDown=${onKeyDown}
        onPointerLeave=${() => setHover(null)}>
        ${chart.buckets.map((b, i) => {
          const h = barHeights(b.played, b.notPlayed, chart.top, filter);
          return html`<div key=${b.start} class=${cx('hvc-col', i === selectedIndex && 'hvc-col-selected', b.value > 0 && 'hvc-col-active')}
            data-day=${i} data-height=${h.height} onPointerEnter=${() => setHover(i)} onClick=${() => choose(i)}>
            ${h.height === 0 ? html`<span class="hvc-empty"></span>`
              : html`<span class="hvc-bar" style=${{ height: `${h.height}px` }}>
                ${h.notPlayed > 0 && html`<span class=${cx('hvc-part', amber ? 'hvc-amber' : 'hvc-skipped')} data-part="skipped"
                  style=${{ height: `${h.notPlayed}px` }}></span>`}
                ${h.played > 0 && html`<span class="hvc-part hvc-played" data-part="played" style=${{ height: `${h.played}px` }}></span>`}
              </span>`}
          </div>`;
        })}
        ${hover !== null && html`<${ChartTooltip} chart=${shown} index=${hover} filter=${filter} state=${state} app=${app} plot=${plot} />`}
      </div>
      <div class="hvc-axis" aria-hidden="true">
        ${AXIS_INDICES.map((i) => html`<span key=${i} style=${{ insetInlineStart: `${((i + 0.5) / CHART_DAYS) * 100}%` }}>
          ${axisLabel(chart.buckets[i], i)}</span>`)}
      </div>
    </div>`}
  </section>`;
}

export function VariantPill({ state, effect, style }) {
  const pack = packOfEffect(state, effect);
  return html`<span class="hv-played-pill" style=${{ color: packColor(pack, 'accent'), background: packColor(pack, 'pill-bg') }}>
    <${VariantIcon} effect=${effect} style=${style} size=${12} fallback=${effectSymbol(effect)} />
    <${FitText}>${variantLabel(state, effect, style)}</${FitText}></span>`;
}

// What became of a close: the variant that played, or why nothing did.
export function Outcome({ record, state }) {
  if (isPlayed(record)) return html`<${VariantPill} state=${state} effect=${record.outcome.effect} style=${record.outcome.style} />`;
  const reason = record.outcome?.reason;
  return html`<span class=${cx('hv-skip', isAmberSkip(record) && 'hv-amber')}>
    <${Icon} name=${skipReasonSymbol(reason)} size=${12} weight="semibold" /><${FitText}>${skipText(reason, state)}</${FitText}></span>`;
}

function HistoryRow({ record, state, showApp, hovered, selected, onHover, onSelect, onAction }) {
  const played = isPlayed(record);
  const pack = played ? packOfEffect(state, record.outcome.effect) : null;
  const title = typeof record.title === 'string' ? record.title.trim() : '';
  const action = (hovered || selected) ? entryAction(record, state) : null;
  return html`<li class=${cx('hv-row', hovered && 'hv-row-hover', selected && 'hv-row-selected')} data-record-id=${record.id}
    aria-selected=${selected ? 'true' : 'false'} onPointerEnter=${() => onHover(record.id)} onPointerLeave=${() => onHover(null)}
    onClick=${() => onSelect(record.id)}>
    <span class="hv-time">${shortTime(record.closed_at)}</span>
    <span class="hv-axis"><span class=${cx('hv-dot', !played && 'hv-dot-hollow')}
      style=${pack ? { background: packColor(pack, 'accent'), borderColor: packColor(pack, 'accent') } : undefined}></span></span>
    ${showApp && html`<${AppIcon} />`}
    <span class="hv-row-text">
      <span class="hv-row-app">${appNameOf(record)}</span>
      ${title ? html`<span class="hv-row-title">${title}</span>`
        : !record.loaded_from_disk && html`<span class="hv-tag">${t('Untitled')}</span>`}
      <span class="hv-row-size">${windowSize(record.width, record.height)}</span>
      ${played && record.outcome.snapshot === false && html`<span class="hv-tag">${t('No snapshot')}</span>`}
    </span>
    ${action && html`<button type="button" class="hv-row-action" data-row-action=${action.kind}
      onClick=${(e) => {
        e.stopPropagation();
        onAction(record, action);
      }}>${entryActionText(action)}</button>`}
    <span class="hv-outcome"><${Outcome} record=${record} state=${state} /></span>
  </li>`;
}

function EmptyState({ icon = 'clock.arrow.circlepath', title, detail, children }) {
  return html`<div class="hv-empty" data-empty>
    <${Icon} name=${icon} size=${22} weight="light" />
    <h3>${title}</h3><p>${detail}</p>${children}</div>`;
}

function Timeline({ state, records, visible, showApp, limit, setLimit, day, setDay, actions, listRef }) {
  const [hovered, setHovered] = useState(null);
  const [selected, setSelected] = useState(null);
  const scrolling = useRef({ active: false, timer: 0, x: 0, y: 0 });
  const shown = visible.slice(0, limit);
  useEffect(() => {
    const s = scrolling.current;
    const onScroll = () => {
      s.active = true;
      setHovered(null);
      clearTimeout(s.timer);
      s.timer = setTimeout(() => {
        s.active = false;
        const row = document.elementFromPoint(s.x, s.y)?.closest?.('[data-record-id]');
        if (row && listRef.current?.contains(row)) setHovered(row.dataset.recordId);
      }, HOVER_AFTER_SCROLL_MS);
    };
    const onMove = (e) => {
      s.x = e.clientX;
      s.y = e.clientY;
    };
    window.addEventListener('scroll', onScroll, true);
    window.addEventListener('pointermove', onMove, true);
    return () => {
      clearTimeout(s.timer);
      window.removeEventListener('scroll', onScroll, true);
      window.removeEventListener('pointermove', onMove, true);
    };
  }, []);
  const onHover = (id) => {
    if (!scrolling.current.active) setHovered(id);
  };
  const onKeyDown = (e) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp' && e.key !== 'Enter') return;
    e.preventDefault();
    e.stopPropagation();
    const i = shown.findIndex((r) => r.id === selected);
    if (e.key === 'Enter') {
      const record = shown[i];
      const action = record && entryAction(record, state);
      if (action) actions.rowAction(record, action);
      return;
    }
    const next = shown[Math.min(shown.length - 1, Math.max(0, i < 0 ? 0 : i + (e.key === 'ArrowDown' ? 1 : -1)))];
    if (!next) return;
    setSelected(next.id);
    requestAnimationFrame(() => {
      const row = listRef.current?.querySelector(`[data-record-id="${CSS.escape(next.id)}"]`);
      if (row) revealWithMargin(row, ROW_MARGIN);
    });
  };
  if (visible.length === 0) {
    const clear = day !== null && html`<${Button} size="small" onClick=${() => setDay(null)}>${t('Clear date filter')}</${Button}>`;
    if (records.length > 0) return html`<${EmptyState} title=${t('Nothing matches this filter')} detail=${t('Try another app or show all results.')}>${clear}</${EmptyState}>`;
    if (settingsOf(state).history_enabled === false) {
      return html`<${EmptyState} title=${t('History is off')} detail=${t('Turn on Record History below to keep a list of closed windows.')}>${clear}</${EmptyState}>`;
    }
    return html`<${EmptyState} title=${t('No closed windows yet')} detail=${t('Windows you close will appear here with what played.')}>${clear}</${EmptyState}>`;
  }
  return html`<div class="hv-timeline" ref=${listRef} tabindex="0" onKeyDown=${onKeyDown} data-timeline>
    ${dayGroups(shown).map((g) => html`<section key=${g.start} class="hv-day">
      <h3 class="hv-day-title">${g.label}</h3>
      <ul>${g.records.map((r) => html`<${HistoryRow} key=${r.id} record=${r} state=${state} showApp=${showApp}
        hovered=${hovered === r.id} selected=${selected === r.id} onHover=${onHover} onSelect=${setSelected}
        onAction=${actions.rowAction} />`)}</ul>
    </section>`)}
    ${visible.length > limit && html`<div class="hv-more"><${Button} size="small" data-action="more" onClick=${() => setLimit(pageAfterMore(limit))}>
      ${t('Show more (%lld remaining)', visible.length - limit)}</${Button}></div>`}
  </div>`;
}

function Footer({ state, records, onClear }) {
  const on = settingsOf(state).history_enabled !== false;
  return html`<footer class="hv-footer">
    <${Icon} name="lock" size=${11} weight="semibold" />
    <span class="hv-footer-text">${t('Kept for 30 days, only on this PC')}</span>
    <span class="hv-filler"></span>
    <button type="button" class="hv-footer-switch" role="switch" aria-checked=${on ? 'true' : 'false'}
      onClick=${() => send('set_history_enabled', { on: !on })}>${t('Record History')}<${Switch} on=${on} small=${true} /></button>
    <${Button} size="small" variant="destructive" disabled=${records.length === 0} data-action="clear" onClick=${onClear}>
      <${Icon} name="trash" size=${10} weight="semibold" />${t('Clear History')}</${Button}>
  </footer>`;
}

const appNameFor = (apps, exe) => apps.find((a) => a.exe && lowerExe(a.exe) === lowerExe(exe))?.name ?? displayName(exe);

// An overview's heading with its one action, and its cards or, without any, what to do first.
function Overview({ kind, title, action, actionId, actionLabel, empty, children }) {
  const button = (variant) => html`<${Button} size="small" variant=${variant} data-action=${actionId} onClick=${action}>
    ${variant === 'primary' && html`<${Icon} name="plus" size=${10} weight="bold" />`}${actionLabel}</${Button}>`;
  return html`<div class="hv-overview" data-overview=${kind}>
    <div class="hv-overview-head"><h2>${title}</h2>${button('primary')}</div>
    ${empty ? html`<${EmptyState} icon=${empty.icon} title=${empty.title} detail=${empty.detail}>${button('secondary')}</${EmptyState}>` : children}
  </div>`;
}

// A card's program: its icon kept beside its name, which gets smaller and then wraps beside it.
// The card's controls keep together on one line the same way (.hv-card-actions): when a card's
// row wraps, they go to the next line as one.
const CardName = ({ name, exe }) => html`<span class="hv-card-name"><${AppIcon} />
  <${FitText} class="hv-card-title" title=${exe}>${name}</${FitText}></span>`;

function SkipRulesOverview({ state, apps, ruleMatches, actions }) {
  const rules = skipRulesOf(state);
  const excluded = excludedOf(state);
  const keys = new Set([...rules.map((r) => lowerExe(r.exe)), ...excluded].filter(Boolean));
  const collator = nameCollator();
  const cards = [...keys].map((exe) => ({ exe, name: appNameFor(apps, exe) })).sort((a, b) => collator.compare(a.name, b.name));
  const empty = cards.length === 0 && { icon: 'line.3.horizontal.decrease.circle', title: t('No skip rules yet'),
    detail: t('Create rules to skip specific windows by title or size, or exclude entire apps.') };
  return html`<${Overview} kind="rules" title=${t('Skip Rules (%lld)', rules.length + excluded.size)} action=${() => actions.newRule(null)}
    actionId="new-rule" actionLabel=${t('New Rule')} empty=${empty}>
      ${cards.map((c) => {
        const isOut = excluded.has(c.exe);
        const own = rules.filter((r) => lowerExe(r.exe) === c.exe);
        return html`<section key=${c.exe} class="hv-card" data-rules-card=${c.exe}>
          <div class="hv-card-head">
            <${CardName} name=${c.name} exe=${c.exe} />
            ${isOut && html`<span class="hv-badge hv-badge-amber"><${FitText}>${t('App excluded')}</${FitText}></span>`}
            <span class="hv-filler"></span>
            <span class="hv-card-actions">
              ${isOut && html`<${Button} size="small" onClick=${() => setExcluded(c.exe, false)}>${t('Resume App')}</${Button}>`}
              <${Button} size="small" onClick=${() => actions.newRule(c.exe)}><${Icon} name="plus" size=${10} weight="bold" />${t('Add Rule')}</${Button}>
            </span>
          </div>
          ${own.map((r) => html`<div key=${r.id} class=${cx('hv-rule-line', r.enabled === false && 'hv-chip-off')} data-rule=${r.id}>
            <span class="hv-rule-badges"><${Badges} rule=${r} /></span>
            <span class="hv-matched">${t('%lld matched', r.enabled === false ? 0 : Number(ruleMatches[r.id]) || 0)}</span>
            <${Button} size="small" onClick=${() => actions.editRule(r)}>${t('Edit')}</${Button}>
            <${RuleSwitch} on=${r.enabled !== false} label=${t('Rule: %@', ruleSummary(r))}
              onToggle=${() => send('skip_rule_set_enabled', { id: r.id, enabled: r.enabled === false })} />
            <${IconButton} icon="trash" danger=${true} label=${t('Delete Rule')} onClick=${() => send('skip_rule_delete', { id: r.id })} />
          </div>`)}
        </section>`;
      })}
  </${Overview}>`;
}

function AppEffectsOverview({ state, apps, actions }) {
  const effects = appEffectsOf(state);
  const empty = effects.length === 0 && { icon: 'sparkles', title: t('No app-specific effects yet'),
    detail: t('Assign a signature exit effect to your favorite apps—for example, ASCII for your terminal or Confetti when closing work apps.') };
  return html`<${Overview} kind="appEffects" title=${t('App Effects (%lld)', effects.length)} action=${() => actions.editEffect(null)}
    actionId="bind" actionLabel=${t('Bind App Effect')} empty=${empty}>
      ${effects.map((r) => html`<section key=${r.id} class=${cx('hv-card', 'hv-effect-card', r.enabled === false && 'hv-chip-off')}
        data-effect-card=${r.id}>
          <${CardName} name=${appNameFor(apps, r.exe_name)} exe=${r.exe_name} />
          <${VariantPill} state=${state} effect=${r.effect} style=${r.style} />
          <span class="hv-filler"></span>
          <span class="hv-card-actions">
            <${IconButton} icon="play.fill" label=${t('Preview')} onClick=${() => actions.preview(r.effect, r.style)} />
            <${Button} size="small" onClick=${() => actions.editEffect(lowerExe(r.exe_name))}>${t('Edit')}</${Button}>
            <${RuleSwitch} on=${r.enabled !== false} label=${variantLabel(state, r.effect, r.style)}
              onToggle=${() => send('app_effect_set_enabled', { id: r.id, enabled: r.enabled === false })} />
            <${IconButton} icon="trash" danger=${true} label=${t('Delete Rule')} onClick=${() => send('app_effect_delete', { id: r.id })} />
          </span>
        </section>`)}
  </${Overview}>`;
}

function EmbeddedBar({ state, apps, records, selection, onSelect, onManageRules, onDiagnose }) {
  const excluded = excludedOf(state);
  const total = skipRulesOf(state).length + excluded.size + appEffectsOf(state).length;
  const chip = (key, label, count, dim) => html`<button type="button" key=${key} aria-pressed=${selection === key ? 'true' : 'false'}
    class=${cx('hv-app-chip', selection === key && 'hv-app-chip-on', dim && 'hv-dim-name')} onClick=${() => onSelect(key)}>
    <${FitText}>${label}</${FitText}><span class="hv-count">${ltrIsolated(formatNumber(count))}</span></button>`;
  return html`<div class="hv-embedded-bar">
    <${ScrollRow} class="hv-chips" data-app-chips>
      ${chip('all', t('All Apps'), records.length, false)}
      ${apps.map((a) => chip(`app:${a.key}`, a.name, a.count, a.exe !== null && excluded.has(lowerExe(a.exe))))}
    </${ScrollRow}>
    ${onManageRules && html`<${Button} size="small" data-action="manage-rules" onClick=${onManageRules}>
      <${Icon} name="line.3.horizontal.decrease.circle" size=${11} weight="semibold" />${t('Manage Rules')}
      <span class="hv-count">${ltrIsolated(formatNumber(total))}</span></${Button}>`}
    <${Button} size="small" title=${t('Inspect why a closing window did or didn’t animate')} data-action="diagnose" onClick=${onDiagnose}>
      <${Icon} name="stethoscope" size=${11} weight="semibold" />${t('Diagnose')}</${Button}>
  </div>`;
}

// mode: "standalone" (sidebar and detail), "timeline", "skipRules" or "appEffects" (settings page).
export function HistoryView({ state, mode = 'standalone', selection = 'all', onSelect, active = true, onDiagnose, onManageRules }) {
  const history = useHistory();
  const { records, ruleMatches } = history;
  const s = settingsOf(state);
  const language = currentLanguage();
  const apps = useMemo(() => appSummaries(records, state), [records, s.excluded_apps, s.app_skip_rules, s.app_rules, language]);
  const sel = parseSelection(selection);
  const detail = mode === 'skipRules' ? 'rules' : mode === 'appEffects' ? 'appEffects'
    : mode === 'timeline' || sel.kind === 'all' || sel.kind === 'app' ? 'timeline' : sel.kind;
  const app = sel.kind === 'app' ? apps.find((a) => a.key === sel.app) ?? { key: sel.app, name: sel.app, exe: null, count: 0 } : null;
  const appFilter = app ? app.key : null;

  const [filter, setFilter] = useState('all');
  const [day, setDay] = useState(null);
  const [collapsed, setCollapsed] = useState(false);
  const [limit, setLimit] = useState(FIRST_PAGE);
  const [dialog, setDialog] = useState(null);
  const listRef = useRef(null);

  const showing = active && detail === 'timeline';
  const today = dayStart(Date.now());
  const chart = useMemo(() => (showing ? buildDailyChartBuckets(records, { app: appFilter, filter }) : null),
    [showing, records, appFilter, filter, language, today]);
  const visible = useMemo(() => (showing ? visibleRecords(records, { app: appFilter, filter, day }) : []),
    [showing, records, appFilter, filter, day]);

  // A new selection, filter or day starts the list again at its top.
  const first = useRef(true);
  useLayoutEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    setLimit(FIRST_PAGE);
    const box = scrollParent(listRef.current);
    if (box) box.scrollTop = 0;
  }, [selection, filter, day]);
  // A day that no longer exists in the chart (after midnight) is dropped.
  useEffect(() => {
    if (day !== null && day < addDays(today, -(CHART_DAYS - 1))) setDay(null);
  }, [today]);

  const keys = useRef(null);
  keys.current = { day, dialog };
  useEffect(() => {
    const onKey = (e) => {
      if (e.key !== 'Escape' || e.defaultPrevented || keys.current.dialog || keys.current.day === null) return;
      if (document.querySelector('[data-menu], [data-modal]')) return;
      e.preventDefault();
      setDay(null);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const close = () => setDialog(null);
  const actions = {
    diagnose: () => onDiagnose?.(),
    preview: (effect, style) => send('preview', previewMessage(state, effect, style)),
    async newRule(exe) {
      if (exe) return setDialog({ kind: 'rule', draft: newRuleDraft(exe), choices: [] });
      // With no app known yet the dialog asks for a typed program name.
      const choices = await appChoices(apps);
      return setDialog({ kind: 'rule', draft: { ...newRuleDraft(null), exe: choices[0]?.exe ?? null }, choices });
    },
    editRule: (rule) => setDialog({ kind: 'rule', draft: ruleDraftFromRule(rule), choices: [] }),
    async editEffect(exe) {
      if (exe) return setDialog({ kind: 'appEffect', draft: appEffectDraft(state, exe), choices: [] });
      const choices = await appChoices(apps);
      const free = choices.find((c) => !appEffectOf(state, c.exe)) ?? choices[0];
      return setDialog({ kind: 'appEffect', draft: { ...appEffectDraft(state, null), exe: free?.exe ?? null }, choices });
    },
    rowAction(record, action) {
      if (action.kind === 'resume') setExcluded(record.exe, false);
      else if (action.kind === 'edit') actions.editRule(action.rule);
      else setDialog({ kind: 'rule', draft: ruleDraftFromRecord(record), choices: [] });
    },
  };

  const dialogNode = dialog?.kind === 'rule' ? html`<${RuleForm} initial=${dialog.draft} choices=${dialog.choices} records=${records}
      onCancel=${close} onConfirm=${(rule, editing) => {
        sendSkipRule(rule, editing);
        close();
      }} />`
    : dialog?.kind === 'appEffect' ? html`<${AppEffectForm} state=${state} initial=${dialog.draft} choices=${dialog.choices}
      onPreview=${actions.preview} onCancel=${close} onConfirm=${(d) => {
        send('app_effect_upsert', { rule: appEffectRule(state, d) });
        close();
      }} />`
    : dialog?.kind === 'clear' ? html`<${ClearConfirm} onCancel=${close} onConfirm=${() => {
        send('clear_history');
        setDay(null);
        close();
      }} />`
    : null;

  const timeline = showing && html`<div class="hv-detail-main">
    <${TimelineHeader} state=${state} app=${app} embedded=${mode !== 'standalone'} filter=${filter} setFilter=${setFilter} actions=${actions} />
    ${app?.exe && html`<${ContextBar} state=${state} exe=${app.exe} actions=${actions} />`}
    <${HistoryChart} chart=${chart} filter=${filter} day=${day} setDay=${setDay} collapsed=${collapsed} setCollapsed=${setCollapsed}
      state=${state} app=${app} />
    <div class="hv-scroll">
      <${Timeline} state=${state} records=${records} visible=${visible} showApp=${!app} limit=${limit} setLimit=${setLimit}
        day=${day} setDay=${setDay} actions=${actions} listRef=${listRef} />
    </div>
    <${Footer} state=${state} records=${records} onClear=${() => setDialog({ kind: 'clear' })} />
  </div>`;
  const overview = detail === 'rules'
    ? html`<div class="hv-scroll"><${SkipRulesOverview} state=${state} apps=${apps} ruleMatches=${ruleMatches} actions=${actions} /></div>`
    : detail === 'appEffects' ? html`<div class="hv-scroll"><${AppEffectsOverview} state=${state} apps=${apps} actions=${actions} /></div>` : null;

  return html`<div class=${cx('hv', `hv-mode-${mode}`)} data-history-view=${mode}>
    ${mode === 'standalone' && html`<${Sidebar} state=${state} apps=${apps} records=${records} selection=${selection} onSelect=${onSelect} />`}
    <section class="hv-detail">
      ${mode === 'timeline' && html`<${EmbeddedBar} state=${state} apps=${apps} records=${records} selection=${selection}
        onSelect=${onSelect} onManageRules=${onManageRules} onDiagnose=${onDiagnose} />`}
      ${timeline || overview}
    </section>
    ${dialogNode}
  </div>`;
}
