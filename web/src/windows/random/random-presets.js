// Saved presets: the pill bar with its actions, the clipboard card, the composer, the manager and
// the pills' context menu.
import { html, cx, useRef, useEffect } from '../../core/lib.js';
import { send } from '../../core/bridge.js';
import { t, formatNumber } from '../../core/i18n.js';
import { Icon } from '../../core/icons.js';
import { Button } from '../../components/buttons.js';
import { ScrollRow } from '../../components/scroll-row.js';
import { FitText } from '../../components/fit-text.js';
import { randomState } from '../../panel/model.js';
import { catalogKeys, clipboardTitle, offersSeedChoice, contextMenuPlacement } from './random-model.js';
import { MenuItem, viewport } from './floating.js';

export const PRESET_NAME_MAX = 64;

const closedManager = { managerOpen: false, renaming: null, renameDraft: '', confirmDelete: null };
const closedComposer = { composerOpen: false, composerName: '' };

// What a click on a pill or a manager name does: a usable preset is applied, an unusable one is
// only marked, and a second click unmarks it.
function choosePreset(preset, set) {
  if (!preset.usable) {
    set((u) => ({ inspected: u.inspected === preset.id ? null : preset.id }));
    return;
  }
  set({ inspected: null, ...closedComposer });
  send('preset_apply', { id: preset.id });
}

function storedVariantCount(state, id, known) {
  const stored = (state?.settings?.random_presets ?? []).find((p) => p?.id === id);
  return (stored?.variants ?? []).filter((k) => known.has(k)).length;
}

function RoundButton({ symbol, label, onClick, action, on }) {
  return html`<button type="button" class=${cx('bw-rv-round', on && 'bw-rv-round-on')} title=${label} aria-label=${label}
    data-action=${action} onClick=${onClick}><${Icon} name=${symbol} size=${11} weight="semibold" /></button>`;
}

function Pill({ state, preset, active, dirty, ui, set, layers, known }) {
  const inspected = ui.inspected === preset.id;
  const onContextMenu = (e) => {
    e.preventDefault();
    layers.open({ id: `menu:${preset.id}`, kind: 'presetMenu', preset, place: contextMenuPlacement(e.clientX, e.clientY, viewport()) });
  };
  const showDirty = active && dirty;
  return html`<button type="button" class=${cx('bw-rv-pill', (active || inspected) && 'bw-rv-pill-on',
    !preset.usable && !inspected && 'bw-rv-pill-unusable')} data-preset=${preset.id}
    title=${preset.name} aria-pressed=${active ? 'true' : 'false'}
    onClick=${() => choosePreset(preset, set)} onContextMenu=${onContextMenu}>
    <${FitText} class="bw-rv-pill-name">${preset.name}</${FitText}>
    ${showDirty
      ? html`<span class="bw-rv-dirty-dot" role="img" aria-label=${t('Unsaved changes')} title=${t('Unsaved changes')} data-dirty></span>`
      : html`<span class="bw-rv-pill-count">${formatNumber(storedVariantCount(state, preset.id, known))}</span>
        ${preset.weight_count > 0 && html`<span class="bw-rv-pill-badge" data-weight-count>
          <${Icon} name="slider.horizontal.3" size=${9} weight="semibold" />${formatNumber(preset.weight_count)}</span>`}`}
  </button>`;
}

function PresetBar({ state, ui, set, layers }) {
  const random = randomState(state);
  const presets = random.presets;
  const active = presets.find((p) => p.id === random.active_preset_id) ?? null;
  const dirty = Boolean(active && random.active_dirty);
  const known = catalogKeys(state);
  const openComposer = (mode) => set({ composerOpen: true, composerMode: mode, composerSeed: 'current', composerName: '' });
  const toggleManager = () => set((u) => (u.managerOpen ? closedManager : { managerOpen: true, ...closedComposer }));
  return html`<div class="bw-rv-presetbar">
    ${presets.length === 0
      ? html`<span class="bw-rv-presets-empty">${t('No saved presets')}</span>`
      : html`<${ScrollRow} class="bw-rv-pills" data-preset-pills>
          ${presets.map((p) => html`<${Pill} key=${p.id} state=${state} preset=${p} active=${p.id === random.active_preset_id}
            dirty=${dirty} ui=${ui} set=${set} layers=${layers} known=${known} />`)}
        </${ScrollRow}>`}
    <span class="bw-rv-filler"></span>
    <span class="bw-rv-caps">
      ${dirty
        ? html`<${RoundButton} symbol="arrow.uturn.backward" label=${t('Discard unsaved changes')} action="discard"
            onClick=${() => send('preset_apply', { id: active.id })} />
          <button type="button" class="bw-rv-cap bw-rv-cap-primary" title=${t('Save changes to current preset')}
            data-action="save-preset" onClick=${() => send('preset_update_active')}>${t('Save')}</button>
          <button type="button" class="bw-rv-cap" data-action="save-as" onClick=${() => openComposer('saveAs')}>${t('Save As')}</button>`
        : html`${active && html`<${RoundButton} symbol=${ui.copied === active.id ? 'checkmark' : 'square.and.arrow.up'}
              label=${ui.copied === active.id ? t('Copied') : t('Copy Share Text')} action="share" on=${ui.copied === active.id}
              onClick=${() => send('preset_copy', { id: active.id })} />`}
          <button type="button" class="bw-rv-cap" data-action="new" onClick=${() => openComposer('new')}>
            <${Icon} name="plus" size=${10} weight="bold" />${t('New')}</button>`}
      ${presets.length > 0 && html`<button type="button" class=${cx('bw-rv-cap', ui.managerOpen && 'bw-rv-cap-on')}
        aria-expanded=${ui.managerOpen ? 'true' : 'false'} data-action="manage" onClick=${toggleManager}>${t('Manage')}</button>`}
    </span>
  </div>`;
}

function ClipboardCard({ offer }) {
  const update = offer.action === 'update_existing';
  return html`<section class="bw-rv-clipboard" data-clipboard=${offer.action}>
    <span class="bw-rv-clipboard-icon"><${Icon} name="doc.on.clipboard" size=${13} weight="medium" /></span>
    <span class="bw-rv-clipboard-title">${clipboardTitle(offer)}</span>
    <span class="bw-rv-clipboard-actions">
      <${Button} size="small" data-action="ignore" onClick=${() => send('clipboard_dismiss')}>${t('Ignore')}</${Button}>
      ${update && html`<${Button} size="small" data-action="save-as-new"
        onClick=${() => send('clipboard_save_as_new')}>${t('Save as New')}</${Button}>`}
      <${Button} size="small" variant="primary" data-action="import"
        onClick=${() => send('clipboard_import')}>${update ? t('Update') : t('Import')}</${Button}>
    </span>
  </section>`;
}

function NameField({ value, onInput, onEnter, label }) {
  const input = useRef(null);
  useEffect(() => input.current?.focus(), []);
  return html`<input ref=${input} type="text" class="bw-rv-name-field" value=${value} maxLength=${PRESET_NAME_MAX}
    placeholder=${t('Preset name…')} aria-label=${label} spellcheck="false"
    onInput=${(e) => onInput(e.currentTarget.value)}
    onKeyDown=${(e) => {
      if (e.key !== 'Enter' || e.isComposing) return;
      // The field's Enter never reaches the window's own Enter.
      e.preventDefault();
      e.stopPropagation();
      onEnter();
    }} />`;
}

function Composer({ ui, set, selectedCount }) {
  const name = ui.composerName.trim();
  const seedChoice = offersSeedChoice(ui.composerMode, selectedCount);
  const create = () => {
    if (!name) return;
    send('preset_save_new', { name, start_minimal: seedChoice && ui.composerSeed === 'minimal' });
    set(closedComposer);
  };
  return html`<section class="bw-rv-card bw-rv-composer" data-composer=${ui.composerMode}>
    <div class="bw-rv-composer-row">
      <${NameField} value=${ui.composerName} onInput=${(v) => set({ composerName: v })} onEnter=${create}
        label=${t('Preset name…')} />
      <${Button} size="small" variant="primary" disabled=${!name} data-action="create" onClick=${create}>
        ${ui.composerMode === 'saveAs' ? t('Save') : t('Create')}</${Button}>
      <${Button} size="small" data-action="cancel-composer" onClick=${() => set(closedComposer)}>${t('Cancel')}</${Button}>
    </div>
    ${seedChoice && html`<div class="bw-rv-seed" role="radiogroup" aria-label=${t('Start from')} data-seed>
      <span class="bw-rv-seed-label">${t('Start from')}</span>
      ${[['current', t('From current (%lld)', selectedCount)], ['minimal', t('Start minimal (2)')]].map(([seed, label]) => html`
        <button type="button" key=${seed} role="radio" aria-checked=${ui.composerSeed === seed ? 'true' : 'false'}
          class=${cx('bw-rv-seed-option', ui.composerSeed === seed && 'bw-rv-seed-on')} data-seed-option=${seed}
          onClick=${() => set({ composerSeed: seed })}>${label}</button>`)}
    </div>`}
  </section>`;
}

function ManagerRow({ preset, index, count, active, ui, set }) {
  const renaming = ui.renaming === preset.id;
  const confirming = ui.confirmDelete === preset.id;
  const confirmRename = () => {
    const name = ui.renameDraft.trim();
    if (name) send('preset_rename', { id: preset.id, name });
    set({ renaming: null, renameDraft: '' });
  };
  const remove = () => {
    send('preset_delete', { id: preset.id });
    set(count === 1 ? closedManager : { confirmDelete: null });
  };
  return html`<div class=${cx('bw-rv-manager-row', active && 'bw-rv-manager-active')} data-manager-row=${preset.id}>
    <span class="bw-rv-move">
      <button type="button" class="bw-rv-icon-button" aria-label=${t('Move Up')} title=${t('Move Up')} disabled=${index === 0}
        data-action="move-up" onClick=${() => send('preset_move', { id: preset.id, delta: -1 })}>
        <${Icon} name="chevron.up" size=${10} weight="semibold" /></button>
      <button type="button" class="bw-rv-icon-button" aria-label=${t('Move Down')} title=${t('Move Down')}
        disabled=${index === count - 1} data-action="move-down" onClick=${() => send('preset_move', { id: preset.id, delta: 1 })}>
        <${Icon} name="chevron.down" size=${10} weight="semibold" /></button>
    </span>
    ${renaming
      ? html`<span class="bw-rv-rename">
          <${NameField} value=${ui.renameDraft} onInput=${(v) => set({ renameDraft: v })} onEnter=${confirmRename}
            label=${t('Rename')} />
          <${Button} size="small" variant="primary" disabled=${!ui.renameDraft.trim()} data-action="confirm-rename"
            onClick=${confirmRename}>${t('Confirm')}</${Button}>
          <${Button} size="small" data-action="cancel-rename" onClick=${() => set({ renaming: null, renameDraft: '' })}>${t('Cancel')}</${Button}>
        </span>`
      : html`<button type="button" class=${cx('bw-rv-manager-name', !preset.usable && 'bw-rv-manager-unusable')}
          onClick=${() => choosePreset(preset, set)}><${FitText}>${preset.name}</${FitText}></button>
        ${preset.follow_count > 0 && html`<span class="bw-rv-badge" title=${t('Follow Cursor')}>
          <${Icon} name="cursorarrow" size=${9} weight="semibold" />${formatNumber(preset.follow_count)}</span>`}
        ${preset.weight_count > 0 && html`<span class="bw-rv-badge" title=${t('Adjust random weight')}>
          <${Icon} name="slider.horizontal.3" size=${9} weight="semibold" />${formatNumber(preset.weight_count)}</span>`}
        <span class="bw-rv-filler"></span>
        ${confirming
          ? html`<${Button} size="small" variant="destructive" data-action="confirm-delete" onClick=${remove}>${t('Confirm Delete')}</${Button}>
            <${Button} size="small" data-action="cancel-delete" onClick=${() => set({ confirmDelete: null })}>${t('Cancel')}</${Button}>`
          : html`<span class="bw-rv-manager-actions">
            <${RoundButton} symbol=${ui.copied === preset.id ? 'checkmark' : 'square.and.arrow.up'} action="copy"
              label=${ui.copied === preset.id ? t('Copied') : t('Copy Share Text')} on=${ui.copied === preset.id}
              onClick=${() => send('preset_copy', { id: preset.id })} />
            <${RoundButton} symbol="pencil" label=${t('Rename')} action="rename"
              onClick=${() => set({ renaming: preset.id, renameDraft: preset.name, confirmDelete: null })} />
            <${RoundButton} symbol="plus.circle" label=${t('Duplicate')} action="duplicate"
              onClick=${() => send('preset_duplicate', { id: preset.id })} />
            <${RoundButton} symbol="trash" label=${t('Delete')} action="delete"
              onClick=${() => set({ confirmDelete: preset.id, renaming: null, renameDraft: '' })} />
          </span>`}`}
  </div>`;
}

function Manager({ state, ui, set }) {
  const random = randomState(state);
  const presets = random.presets;
  return html`<section class="bw-rv-card bw-rv-manager" data-manager>
    <div class="bw-rv-manager-head">
      <span class="bw-rv-manager-title">${t('Manage Presets (%lld)', presets.length)}</span>
      <span class="bw-rv-filler"></span>
      <button type="button" class="bw-rv-link" data-action="collapse-manager" onClick=${() => set(closedManager)}>${t('Collapse')}</button>
    </div>
    ${presets.map((p, i) => html`<${ManagerRow} key=${p.id} preset=${p} index=${i} count=${presets.length}
      active=${p.id === random.active_preset_id} ui=${ui} set=${set} />`)}
  </section>`;
}

export function PresetMenu({ state, layer, set, close }) {
  const random = randomState(state);
  const { preset } = layer;
  const act = (fn) => () => {
    fn();
    close();
  };
  const activeDirty = preset.id === random.active_preset_id && random.active_dirty;
  return html`
    ${preset.usable && html`<${MenuItem} onClick=${act(() => choosePreset(preset, set))}>${t('Apply')}</${MenuItem}>`}
    ${activeDirty && html`<${MenuItem} onClick=${act(() => send('preset_update_active'))}>${t('Save')}</${MenuItem}>`}
    <${MenuItem} onClick=${act(() => send('preset_copy', { id: preset.id }))}>${t('Copy Share Text')}</${MenuItem}>
    <${MenuItem} onClick=${act(() => set({ managerOpen: true, ...closedComposer, renaming: preset.id, renameDraft: preset.name,
      confirmDelete: null }))}>${t('Rename')}</${MenuItem}>
    <${MenuItem} onClick=${act(() => send('preset_duplicate', { id: preset.id }))}>${t('Duplicate')}</${MenuItem}>
    <span class="bw-rv-menu-sep" role="separator"></span>
    <${MenuItem} danger=${true} onClick=${act(() => {
      send('preset_delete', { id: preset.id });
      if (random.presets.length === 1) set(closedManager);
    })}>${t('Delete')}</${MenuItem}>`;
}

export function PresetSection({ state, ui, set, layers }) {
  const random = randomState(state);
  return html`<div class="bw-rv-presets">
    <${PresetBar} state=${state} ui=${ui} set=${set} layers=${layers} />
    ${random.clipboard_offer && html`<${ClipboardCard} offer=${random.clipboard_offer} />`}
    ${ui.composerOpen && html`<${Composer} ui=${ui} set=${set} selectedCount=${random.variant_count ?? 0} />`}
    ${ui.managerOpen && random.presets.length > 0 && html`<${Manager} state=${state} ui=${ui} set=${set} />`}
  </div>`;
}
