// The tray panel's "General" tab (four collapsible groups) and the rows the dashboard's
// preference pages reuse.
import { html, cx, useRef, useState, useLayoutEffect, useEffect } from '../core/lib.js';
import { styleSheet } from '../core/style.js';
import { send, on } from '../core/bridge.js';
import { host, copyText } from '../core/host.js';
import { t, isRTL, currentLanguage, ltrIsolated, formatSeconds } from '../core/i18n.js';
import { Icon } from '../core/icons.js';
import { Switch } from '../components/switch.js';
import { useCompactFallback } from '../components/compact-fallback.js';
import { useSlidingThumb } from '../components/segmented.js';
import { FitText } from '../components/fit-text.js';
import { SITE_URL } from '/gen/site.js';
import { settingsOf, runtime, meetingQuietOn, launchAtLoginState } from './model.js';
import { nav, jumps } from './nav.js';
import { useFocusRing, Row, Card, Divider, Chevron, StatusDot, DevBadge, useDismiss } from './primitives.js';
import { tooltipAnchor } from './tooltip.js';
import { syncOf, isSyncAttention, isSyncActive, isSyncOffered } from './sync-cards.js';
import {
  LANGS, languageName, updateTrackInfo, updateOf, updateDetail, formatChangelogDate, changelogSections,
  changelogKindTitle, websiteURL, websiteChangelogURL, siteHost, menuPlacement, excludedAppsMenu, meetingAppsMenu,
  appName, typedProgramName, PROGRAM_NAME_MAX_BYTES,
} from './general-logic.js';

styleSheet(new URL('./general.css', import.meta.url));
styleSheet(new URL('./menu.css', import.meta.url));

export { updateTrackInfo, updateDetail, formatChangelogDate, websiteChangelogURL };

export function requestRunningApps() {
  return new Promise((resolve) => {
    const stop = on('running_apps', (m) => {
      stop();
      resolve(Array.isArray(m.apps) ? m.apps : []);
    });
    send('running_apps');
  });
}

const SwitchRow = ({ item, icon, title, detail, value, onToggle, highlighted }) => html`<${Row} item=${item} icon=${icon}
  title=${title} detail=${detail} highlighted=${highlighted ?? value} role="switch" aria-checked=${value ? 'true' : 'false'}
  onClick=${onToggle} trailing=${html`<${Switch} on=${value} />`} />`;

export function GenSegmented({ options, value, onChange, equal = false, gap = 3, small = false, ring = 'seg', iconsOnly = false }) {
  const ref = useRef(null);
  const thumb = useSlidingThumb(ref, [value, iconsOnly, options.map((o) => o.label).join('|'), currentLanguage()]);
  return html`<div ref=${ref} role="radiogroup" class=${cx('bw-gen-seg', small && 'bw-gen-seg-small', equal && 'bw-gen-seg-equal')}
    style=${{ gap: `${gap}px` }}>
    ${thumb && html`<span class=${cx('bw-gen-seg-thumb', thumb.animate && 'bw-gen-seg-thumb-animate')}
      style=${{ transform: `translateX(${thumb.left}px)`, width: `${thumb.width}px` }}></span>`}
    ${options.map((o) => html`<${SegOption} key=${o.value} option=${o} item=${`${ring}.${o.value}`} selected=${o.value === value}
      iconOnly=${iconsOnly && o.value !== value} onChoose=${() => o.value !== value && onChange(o.value)} />`)}
  </div>`;
}

function SegOption({ option, item, selected, iconOnly, onChoose }) {
  const r = useFocusRing(item, 6);
  return html`<button type="button" ...${r} role="radio" aria-checked=${selected ? 'true' : 'false'} disabled=${option.disabled}
    class=${cx('bw-gen-seg-option', selected && 'bw-gen-seg-selected')} title=${iconOnly ? option.label : option.title}
    aria-label=${iconOnly ? option.label : undefined} onClick=${onChoose}>
    ${option.icon && html`<${Icon} name=${option.icon} size=${11} weight="semibold" />`}
    ${!iconOnly && option.label && html`<span>${option.label}</span>`}
  </button>`;
}

// An in-page drop-down menu. open(anchor element, items, dx) shows it; `menu` is the node to render.
export function useMenu() {
  const [open, setOpen] = useState(null);
  const ref = useRef(null);
  const [place, setPlace] = useState(null);
  const close = () => {
    setOpen(null);
    setPlace(null);
  };
  useLayoutEffect(() => {
    if (!open || !ref.current) return;
    const card = document.querySelector('[data-panel-root]')?.getBoundingClientRect();
    const range = { top: Math.max(0, card?.top ?? 0), bottom: Math.min(window.innerHeight, card?.bottom ?? window.innerHeight) };
    const el = ref.current;
    // Below the anchor; along it from the control it opens under, if any.
    const row = open.anchor.getBoundingClientRect();
    const control = open.under?.getBoundingClientRect() ?? row;
    setPlace(menuPlacement({ anchor: { top: row.top, bottom: row.bottom, left: control.left, right: control.right },
      size: { width: el.offsetWidth, height: el.scrollHeight }, win: { width: window.innerWidth, height: window.innerHeight },
      range, rtl: isRTL(), dx: open.dx, end: Boolean(open.under) }));
  }, [open]);
  useDismiss(Boolean(open), [ref, { get current() { return open?.anchor; } }], close);
  const menu = open && html`<div ref=${ref} class="bw-menu bw-gen-menu" role="menu" data-menu data-menu-side=${place?.side}
    style=${place ? { left: `${place.left}px`, top: `${place.top}px`, maxHeight: place.maxHeight !== null ? `${place.maxHeight}px` : undefined }
      : { left: '0px', top: '0px', visibility: 'hidden' }}>
    ${open.items.map((it, i) => {
      if (it.kind === 'separator') return html`<div key=${i} class="bw-menu-separator"></div>`;
      if (it.kind === 'header') return html`<div key=${i} class="bw-menu-header">${it.title}</div>`;
      return html`<button key=${i} type="button" role="menuitemcheckbox" aria-checked=${it.checked ? 'true' : 'false'}
        class="bw-menu-item" disabled=${it.disabled} title=${it.hint} onClick=${() => {
          close();
          it.action?.();
        }}>
        <span class="bw-menu-check">${it.checked && html`<${Icon} name="checkmark" size=${11} weight="bold" />`}</span>
        <${FitText} class="bw-menu-title">${it.title}</${FitText}>
      </button>`;
    })}
  </div>`;
  // `under`: a control inside the anchor the menu opens under, end edge on its end edge.
  return { open: (anchor, items, dx = 48, under = null) => setOpen({ anchor, items, dx, under }), close, menu, isOpen: Boolean(open) };
}

const APPEARANCE_ICON = { system: 'circle.lefthalf.filled', light: 'sun.max', dark: 'moon' };

export function AppearanceRow({ state }) {
  const mode = ['light', 'dark'].includes(settingsOf(state).appearance) ? settingsOf(state).appearance : 'system';
  const row = useRef(null);
  const title = useRef(null);
  const compact = useCompactFallback(row, title, currentLanguage());
  const options = [
    { value: 'system', label: t('Auto'), icon: APPEARANCE_ICON.system },
    { value: 'light', label: t('Light'), icon: APPEARANCE_ICON.light },
    { value: 'dark', label: t('Dark'), icon: APPEARANCE_ICON.dark },
  ];
  return html`<div class="bw-row bw-gen-inline-row" ref=${row}>
    <span class="bw-row-well"><${Icon} name=${APPEARANCE_ICON[mode]} size=${13} weight="semibold" /></span>
    <span class="bw-row-title bw-gen-inline-title" ref=${title}>${t('Appearance')}</span>
    <${GenSegmented} options=${options} value=${mode} small=${true} ring="appearance" iconsOnly=${compact}
      onChange=${(m) => send('set_appearance', { mode: m })} />
  </div>`;
}

export function languageMenuItems(state, choose) {
  const setting = settingsOf(state).language ?? 'system';
  const system = LANGS.find((l) => l.code === state?.system_language) ? state.system_language : state?.resolved_language;
  return [
    { kind: 'item', title: t('Follow System (%@)', languageName(system)), checked: setting === 'system', action: () => choose('system') },
    { kind: 'separator' },
    ...LANGS.map((l) => ({ kind: 'item', title: l.name, checked: setting === l.code, action: () => choose(l.code) })),
  ];
}

export function LanguageRow({ state }) {
  const setting = settingsOf(state).language ?? 'system';
  const menu = useMenu();
  const anchor = useRef(null);
  return html`<div ref=${anchor}><${Row} item="general.language" icon="globe" title=${t('Language')}
    trailing=${html`<span class="bw-gen-value">${setting === 'system' ? t('Auto') : languageName(setting)}</span>
      <${Icon} name="chevron.up.chevron.down" size=${10} weight="semibold" />`}
    aria-haspopup="menu" onClick=${() => menu.open(anchor.current, languageMenuItems(state, (lang) => send('set_language', { lang })),
      undefined, anchor.current.querySelector('.bw-row-trailing'))} />
    ${menu.menu}</div>`;
}

export function LaunchAtLoginRow({ state }) {
  const st = launchAtLoginState(state);
  const approval = st === 'needs_approval';
  // An entry of the user's holds the name: the switch leaves it and says why.
  const theirs = st === 'theirs';
  const detail = approval ? t('Turned off in Task Manager › Startup apps')
    : theirs ? t('A startup entry of yours has this name, so Brindlewick leaves it as it is') : undefined;
  return html`<${Row} item="general.login" icon="power" title=${t('Launch at Login')} highlighted=${st === 'on'}
    detail=${detail}
    role="switch" aria-checked=${st === 'on' ? 'true' : 'false'} trailing=${html`<${Switch} on=${st === 'on'} />`}
    onClick=${() => (approval ? send('open_startup_settings') : theirs ? undefined : send('set_launch_at_login', { on: st !== 'on' }))} />`;
}

export function WindowCaptureRow({ state }) {
  const on = settingsOf(state).capture_window_content !== false;
  return html`<${Row} item="general.capture" icon=${on ? 'camera' : 'eye.slash'} title=${t('Capture window snapshots')}
    detail=${t('Turn off to stop all window captures and use a gray stand-in without restarting')} highlighted=${on}
    role="switch" aria-checked=${on ? 'true' : 'false'} trailing=${html`<${Switch} on=${on} />`}
    onClick=${() => send('set_capture_enabled', { on: !on })} />`;
}

export const GeneralRows = ({ state }) => html`<${Card} class="bw-gen-card">
  <${AppearanceRow} state=${state} /><${Divider} inset=${12} />
  <${LanguageRow} state=${state} /><${Divider} inset=${12} />
  <${LaunchAtLoginRow} state=${state} /><${Divider} inset=${12} />
  <${WindowCaptureRow} state=${state} />
</${Card}>`;

const appsOf = (state, key) => {
  const own = runtime(state)[key];
  if (Array.isArray(own) && own.length > 0) return own;
  const stored = settingsOf(state)[key];
  return Array.isArray(stored) ? stored.map((exe) => ({ exe, name: exe })) : [];
};

function RemoveButton({ item, label, title, onClick }) {
  const r = useFocusRing(item, 8);
  return html`<button type="button" ...${r} class="bw-gen-remove" aria-label=${label} title=${title} onClick=${onClick}>
    <${Icon} name="xmark" size=${9} weight="bold" /></button>`;
}

// A program name typed for a program that is not running: Enter adds it, Escape puts the field away.
function ProgramNameField({ onAdd, onCancel }) {
  const [draft, setDraft] = useState('');
  const input = useRef(null);
  const addRing = useFocusRing('meeting.typed.add', 8);
  const cancelRing = useFocusRing('meeting.typed.cancel', 8);
  useEffect(() => input.current?.focus(), []);
  const name = typedProgramName(draft);
  const tooLong = name === null && draft.trim() !== '';
  const add = () => name && onAdd(name);
  const onKeyDown = (e) => {
    if (e.isComposing || (e.key !== 'Enter' && e.key !== 'Escape')) return;
    // Neither key reaches the window: Escape would close the panel, Enter act on its focus.
    e.preventDefault();
    e.stopPropagation();
    if (e.key === 'Enter') add();
    else onCancel();
  };
  return html`<div class="bw-gen-typed" data-program-name>
    <div class="bw-gen-typed-row">
      <input ref=${input} type="text" class="bw-gen-typed-field" value=${draft} maxLength=${PROGRAM_NAME_MAX_BYTES}
        placeholder=${t('Program name, like zoom')} aria-label=${t('Program name')} aria-invalid=${tooLong ? 'true' : 'false'}
        spellcheck="false" autocomplete="off" onInput=${(e) => setDraft(e.currentTarget.value)} onKeyDown=${onKeyDown} />
      <button type="button" ...${addRing} class="bw-gen-add" disabled=${!name} data-action="add-typed" onClick=${add}>${t('Add')}</button>
      <button type="button" ...${cancelRing} class="bw-gen-add bw-gen-typed-cancel" data-action="cancel-typed"
        onClick=${onCancel}>${t('Cancel')}</button>
    </div>
    ${tooLong && html`<p class="bw-gen-typed-note" role="alert">${t('Too long for a program name')}</p>`}
  </div>`;
}

export function MeetingQuietRows({ state }) {
  const s = settingsOf(state);
  const quiet = meetingQuietOn(state);
  const active = runtime(state).active_meeting_app;
  const apps = appsOf(state, 'meeting_quiet_custom_apps');
  const [typing, setTyping] = useState(false);
  const menu = useMenu();
  const addRef = useRef(null);
  const addRing = useFocusRing('meeting.add', 8);
  const addApp = (exe) => send('set_meeting_quiet_app', { exe, added: true });
  const add = async () => {
    const anchor = addRef.current;
    const running = await requestRunningApps();
    menu.open(anchor, meetingAppsMenu(running, apps, addApp, () => setTyping(true)), 10);
  };
  return html`<div class="bw-gen-meeting">
    <${SwitchRow} item="meeting.quiet" icon="bell.slash" title=${t('Quiet during meetings & recording')}
      detail=${t('Auto-quiet during Zoom, Tencent Meeting, Feishu/Lark, DingTalk, WeCom, Teams, OBS & more')} value=${quiet}
      onToggle=${() => send('set_meeting_quiet', { on: !quiet })} />
    ${quiet && html`<div class="bw-gen-sub">
      ${active && html`<div class="bw-gen-active"><${StatusDot} color="var(--bw-amber)" size=${6} />${t('Active now: %@', active)}</div>`}
      <${GenSegmented} equal=${true} small=${true} ring="meeting.mode" value=${s.meeting_quiet_mode === 'mute_only' ? 'mute_only' : 'pause_all'}
        options=${[{ value: 'pause_all', label: t('Pause all') }, { value: 'mute_only', label: t('Mute only') }]}
        onChange=${(mode) => send('set_meeting_quiet_mode', { mode })} />
      <div class="bw-gen-extra">
        <span class="bw-gen-label">${t('Extra apps')}</span>
        <button type="button" ref=${addRef} ...${addRing} class="bw-gen-add" aria-label=${t('Add meeting or recording app')}
          aria-haspopup="menu" onClick=${add}><${Icon} name="plus" size=${10} weight="bold" />${t('Add')}</button>
      </div>
      ${typing && html`<${ProgramNameField} onCancel=${() => setTyping(false)} onAdd=${(exe) => {
        addApp(exe);
        setTyping(false);
      }} />`}
      ${apps.length > 0 && html`<div class="bw-gen-chips">
        ${apps.map((a) => html`<span key=${a.exe} class="bw-gen-app-chip" title=${a.exe}>
          <${FitText} class="bw-gen-app-chip-name" title=${appName(a)}>${appName(a)}</${FitText}>
          <${RemoveButton} item=${`meeting.remove.${a.exe}`} label=${t('Remove %@', appName(a))}
            onClick=${() => send('set_meeting_quiet_app', { exe: a.exe, added: false })} /></span>`)}
      </div>`}
    </div>`}
    ${menu.menu}
  </div>`;
}

export function ExcludedApps({ state, presentation = 'popover' }) {
  const apps = appsOf(state, 'excluded_apps');
  const expanded = nav.use((v) => v.excludedAppsExpanded);
  const menu = useMenu();
  const addRef = useRef(null);
  const toggleRing = useFocusRing('excluded.toggle', 8);
  const addRing = useFocusRing('excluded.add', 8);
  const skipRing = useFocusRing('excluded.rules', 6);
  const add = async () => {
    const anchor = addRef.current;
    const running = await requestRunningApps();
    menu.open(anchor, excludedAppsMenu(running, apps, presentation === 'popover',
      (exe) => send('set_app_excluded', { exe, excluded: true })));
  };
  const remove = (exe) => {
    if (apps.length === 1) nav.set({ excludedAppsExpanded: false });
    send('set_app_excluded', { exe, excluded: false });
  };
  if (apps.length === 0) {
    return html`<div ref=${addRef}><${Row} item="excluded.add" icon="nosign" title=${t('Excluded Apps')} detail=${t('None')}
      aria-haspopup="menu" tooltip=${tooltipAnchor('excluded-hint', { title: t('Choose a running app to exclude') })}
      trailing=${html`<span class="bw-gen-add-badge">${t('Add')}</span>`} onClick=${add} />${menu.menu}</div>`;
  }
  return html`<div class="bw-gen-excluded">
    <div class="bw-gen-split">
      <button type="button" ...${toggleRing} class="bw-row bw-row-button bw-gen-split-main" aria-expanded=${expanded ? 'true' : 'false'}
        onClick=${() => nav.set({ excludedAppsExpanded: !expanded })}>
        <span class="bw-row-well"><${Icon} name="nosign" size=${13} weight="semibold" /></span>
        <span class="bw-row-text"><span class="bw-row-title">${t('Excluded Apps')}</span>
          <span class="bw-row-detail">${t('%lld excluded', apps.length)}</span></span>
        <${Chevron} open=${expanded} />
      </button>
      <button type="button" ref=${addRef} ...${addRing} class="bw-gen-split-add" aria-haspopup="menu" title=${t('Choose a running app to exclude')}
        onClick=${add}><${Icon} name="plus" size=${10} weight="bold" />${t('Add')}</button>
    </div>
    <div class=${cx('bw-reveal', expanded && 'bw-reveal-open')} data-reveal=${expanded ? 'open' : 'closed'}>
      <div class="bw-reveal-inner">
        <div class=${cx('bw-gen-app-list', apps.length > 4 && 'bw-gen-app-list-scroll')}>
          ${apps.map((a) => html`<div key=${a.exe} class="bw-gen-app" title=${a.exe}>
            <${FitText} class="bw-gen-app-name">${appName(a)}</${FitText}>
            <${RemoveButton} item=${`excluded.remove.${a.exe}`} label=${t('Stop Excluding %@', appName(a))}
              title=${t('Remove from excluded apps')} onClick=${() => remove(a.exe)} />
          </div>`)}
        </div>
        <button type="button" ...${skipRing} class="bw-gen-link" onClick=${() => jumps.rules()}>${t('Skip Rules')}</button>
      </div>
    </div>
    ${menu.menu}
  </div>`;
}

function skipRuleCounts(s) {
  const skip = Array.isArray(s.app_skip_rules) ? s.app_skip_rules.length
    : Array.isArray(s.skip_rules?.title_keywords) ? s.skip_rules.title_keywords.length : 0;
  return { skip, effects: Array.isArray(s.app_rules) ? s.app_rules.length : 0 };
}

export function SkipRulesRow({ state }) {
  const { skip, effects } = skipRuleCounts(settingsOf(state));
  return html`<${Row} item="general.rules" icon="checklist" title=${t('Skip Rules & App Effects')}
    detail=${[t('%lld skip rules', skip), t('%lld app effects', effects)].join(' · ')} highlighted=${skip > 0 || effects > 0}
    trailing=${html`<${Icon} name="chevron.forward" size=${10} weight="bold" />`} onClick=${() => jumps.rules()} />`;
}

export function HistoryRow({ state }) {
  const off = settingsOf(state).history_enabled === false;
  return html`<${Row} item="general.history" icon="clock.arrow.circlepath" title=${t('Close History')}
    detail=${off ? t('Recording off') : t('%lld today', runtime(state).closes_today)}
    trailing=${html`<${Icon} name="chevron.forward" size=${10} weight="bold" />`} onClick=${() => jumps.history()} />`;
}

export function PlaybackCaptureRows({ state }) {
  const s = settingsOf(state);
  const late = Boolean(s.skip_late_close);
  const threshold = [300, 500, 800].includes(s.late_close_threshold_ms) ? s.late_close_threshold_ms : 500;
  const full = s.play_full_screen_windows !== false;
  return html`<${SwitchRow} item="playback.late" icon="clock" title=${t('Skip delayed close animations')}
      detail=${t('Skip when high CPU delays a close notification so effects don’t pop up late')} value=${late}
      onToggle=${() => send('set_skip_late_close', { on: !late })} />
    ${late && html`<div class="bw-row bw-gen-inline-row">
      <span class="bw-row-well"><${Icon} name="gauge" size=${13} weight="semibold" /></span>
      <span class="bw-row-text"><span class="bw-row-title">${t('Skip after delay')}</span>
        <span class="bw-row-detail">${ltrIsolated(formatSeconds(threshold / 1000, 1))}</span></span>
      <${GenSegmented} small=${true} ring="playback.threshold" value=${threshold}
        options=${[300, 500, 800].map((ms) => ({ value: ms, label: formatSeconds(ms / 1000, 1) }))}
        onChange=${(ms) => send('set_late_close_threshold', { ms })} />
    </div>`}
    <${Divider} inset=${12} />
    <${SwitchRow} item="playback.fullscreen" icon="arrow.up.left.and.arrow.down.right" title=${t('Play for full-screen windows')}
      detail=${t('Keep playing the close effect when a full-screen window or game closes')} value=${full}
      onToggle=${() => send('set_play_full_screen_windows', { on: !full })} />
    <${Divider} inset=${12} />
    <${WindowCaptureRow} state=${state} />`;
}

export function UsageStatsRow({ state }) {
  const on = settingsOf(state).usage_stats_enabled !== false;
  return html`<${SwitchRow} item="general.usage" icon="chart.bar.xaxis" title=${t('Help improve Brindlewick')}
    detail=${t('Sends variant counts, coarse hardware class and hashed ID only—never screenshots, titles or computer name')}
    value=${on} onToggle=${() => send('set_usage_stats_enabled', { on: !on })} />`;
}

export function ChangelogContent({ log, compact = false }) {
  const sections = changelogSections(log);
  const lead = typeof log?.lead === 'string' && log.lead ? log.lead : null;
  if (!lead && sections.length === 0) {
    return html`<p class="bw-changelog-lead">${t('Initial public direct-distribution release.')}</p>`;
  }
  return html`<div class=${cx('bw-changelog', compact && 'bw-changelog-compact')}>
    ${lead && html`<p class="bw-changelog-lead">${lead}</p>`}
    ${sections.map((s, i) => {
      const List = s.style === 'ordered' ? 'ol' : 'ul';
      return html`<div key=${i} class="bw-changelog-section">
        <div class="bw-changelog-kind">${changelogKindTitle(s.kind)}</div>
        <${List} class="bw-changelog-list">${s.items.map((it, j) => html`<li key=${j}>${it}</li>`)}</${List}>
      </div>`;
    })}
  </div>`;
}

export function UpdateRows({ state, update: given }) {
  const u = given ?? updateOf(state);
  const detail = updateDetail(u);
  const trackInfo = updateTrackInfo(u.track);
  const checkRing = useFocusRing('update.check', 10);
  const stableRing = useFocusRing('update.stable', 8);
  if (u.status === 'unavailable' || u.status === 'dev_channel') {
    return html`<${Row} icon="arrow.down.circle" title=${t('Software Updates')} detail=${detail}
      trailing=${u.status === 'dev_channel' && html`<${DevBadge} ...${tooltipAnchor('update-dev', { title: t('Local Dev Build (DEV)'),
        summary: t('For local development and testing only. Includes debug tools and never pulls online release updates.') })} />`} />`;
  }
  const busy = u.status === 'checking' || u.status === 'installing';
  const available = u.status === 'available';
  const idleDetail = u.status === 'idle' || u.status === 'up_to_date';
  const release = u.release;
  return html`<div class="bw-update-rows" data-update-status=${u.status}>
    <div class="bw-row bw-gen-inline-row">
      <span class=${cx('bw-row-well', available && 'bw-row-well-on')}><${Icon} name="arrow.down.circle" size=${13} weight="semibold" /></span>
      <span class="bw-row-text">
        <span class="bw-row-title">${t('Software Updates')}</span>
        <span class="bw-row-detail">${idleDetail ? html`<span ...${tooltipAnchor('update-version', { title: u.current?.label ?? '' })}>
          ${u.status === 'up_to_date' ? t('Up to date') : u.current?.label}</span> · <span
          ...${tooltipAnchor('update-track', { title: trackInfo.title, summary: trackInfo.summary })}>${trackInfo.title}</span>` : detail}</span>
      </span>
      ${busy ? html`<span class="bw-spinner" role="progressbar" aria-label=${detail}></span>`
        : html`<button type="button" ...${checkRing} class=${cx('bw-update-pill', available && 'bw-update-pill-accent')}
          onClick=${() => send('update_check_or_install')}>${t(available ? 'Update' : 'Check')}</button>`}
    </div>
    ${available && release && html`<div class="bw-update-whatsnew">
      <div class="bw-update-whatsnew-title">${t('What’s new in v%@', release.version ?? '')}
        ${(release.published_at || release.promoted_at) && html`<span class="bw-update-date">
          ${formatChangelogDate(release.promoted_at || release.published_at, currentLanguage())}</span>`}</div>
      <${ChangelogContent} log=${release.changelog} compact=${true} />
    </div>`}
    <div class=${cx('bw-update-track', u.status === 'installing' && 'bw-update-track-dim')}>
      <span class="bw-gen-label">${t('Update Track')}</span>
      <${GenSegmented} small=${true} equal=${true} ring="update.track" value=${u.track === 'fast' ? 'fast' : 'stable'}
        options=${['stable', 'fast'].map((track) => ({ value: track, label: updateTrackInfo(track).title,
          title: updateTrackInfo(track).summary, disabled: u.status === 'installing' }))}
        onChange=${(track) => send('update_set_track', { track })} />
      <span class="bw-row-detail">${trackInfo.detail}</span>
    </div>
    ${u.status === 'ahead_of_stable' && html`<div class="bw-update-ahead">
      <p>${t('Your current version is ahead of Stable %@. Automatic updates will resume once Stable catches up.', release?.version ?? '')}</p>
      <button type="button" ...${stableRing} class="bw-update-pill" aria-description=${t('Downloads, verifies and installs the current Stable release')}
        onClick=${() => send('update_switch_to_stable')}>${t('Switch to Stable %@', release?.version ?? '')}</button>
    </div>`}
  </div>`;
}

export function WebsiteShareRow({ state }) {
  const s = settingsOf(state);
  const [copied, setCopied] = useState(false);
  const timer = useRef(0);
  const row = useRef(null);
  const title = useRef(null);
  const compact = useCompactFallback(row, title, currentLanguage());
  const copyRing = useFocusRing('website.copy', 8);
  useEffect(() => () => clearTimeout(timer.current), []);
  const url = websiteURL(s.language, state?.resolved_language);
  // The link to share is the site's own address, whatever language this page shows.
  const copy = async () => {
    if (!(await copyText(SITE_URL))) return;
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), 1800);
  };
  return html`<div class="bw-gen-split" ref=${row}>
    <${Row} item="website.open" icon="globe" class="bw-gen-split-main" title=${html`<span ref=${title} class="bw-gen-website-title">
      ${t('Official Website')} <${Icon} name="arrow.up.forward" size=${9} weight="bold" /></span>`}
      detail=${t('%@ · Share with friends', siteHost())} onClick=${() => host.openUrl(url)} />
    <button type="button" ...${copyRing} class="bw-gen-split-add" title=${t('Copy %@', SITE_URL)} aria-label=${copied ? t('Copied') : t('Copy Link')} onClick=${copy}>
      <${Icon} name=${copied ? 'checkmark' : 'doc.on.doc'} size=${10} weight="bold" />
      ${!compact && (copied ? t('Copied') : t('Copy Link'))}</button>
  </div>`;
}

export const FeedbackRow = () => html`<${Row} item="about.feedback" icon="bubble.left" title=${t('Send Feedback')}
  detail=${t('Report an issue or suggest an effect')} trailing=${html`<${Icon} name="chevron.forward" size=${10} weight="bold" />`}
  onClick=${() => jumps.feedback()} />`;

function SoftwareUpdateSummaryRow({ state }) {
  const u = updateOf(state);
  const available = u.status === 'available';
  return html`<${Row} item="about.updates" icon="arrow.down.circle" title=${t('Software Updates')} detail=${updateDetail(u)}
    highlighted=${available} trailing=${available ? html`<span class="bw-update-pill bw-update-pill-accent">${t('Update')}</span>`
      : html`<${Icon} name="chevron.forward" size=${10} weight="bold" />`}
    onClick=${() => (available ? send('update_check_or_install') : jumps.updates())} />`;
}

function ReleaseNotesRow({ state }) {
  const just = state?.update?.just_updated_version;
  const chevron = html`<${Icon} name="chevron.forward" size=${10} weight="bold" />`;
  return html`<${Row} item="about.changelog" icon="doc.text" title=${t('Release Notes')}
    detail=${just ? t('Updated to v%@', just) : t('View version history')}
    trailing=${just ? html`<span class="bw-unread-dot"></span>${chevron}` : chevron} onClick=${() => jumps.changelog()} />`;
}

const chevronTrail = () => html`<${Icon} name="chevron.forward" size=${10} weight="bold" />`;

function Group({ state, section, title, badge, badgeTone, children }) {
  const collapsed = (settingsOf(state).collapsed_general_sections ?? []).includes(section);
  const ring = useFocusRing(`group.${section}`, 6);
  return html`<section class="bw-gen-group" data-section=${section}>
    <button type="button" ...${ring} class="bw-gen-group-header" aria-expanded=${collapsed ? 'false' : 'true'}
      onClick=${() => send('toggle_general_section', { section })}>
      <span class=${cx('bw-gen-group-chevron', !collapsed && 'bw-gen-group-chevron-open')}>
        <${Icon} name="chevron.right" size=${8.5} weight="bold" /></span>
      <span class="bw-gen-group-title">${title}</span>
      ${badge && html`<span class=${cx('bw-gen-badge', badgeTone && `bw-gen-badge-${badgeTone}`)}>${badge}</span>`}
    </button>
    <div class=${cx('bw-reveal', !collapsed && 'bw-reveal-open')} data-reveal=${collapsed ? 'closed' : 'open'}>
      <div class="bw-reveal-inner">${children}</div>
    </div>
  </section>`;
}

export function GeneralSection({ state, presentation = 'popover' }) {
  const s = settingsOf(state);
  const rt = runtime(state);
  const sync = syncOf(state);
  const attention = isSyncAttention(sync);
  const active = isSyncActive(sync);
  const syncStatus = !isSyncOffered(sync) ? t('Not available')
    : attention ? t('Needs attention') : active ? t('Synced') : t('Off');
  const u = updateOf(state);
  return html`<div class="bw-general" data-general>
    <${Group} state=${state} section="general" title=${t('General')}
      badge=${s.capture_window_content === false ? t('No capture') : null}>
      <${GeneralRows} state=${state} />
    </${Group}>
    <${Group} state=${state} section="rules" title=${t('Rules & Quiet')} badgeTone="amber"
      badge=${meetingQuietOn(state) && rt.active_meeting_app ? t('Meeting quiet') : null}>
      <${Card} class="bw-gen-card">
        <${MeetingQuietRows} state=${state} /><${Divider} inset=${12} />
        <${ExcludedApps} state=${state} presentation=${presentation} /><${Divider} inset=${12} />
        <${SkipRulesRow} state=${state} /><${Divider} inset=${12} />
        <${HistoryRow} state=${state} />
      </${Card}>
    </${Group}>
    <${Group} state=${state} section="sync" title=${t('Cloud Sync')} badgeTone="amber" badge=${attention ? t('Needs attention') : null}>
      <${Card} class="bw-gen-card">
        <${Row} item="general.sync" icon="icloud" title=${t('Cloud Sync')} highlighted=${active || attention}
          detail=${active || attention ? syncStatus : t('Local Backup')}
          trailing=${html`<span class="bw-gen-value">${syncStatus}</span>${chevronTrail()}`} onClick=${() => jumps.sync()} />
      </${Card}>
    </${Group}>
    <${Group} state=${state} section="about" title=${t('Privacy & About')} badgeTone="accent"
      badge=${u.status === 'available' ? t('Update') : null}>
      <${Card} class="bw-gen-card">
        <${SoftwareUpdateSummaryRow} state=${state} /><${Divider} inset=${12} />
        <${ReleaseNotesRow} state=${state} /><${Divider} inset=${12} />
        <${Row} item="about.privacy" icon="lock.shield" title=${t('Permissions & Privacy')} detail=${t('Your screen stays on your PC.')}
          trailing=${chevronTrail()} onClick=${() => jumps.privacy()} /><${Divider} inset=${12} />
        <${Row} item="about.diagnostics" icon="stethoscope" title=${t('Window Diagnostics')}
          detail=${t('Inspect why a closing window did or didn’t animate')} trailing=${chevronTrail()}
          onClick=${() => jumps.diagnostics()} /><${Divider} inset=${12} />
        <${Row} item="about.guide" icon="sparkles" title=${t('Welcome Guide')}
          detail=${t('Revisit the interactive intro and setup walkthrough')} trailing=${chevronTrail()}
          onClick=${() => host.open('onboarding', { replay: '1' })} /><${Divider} inset=${12} />
        <${FeedbackRow} /><${Divider} inset=${12} />
        <${WebsiteShareRow} state=${state} />
      </${Card}>
    </${Group}>
  </div>`;
}
