// The dashboard's overview (the current exit, the week's figures and today's closes) and its pack
// pages (the pack's effect tiles and the inspector of the chosen one).
import { html, cx, useState, useMemo } from '../../core/lib.js';
import { styleSheet } from '../../core/style.js';
import { send } from '../../core/bridge.js';
import { t, tk, ltrIsolated } from '../../core/i18n.js';
import { Icon } from '../../core/icons.js';
import { VariantIcon } from '../../core/variant-icons.js';
import { reduceMotion } from '../../core/theme.js';
import { Button } from '../../components/buttons.js';
import { FitText } from '../../components/fit-text.js';
import {
  settingsOf, packMeta, packTitle, packOfEffect, packColor, packColorVars, effectSpec, effectTitle, effectSymbol,
  selectedStyle, isMultiStyle, styleTitle, styleDetail, variantKey, speedStep, speedText, randomSummary,
} from '../../panel/model.js';
import { navigate, jumps } from '../../panel/nav.js';
import { DotBackdrop } from '../../panel/primitives.js';
import { EffectTile, FollowCursorRow, SpeedCard, SoundGroup, randomSubtitle } from '../../panel/library.js';
import {
  useHistory, overviewSummary, todayRecords, appNameOf, isPlayed, entryAction, entryActionText, shortTime, appSummaries,
  ruleDraftFromRecord, ruleDraftFromRule, sendSkipRule, matchesFilter, windowSize,
} from '../history/history-data.js';
import { RuleForm } from '../history/history-forms.js';
import { Outcome } from '../history/history-view.js';

styleSheet(new URL('./pages.css', import.meta.url));

const FEED_ROWS = 10;
const RECENT_WHEN_NONE_TODAY = 12;
const HERO_TILT_DEGREES = 3.4;

// Columns of a pack's effect grid on a canvas of width `canvas`.
export function packGridColumns(count, canvas) {
  const ideal = Math.min(4, Math.max(2, Math.floor((canvas + 8) / 184)));
  if (count <= 2) return Math.max(1, count);
  if (count === 4) return ideal >= 4 ? 4 : 2;
  if (count === 6) return ideal >= 3 ? 3 : 2;
  return Math.min(ideal, count);
}

export function styleCardColumns(count, canvas) {
  if (count <= 1 || canvas < 480) return 1;
  return count >= 3 && canvas >= 760 ? 3 : 2;
}

// The hero's texts and where it leads.
export function heroContent(state) {
  const s = settingsOf(state);
  if (s.random_enabled) {
    return { random: true, kicker: t('Random Shuffle'), title: randomSubtitle(randomSummary(state)),
      detail: t('Switch effects & styles on every close'), hint: t('Configure Random Pool'), route: 'random' };
  }
  const spec = effectSpec(state, s.effect);
  const pack = packOfEffect(state, s.effect);
  const style = spec ? selectedStyle(state, spec) : null;
  const styleName = spec ? styleTitle(spec, style) : '';
  return {
    random: false, pack, effect: s.effect, style: style?.id,
    kicker: `${t('Current Exit')} · ${packTitle(state, pack)}`,
    title: styleName ? `${effectTitle(state, s.effect)} · ${styleName}` : effectTitle(state, s.effect),
    detail: spec ? styleDetail(spec, style) : '',
    hint: packTitle(state, pack),
    route: `pack:${pack}`,
  };
}

function Hero({ state }) {
  const hero = heroContent(state);
  const [tilt, setTilt] = useState(null);
  const accent = hero.random ? 'var(--bw-accent)' : packColor(hero.pack, 'accent');
  const transform = tilt ? `perspective(420px) rotateX(${(tilt.y - 0.5) * -2 * HERO_TILT_DEGREES}deg) rotateY(${(tilt.x - 0.5) * 2 * HERO_TILT_DEGREES}deg)` : undefined;
  return html`<button type="button" class="bw-hero" data-hero=${hero.route} style=${{ '--bw-hero-accent': accent, transform }}
    onClick=${() => navigate(hero.route)}
    onPointerMove=${(e) => {
      if (reduceMotion()) return;
      const r = e.currentTarget.getBoundingClientRect();
      setTilt({ x: (e.clientX - r.left) / r.width, y: (e.clientY - r.top) / r.height });
    }}
    onPointerLeave=${() => setTilt(null)}>
    <${DotBackdrop} spacing=${11} radius=${0.7} />
    ${tilt && html`<span class="bw-hero-glare" style=${{ '--x': `${tilt.x * 100}%`, '--y': `${tilt.y * 100}%` }}></span>`}
    <span class="bw-hero-emblem">${hero.random ? html`<${Icon} name="shuffle" size=${22} weight="semibold" />`
      : html`<${VariantIcon} effect=${hero.effect} style=${hero.style} size=${24} fallback=${effectSymbol(hero.effect)} />`}</span>
    <span class="bw-hero-text">
      <span class="bw-hero-kicker">${hero.kicker}</span>
      <${FitText} class="bw-hero-title" title=${hero.title}>${hero.title}</${FitText}>
      ${hero.detail && html`<span class="bw-hero-detail">${hero.detail}</span>`}
    </span>
    <span class="bw-hero-hint">${hero.hint}<${Icon} name="chevron.forward" size=${9} weight="bold" /></span>
  </button>`;
}

// Bar heights of the week's figure: today is the last one.
export const weekBars = (perDay) => {
  const largest = Math.max(1, ...perDay);
  return perDay.map((n) => 2 + (12 * n) / largest);
};

function KeyFigures({ state, summary }) {
  const recording = settingsOf(state).history_enabled !== false;
  const top = summary.topApp;
  return html`<div class="bw-figures">
    <button type="button" class="bw-figure" data-figure="week" onClick=${() => jumps.history()}>
      <span class="bw-figure-label">${t('Last 7 Days')}</span>
      <span class="bw-figure-value">${recording ? t('%lld closes', summary.total) : t('Recording off')}</span>
      <span class="bw-figure-sub">${t('Close History')}</span>
      ${recording && html`<span class="bw-week-bars" aria-hidden="true">
        ${weekBars(summary.perDay).map((h, i) => html`<span key=${i} class=${cx('bw-week-bar', i === 6 && 'bw-week-today')}
          style=${{ height: `${h}px` }}></span>`)}</span>`}
    </button>
    <button type="button" class="bw-figure" data-figure="top" onClick=${() => jumps.history()}>
      <span class="bw-figure-label">${t('Top App')}</span>
      <span class="bw-figure-value">${top ? top.name : t('None')}</span>
      <span class="bw-figure-sub">${top ? t('%lld closes', top.count) : t('Close History')}</span>
    </button>
  </div>`;
}

// The feed's rows: today's closes, or the latest ones when none closed today.
export function feedContent(records, filter, now = Date.now()) {
  const today = todayRecords(records, now);
  const base = today.length > 0 ? today : records.slice(0, RECENT_WHEN_NONE_TODAY);
  const matching = base.filter((r) => matchesFilter(r, filter));
  return {
    today: today.length > 0,
    played: today.filter(isPlayed).length,
    skipped: today.filter((r) => !isPlayed(r)).length,
    rows: matching.slice(0, FEED_ROWS),
    more: matching.length > FEED_ROWS ? matching.length : 0,
  };
}

function FeedRow({ record, state, onAction }) {
  const action = entryAction(record, state);
  const title = typeof record.title === 'string' ? record.title.trim() : '';
  return html`<li class="bw-feed-row" data-record-id=${record.id}>
    <span class="hv-app-icon"><${Icon} name="app.badge" size=${13} weight="medium" /></span>
    <span class="bw-feed-text">
      <span class="bw-feed-name">${appNameOf(record)}${title && html` <span class="bw-feed-title">${title}</span>`}</span>
      <span class="bw-feed-meta">${shortTime(record.closed_at)} · ${windowSize(record.width, record.height)}</span>
    </span>
    ${action && html`<button type="button" class="hv-row-action bw-feed-action" data-row-action=${action.kind}
      onClick=${() => onAction(record, action)}>${entryActionText(action)}</button>`}
    <${Outcome} record=${record} state=${state} />
  </li>`;
}

export function OverviewFeed({ state, records }) {
  const [filter, setFilter] = useState('all');
  const [dialog, setDialog] = useState(null);
  const feed = feedContent(records, filter);
  const recording = settingsOf(state).history_enabled !== false;
  const choices = () => appSummaries(records, null).filter((a) => a.exe).map((a) => ({ exe: a.exe, name: a.name }));
  const onAction = (record, action) => {
    if (action.kind === 'resume') send('history_set_excluded', { exe: record.exe, excluded: false });
    else setDialog({ draft: action.kind === 'edit' ? ruleDraftFromRule(action.rule) : ruleDraftFromRecord(record), choices: choices() });
  };
  const filters = [['all', t('All')], ['played', t('Played')], ['notPlayed', t('Not Played')]];
  let empty = null;
  if (feed.rows.length === 0) {
    if (records.length > 0) empty = html`<div class="hv-empty"><h3>${t('Nothing matches this filter')}</h3><p>${t('Try another app or show all results.')}</p></div>`;
    else if (recording) {
      empty = html`<div class="hv-empty"><h3>${t('No closed windows yet')}</h3><p>${t('Windows you close will appear here with what played.')}</p>
        <${Button} size="small" onClick=${() => send('play_test')}>${t('Preview Effect')}</${Button}></div>`;
    } else {
      empty = html`<div class="hv-empty"><h3>${t('History is off')}</h3><p>${t('Turn on Record History below to keep a list of closed windows.')}</p>
        <${Button} size="small" onClick=${() => send('set_history_enabled', { on: true })}>${t('Record History')}</${Button}></div>`;
    }
  }
  return html`<section class="bw-feed" data-feed>
    <div class="bw-feed-head">
      <h3 class="bw-feed-heading">${feed.today || records.length === 0 ? t('Closes Today') : t('Recent Close History')}</h3>
      ${feed.today && html`<span class="bw-feed-counts">${t('%lld played · %lld skipped', feed.played, feed.skipped)}</span>`}
      <span class="hv-filler"></span>
      <span class="bw-feed-filters" role="radiogroup">
        ${filters.map(([value, label]) => html`<button type="button" key=${value} role="radio" aria-checked=${filter === value ? 'true' : 'false'}
          class=${cx('bw-feed-filter', filter === value && 'bw-feed-filter-on')} onClick=${() => setFilter(value)}>${label}</button>`)}
      </span>
      <button type="button" class="bw-link" onClick=${() => jumps.history()}>${t('All History & Rules')}</button>
    </div>
    <div class="bw-feed-card">
      ${empty ?? html`<ul class="bw-feed-list">
        ${feed.rows.map((r) => html`<${FeedRow} key=${r.id} record=${r} state=${state} onAction=${onAction} />`)}
        ${feed.more > 0 && html`<li class="bw-feed-more"><button type="button" class="bw-link" onClick=${() => jumps.history()}>
          ${t('View all %lld records', feed.more)}</button></li>`}
      </ul>`}
    </div>
    ${dialog && html`<${RuleForm} initial=${dialog.draft} choices=${dialog.choices} records=${records}
      onCancel=${() => setDialog(null)} onConfirm=${(rule, editing) => {
        sendSkipRule(rule, editing);
        setDialog(null);
      }} />`}
  </section>`;
}

const EMPTY_SUMMARY = Object.freeze({ total: 0, perDay: [0, 0, 0, 0, 0, 0, 0], topApp: null });

export function OverviewPage({ state, active }) {
  const { records } = useHistory();
  const enabled = settingsOf(state).history_enabled;
  const summary = useMemo(() => (active ? overviewSummary(state, records) : EMPTY_SUMMARY), [active, records, enabled]);
  return html`<div class="bw-overview" data-page="overview">
    <${Hero} state=${state} />
    <${KeyFigures} state=${state} summary=${summary} />
    ${active && html`<${OverviewFeed} state=${state} records=${records} />`}
  </div>`;
}

function StyleCard({ state, spec, style, selected }) {
  const step = speedStep(state, variantKey(spec, style));
  return html`<button type="button" class=${cx('bw-style-card', selected && 'bw-style-card-on')} aria-pressed=${selected ? 'true' : 'false'}
    data-style=${style.id} onClick=${() => send('choose_style', { effect: spec.id, style: style.id })}>
    <span class="bw-style-icon"><${VariantIcon} effect=${spec.id} style=${style.id} size=${18} fallback=${effectSymbol(spec.id)} /></span>
    <span class="bw-style-text">
      <span class="bw-style-title">${tk(style.title_key)}
        ${step > 0 && html`<b class="bw-tile-speed">${ltrIsolated(speedText(step))}</b>`}
        ${style.follow_cursor && html`<${Icon} name="cursorarrow" size=${10} weight="semibold" class="bw-style-cursor" />`}</span>
      <span class="bw-style-detail">${styleDetail(spec, style)}</span>
    </span>
  </button>`;
}

function Inspector({ state, spec, canvas }) {
  const style = selectedStyle(state, spec);
  const name = styleTitle(spec, style);
  const columns = styleCardColumns(spec.styles.length, canvas);
  return html`<div class="bw-inspector" data-inspector=${spec.id}>
    <div class="bw-inspector-head">
      <span class="bw-inspector-emblem"><${VariantIcon} effect=${spec.id} style=${style?.id} size=${21} fallback=${effectSymbol(spec.id)} /></span>
      <span class="bw-hero-text">
        <span class="bw-hero-kicker">${t('Current Exit')}</span>
        <span class="bw-inspector-title">${name ? `${effectTitle(state, spec.id)} · ${name}` : effectTitle(state, spec.id)}</span>
        <span class="bw-hero-detail">${styleDetail(spec, style)}</span>
      </span>
    </div>
    ${isMultiStyle(spec) && html`<div class="bw-drawer-group">
      <span class="bw-drawer-label">${t('Style')}</span>
      <div class="bw-style-grid" data-columns=${columns} style=${{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
        ${spec.styles.map((st) => html`<${StyleCard} key=${st.id} state=${state} spec=${spec} style=${st} selected=${st.id === style?.id} />`)}
      </div>
    </div>`}
    ${style?.follow_cursor && html`<${FollowCursorRow} state=${state} spec=${spec} style=${style} />`}
    ${style && html`<${SpeedCard} state=${state} spec=${spec} style=${style} />`}
    ${style && html`<${SoundGroup} state=${state} spec=${spec} style=${style} />`}
  </div>`;
}

export function PackPage({ state, pack, canvas }) {
  const s = settingsOf(state);
  const meta = packMeta(state, pack);
  const specs = meta.effects.map((id) => effectSpec(state, id));
  const columns = packGridColumns(specs.length, canvas);
  const chosenHere = !s.random_enabled && meta.effects.includes(s.effect);
  const chosenPack = packOfEffect(state, s.effect);
  const using = s.random_enabled ? t('Random Shuffle') : `${packTitle(state, chosenPack)} · ${effectTitle(state, s.effect)}`;
  return html`<div class="bw-pack-page" style=${packColorVars(pack)} data-page=${`pack:${pack}`}>
    ${specs.length === 0 ? html`<p class="bw-pack-empty">${t('No uncategorized effects yet')}</p>`
      : html`<div class="bw-pack-grid" data-columns=${columns} style=${{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
        ${specs.map((spec) => html`<${EffectTile} key=${spec.id} state=${state} spec=${spec} pack=${pack} selected=${chosenHere && s.effect === spec.id} />`)}
      </div>`}
    ${chosenHere ? html`<${Inspector} state=${state} spec=${effectSpec(state, s.effect)} canvas=${canvas} />`
      : html`<div class="bw-pick-card" data-pick-card>
        <span class="bw-pick-title">${t('Pick any effect above to switch or preview')}</span>
        <span class="bw-pick-detail">${t('Currently using %@', using)}</span>
        <${Button} size="small" onClick=${() => navigate(s.random_enabled ? 'random' : `pack:${chosenPack}`)}>${t('Back to Active Effect')}</${Button}>
      </div>`}
  </div>`;
}
