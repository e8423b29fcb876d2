// The dashboard's sidebar: brand and master switch, the route list with the shuffle pill and its
// quick menu, the sound controls and the footer; expanded or as an icon rail.
import { html, cx, useRef, useState, useLayoutEffect, useEffect } from '../../core/lib.js';
import { send } from '../../core/bridge.js';
import { host } from '../../core/host.js';
import { t, ltrIsolated, isRTL, currentLanguage, formatNumber } from '../../core/i18n.js';
import { Icon } from '../../core/icons.js';
import { breaksBetweenPhrases } from '../../core/text-fit.js';
import { reduceMotion } from '../../core/theme.js';
import { AppLogo } from '../../components/app-logo.js';
import { Switch } from '../../components/switch.js';
import { useCompactFallback } from '../../components/compact-fallback.js';
import { FitText } from '../../components/fit-text.js';
import {
  settingsOf, runtime, statusPresentation, visiblePacks, packMeta, packTitle, packColor, packOfEffect, randomOf,
  packVariantCount, meetingQuietOn, PACKS,
} from '../../panel/model.js';
import { nav, navigate } from '../../panel/nav.js';
import { useFocusRing, StatusDot, useDismiss } from '../../panel/primitives.js';
import { useBrandReveal, BrandWordmarkText } from '../../panel/brand.js';
import { styleSheet } from '../../core/style.js';
import { VersionLabel, ChannelBadge, masterHoverText, versionLabel } from '../../panel/header.js';
import { SoundControls, soundLevel, TicketButton, QuitButton } from '../../panel/footer.js';
import { syncOf, isSyncAttention } from '../../panel/sync-cards.js';
import { updateOf } from '../../panel/general-logic.js';
import { useClosesToday } from '../history/history-data.js';

styleSheet(new URL('../../panel/menu.css', import.meta.url));

const MENU_WIDTH = 248;
const MENU_MAX_HEIGHT = 340;

// The shuffle pill's type: the active preset, the single selected pack, "All" or "Custom".
export function shuffleTypeLabel(state) {
  const r = randomOf(state);
  const preset = (r.presets ?? []).find((p) => p.id === r.active_preset_id);
  if (preset) return preset.name;
  if (r.single_pack) return packTitle(state, r.single_pack);
  return t(r.all_selected ? 'All' : 'Custom');
}

// True when the pill shows "All" or "Custom" rather than a name.
function isPlainShuffleType(state) {
  const r = randomOf(state);
  return !(r.presets ?? []).some((p) => p.id === r.active_preset_id) && !r.single_pack;
}

const presetVariantCount = (state, id) => {
  const stored = (settingsOf(state).random_presets ?? []).find((p) => p.id === id);
  return Array.isArray(stored?.variants) ? stored.variants.length : 0;
};

// The quick menu's entries: presets, the pools, then the switch and the way to the random page.
export function quickMenuItems(state) {
  const s = settingsOf(state);
  const r = randomOf(state);
  const on = Boolean(s.random_enabled);
  const presets = (r.presets ?? []).filter((p) => p.usable !== false && presetVariantCount(state, p.id) >= 2);
  const packs = visiblePacks(state).filter((p) => packVariantCount(state, p) >= 2);
  const total = visiblePacks(state).reduce((n, p) => n + packVariantCount(state, p), 0);
  const items = [];
  if (presets.length > 0) {
    items.push({ kind: 'header', title: t('Quick Presets') });
    for (const p of presets) {
      items.push({ kind: 'item', title: p.name, count: presetVariantCount(state, p.id), checked: on && r.active_preset_id === p.id,
        message: ['preset_activate', { id: p.id }] });
    }
  }
  items.push({ kind: 'header', title: t('Shuffle Pool') });
  items.push({ kind: 'item', title: t('All Available Effects'), count: total,
    checked: on && !r.active_preset_id && Boolean(r.all_selected), message: ['random_quick_pool', {}] });
  for (const p of packs) {
    items.push({ kind: 'item', title: packTitle(state, p), count: packVariantCount(state, p), dot: packColor(p, 'accent'),
      checked: r.single_pack === p, message: ['random_quick_pool', { pack: p }] });
  }
  items.push({ kind: 'separator' });
  items.push({ kind: 'item', title: t(on ? 'Pause Random Shuffle' : 'Enable Random Shuffle'), icon: on ? 'pause.fill' : 'play.fill',
    message: ['set_random', { on: !on }] });
  items.push({ kind: 'item', title: t('Configure Random Pool'), icon: 'slider.horizontal.3', route: 'random' });
  return items;
}

function QuickMenu({ state, anchor }) {
  const ref = useRef(null);
  const [place, setPlace] = useState(null);
  const close = () => nav.set({ randomQuickMenuOpen: false });
  useLayoutEffect(() => {
    const a = anchor.current?.getBoundingClientRect();
    if (!a || !ref.current) return;
    const h = Math.min(MENU_MAX_HEIGHT, ref.current.scrollHeight);
    const left = isRTL() ? a.right + 10 - MENU_WIDTH : a.left - 10;
    setPlace({ left: Math.max(12, Math.min(left, window.innerWidth - MENU_WIDTH - 12)),
      top: Math.max(12, Math.min(a.bottom + 6, window.innerHeight - h - 12)) });
  }, []);
  useDismiss(true, [ref, anchor], close);
  const choose = (it) => {
    close();
    if (it.route) navigate(it.route);
    else send(...it.message);
  };
  return html`<div ref=${ref} class="bw-menu bw-quick-menu" role="menu" data-menu data-quick-menu
    style=${place ? { left: `${place.left}px`, top: `${place.top}px` } : { visibility: 'hidden' }}>
    ${quickMenuItems(state).map((it, i) => {
      if (it.kind === 'separator') return html`<div key=${i} class="bw-menu-separator"></div>`;
      if (it.kind === 'header') return html`<div key=${i} class="bw-menu-header">${it.title}</div>`;
      return html`<button key=${i} type="button" role="menuitemcheckbox" aria-checked=${it.checked ? 'true' : 'false'}
        class="bw-menu-item" onClick=${() => choose(it)}>
        <span class="bw-menu-check">${it.checked && html`<${Icon} name="checkmark" size=${11} weight="bold" />`}</span>
        ${it.dot && html`<${StatusDot} color=${it.dot} size=${7} />`}
        ${it.icon && html`<${Icon} name=${it.icon} size=${11} weight="semibold" />`}
        <${FitText} class="bw-menu-title">${it.title}</${FitText}>
        ${it.count !== undefined && html`<span class="bw-menu-count">${ltrIsolated(formatNumber(it.count))}</span>`}
      </button>`;
    })}
  </div>`;
}

function NavRow({ route, icon, iconColor, title, count, dot, rail, active, chosen, children, onClick }) {
  const ring = useFocusRing(`route.${route}`, 8);
  const go = onClick ?? (() => navigate(route));
  return html`<div class=${cx('bw-side-row', active && 'bw-side-row-active', chosen && 'bw-side-row-chosen')}
    data-route-row=${route}>
    <button type="button" ...${ring} class="bw-side-row-main" aria-current=${active ? 'page' : undefined}
      title=${rail ? title : undefined} aria-label=${rail ? title : undefined} onClick=${go}>
      <span class="bw-side-icon" style=${iconColor ? { color: iconColor } : undefined}><${Icon} name=${icon} size=${13} weight="semibold" /></span>
      ${!rail && html`<span class="bw-side-title bw-phrased"><span class="bw-side-title-sizer" aria-hidden="true">${title}</span>
        <span class="bw-side-title-text">${title}</span></span>`}
      ${!rail && count !== undefined && count !== null && html`<span class="bw-side-count">${ltrIsolated(formatNumber(count))}</span>`}
      ${dot && html`<span class="bw-side-dot" style=${{ background: dot }}></span>`}
    </button>
    ${children}
  </div>`;
}

function RandomRow({ state, rail, active }) {
  const on = Boolean(settingsOf(state).random_enabled);
  const menuOpen = nav.use((v) => v.randomQuickMenuOpen);
  const pill = useRef(null);
  const row = useRef(null);
  const label = useRef(null);
  const type = shuffleTypeLabel(state);
  // The row's title keeps its one line and the type is never cut: a type (a preset's or a pack's
  // name) that does not fit beside the title whole goes under it, fitted to the row by the one
  // rule. "All" and "Custom" are one short word in every language: they stay whole beside the
  // title, which wraps instead.
  const word = isPlainShuffleType(state);
  // A title that breaks only between phrases ("ランダムシャッフル" is one) cannot take a second
  // line: it keeps its line, and a type word that no longer fits beside it goes under it too.
  const whole = word && breaksBetweenPhrases();
  const stacked = useCompactFallback(row, label, `${type}|${rail}|${whole}`);
  const typeRing = useFocusRing('route.random.type', 8);
  const chevronRing = useFocusRing('route.random.menu', 8);
  const iconColor = active || on ? 'var(--bw-accent)' : undefined;
  return html`<div ref=${row} class=${cx('bw-side-random', word && !whole && 'bw-side-random-word',
    stacked && 'bw-side-random-stacked')}>
    <${NavRow} route="random" icon="shuffle" iconColor=${iconColor} title=${t('Random Shuffle')} rail=${rail} active=${active}
      dot=${rail && on ? 'var(--bw-accent)' : null}>
      ${!rail && html`<span ref=${pill} class=${cx('bw-shuffle-pill', on && 'bw-shuffle-pill-on')}>
        <button type="button" ...${typeRing} class="bw-shuffle-type" ref=${label}
          title=${`${type}\n${t(on ? 'Click to pause Random Shuffle' : 'Click to activate Random Shuffle')}`}
          onClick=${() => send('set_random', { on: !on })}><${FitText} wrap=${false}>${type}</${FitText}></button><span class="bw-shuffle-sep"></span>
        <button type="button" ...${chevronRing} class="bw-shuffle-chevron" aria-haspopup="menu" aria-expanded=${menuOpen ? 'true' : 'false'}
          title=${t('Quick-pick shuffle type or preset')} onClick=${() => nav.set({ randomQuickMenuOpen: !menuOpen })}>
          <${Icon} name="chevron.down" size=${9} weight="bold" /></button>
      </span>`}
    </${NavRow}>
    ${menuOpen && !rail && html`<${QuickMenu} state=${state} anchor=${pill} />`}
  </div>`;
}

function useHighlight(listRef, route, rail) {
  const [box, setBox] = useState(null);
  const lastRoute = useRef(null);
  useLayoutEffect(() => {
    const list = listRef.current;
    const measure = (animate) => {
      const row = list.querySelector(`[data-route-row="${CSS.escape(route)}"]`);
      if (!row) return setBox(null);
      const r = row.getBoundingClientRect();
      const l = list.getBoundingClientRect();
      setBox({ top: r.top - l.top, left: r.left - l.left, width: r.width, height: r.height, animate });
    };
    const routeChanged = lastRoute.current !== null && lastRoute.current !== route;
    lastRoute.current = route;
    measure(routeChanged && !reduceMotion());
    const observer = new ResizeObserver(() => measure(false));
    observer.observe(list);
    return () => observer.disconnect();
  }, [route, rail, currentLanguage()]);
  return box;
}

export function Sidebar({ state, rail }) {
  const s = settingsOf(state);
  const route = nav.use((v) => v.dashboardRoute);
  const presentations = nav.use((v) => v.presentations);
  const brand = useBrandReveal(presentations);
  const status = statusPresentation(state);
  const enabled = s.enabled !== false;
  const list = useRef(null);
  const highlight = useHighlight(list, route, rail);
  const footerRow = useRef(null);
  const ticketSlot = useRef(null);
  const compactTicket = useCompactFallback(footerRow, ticketSlot, `footer|${rail}`, { wrapOK: true });
  const masterRing = useFocusRing('side.master', 12);
  const logoRing = useFocusRing('side.logo', 8);
  const versionRing = useFocusRing('side.version', 6);
  const soundRing = useFocusRing('side.sound', 8);
  const rt = runtime(state);
  const today = useClosesToday(state);
  const chosenPack = s.random_enabled ? null : packOfEffect(state, s.effect);
  const sync = syncOf(state);
  const help = masterHoverText(enabled);
  const { level, active: soundActive } = soundLevel(s);

  useEffect(() => {
    if (rail) nav.set({ randomQuickMenuOpen: false });
  }, [rail]);

  const master = rail
    ? html`<button type="button" ...${masterRing} class="bw-side-master-rail" role="switch" aria-checked=${enabled ? 'true' : 'false'}
        aria-label=${t('Play Close Animations')} title=${`${status.text} · ${help}`} onClick=${() => send('set_enabled', { on: !enabled })}>
        <${StatusDot} color=${status.color} size=${6} /><${Icon} name=${enabled ? 'pause.fill' : 'play.fill'} size=${10} weight="semibold" />
      </button>`
    : html`<button type="button" ...${masterRing} class="bw-side-master" role="switch" aria-checked=${enabled ? 'true' : 'false'}
        aria-label=${t('Play Close Animations')} title=${help} onClick=${() => send('set_enabled', { on: !enabled })}>
        <${StatusDot} color=${status.color} size=${6} /><${FitText} class="bw-side-status">${status.text}</${FitText}><${Switch} on=${enabled} />
      </button>`;

  const groups = [
    { id: 'stage', rows: [
      html`<${NavRow} key="overview" route="overview" icon="sparkles" title=${t('Overview')} rail=${rail} active=${route === 'overview'} />`,
      html`<${RandomRow} key="random" state=${state} rail=${rail} active=${route === 'random'} />`,
      html`<${NavRow} key="history" route="history" icon="clock" title=${t('Close History')} rail=${rail} active=${route === 'history'}
        count=${today > 0 ? today : null} />`,
    ] },
    { id: 'packs', title: t('Effect Packs'), rows: visiblePacks(state).map((p) => {
      const here = chosenPack === p;
      return html`<${NavRow} key=${p} route=${`pack:${p}`} icon=${packMeta(state, p).symbol} iconColor=${packColor(p, 'accent')}
        title=${packTitle(state, p)} rail=${rail} active=${route === `pack:${p}`} count=${packMeta(state, p).effects.length}
        chosen=${here} dot=${rail && here ? packColor(p, 'accent') : null} />`;
    }) },
    { id: 'prefs', title: t('Preferences'), rows: [
      html`<${NavRow} key="general" route="general" icon="gearshape" title=${t('General')} rail=${rail} active=${route === 'general'} />`,
      html`<${NavRow} key="rules" route="rules" icon="checklist" title=${t('Rules & Quiet')} rail=${rail} active=${route === 'rules'}
        dot=${meetingQuietOn(state) && rt.active_meeting_app ? 'var(--bw-amber)' : null} />`,
      html`<${NavRow} key="sync" route="sync" icon="icloud" title=${t('Cloud Sync')} rail=${rail} active=${route === 'sync'}
        dot=${isSyncAttention(sync) ? 'var(--bw-amber)' : null} />`,
      html`<${NavRow} key="about" route="about" icon="shield" title=${t('Privacy & About')} rail=${rail} active=${route === 'about'}
        dot=${updateOf(state).status === 'available' ? 'var(--bw-accent)' : null} />`,
    ] },
  ];

  return html`<aside class=${cx('bw-sidebar', rail && 'bw-sidebar-rail')} data-nav-column data-sidebar=${rail ? 'rail' : 'expanded'}>
    <div class="bw-side-head">
      ${rail
        ? html`<button type="button" ...${logoRing} class="bw-side-logo" title=${`Brindlewick · ${versionLabel(state)}`}
            onClick=${() => navigate('about')}><${AppLogo} size=${28} paused=${!enabled} /></button>`
        : html`<div class="bw-side-brand">
            <button type="button" ...${logoRing} class=${cx('bw-side-logo', !brand.logoShown && 'bw-header-logo-hidden')}
              aria-label="Brindlewick" onClick=${brand.replay}><${AppLogo} size=${27} paused=${!enabled} /></button>
            <div class="bw-side-brand-text">
              <span class="bw-header-wordmark" onClick=${brand.replay}><${BrandWordmarkText} run=${brand.textRun} size=${14} /></span>
              <button type="button" ...${versionRing} class="bw-side-version" onClick=${() => navigate('about')}>
                <${VersionLabel} state=${state} /><${ChannelBadge} state=${state} /></button>
            </div>
          </div>`}
      ${master}
    </div>
    <nav class="bw-side-nav">
      <div class="bw-side-list" ref=${list}>
        ${highlight && html`<span class=${cx('bw-side-highlight', highlight.animate && 'bw-side-highlight-animate')}
          style=${{ transform: `translate(${highlight.left}px, ${highlight.top}px)`, width: `${highlight.width}px`,
            height: `${highlight.height}px` }}></span>`}
        ${groups.map((g) => html`<div key=${g.id} class="bw-side-group" data-group=${g.id}>
          ${g.title && (rail ? html`<div class="bw-side-sep"></div>` : html`<div class="bw-side-heading">${g.title}</div>`)}
          ${g.rows}
        </div>`)}
      </div>
    </nav>
    <div class="bw-side-audio">
      ${rail
        ? html`<button type="button" ...${soundRing} class="bw-side-sound-rail" aria-label=${t('Play Sound')}
            title=${`${t('Play Sound')} · ${s.sound_enabled === false ? t('Off') : formatNumber(level * 5, { percent: true })}`}
            onClick=${() => send('set_sound_on', { on: !soundActive })}>
            <${Icon} name=${soundActive ? 'speaker.wave.2.fill' : 'speaker.slash.fill'} size=${13} weight="semibold" />
            <span class="bw-side-mini-bar" style=${{ width: `${s.sound_enabled === false ? 0 : Math.max(3, 24 * (level / 20))}px` }}></span>
          </button>`
        : html`<div class="bw-side-audio-card"><${SoundControls} item="side" /></div>`}
    </div>
    <div class="bw-side-footer" ref=${footerRow}>
      ${rail
        ? html`<${TicketButton} compact=${true} item="side.ticket" />
          <button type="button" class="bw-side-power" data-item="side.quit" title=${`${t('Quit')} (Ctrl+Q)`}
            aria-label=${t('Quit Brindlewick')} onClick=${() => host.quit()}><${Icon} name="power" size=${13} weight="semibold" /></button>`
        : html`<span class="bw-ticket-slot" ref=${ticketSlot}><${TicketButton} compact=${compactTicket} item="side.ticket" /></span>
          <${QuitButton} item="side.quit" />`}
    </div>
  </aside>`;
}

export { PACKS };
