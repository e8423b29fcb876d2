// The random shuffle editor: presets, the probability card, the toolbar and one card per pack.
// The random window frames it; the settings page embeds it (`embedded`). It draws the pushed
// state and keeps only presentational state, in a record the host page owns:
//
//   const [ui, set] = useRandomUi();
//   html`<${RandomEffectView} state=${state} ui=${ui} set=${set} embedded />`
import { html, cx, useState, useEffect, useCallback } from '../../core/lib.js';
import { styleSheet } from '../../core/style.js';
import { on } from '../../core/bridge.js';
import { t } from '../../core/i18n.js';
import { randomState, visiblePacks, packEffects } from '../../panel/model.js';
import { weightContext } from './random-model.js';
import { useFloatingLayer, Floating } from './floating.js';
import { PresetSection, PresetMenu } from './random-presets.js';
import { ProbabilityCard, WeightPopover, GroupWeightPopover } from './random-weights.js';
import { PackCard, Toolbar, SpeedPopover, SoundMenu } from './random-rows.js';

styleSheet(new URL('./random-view.css', import.meta.url));

const COPIED_MS = 1500;

export const initialRandomUi = () => ({
  expanded: new Set(['confetti', 'prism']),
  collapsedPacks: new Set(),
  weightMode: false,
  composerOpen: false,
  composerMode: 'new',
  composerSeed: 'current',
  composerName: '',
  managerOpen: false,
  renaming: null,
  renameDraft: '',
  confirmDelete: null,
  copied: null,
  inspected: null,
});

// [ui, set]: set takes a partial record or a function of the record that returns one.
export function useRandomUi() {
  const [ui, setUi] = useState(initialRandomUi);
  const set = useCallback((patch) => setUi((u) => ({ ...u, ...(typeof patch === 'function' ? patch(u) : patch) })), []);
  return [ui, set];
}

export const isEditingName = (ui) => ui.composerOpen || ui.renaming !== null;

// Closes a rename, else the composer; whether it closed anything.
export function escapeRandomUi(ui, set) {
  if (ui.renaming !== null) {
    set({ renaming: null, renameDraft: '' });
    return true;
  }
  if (ui.composerOpen) {
    set({ composerOpen: false, composerName: '' });
    return true;
  }
  return false;
}

// One timer for the page: a newer copy replaces the older check mark and its timer.
let copiedTimer = 0;

function useCopiedMark(set) {
  useEffect(() => on('preset_copied', (m) => {
    if (m.ok !== true || typeof m.id !== 'string') return;
    const id = m.id;
    set({ copied: id });
    clearTimeout(copiedTimer);
    copiedTimer = setTimeout(() => set((u) => (u.copied === id ? { copied: null } : {})), COPIED_MS);
  }), [set]);
}

function FloatingLayer({ state, context, layer, set, close }) {
  switch (layer.kind) {
    case 'weight':
      return html`<${Floating} place=${layer.place} width=${256} kind="popover">
        <${WeightPopover} state=${state} context=${context} itemKey=${layer.key} /></${Floating}>`;
    case 'speed':
      return html`<${Floating} place=${layer.place} width=${248} kind="popover">
        <${SpeedPopover} state=${state} layer=${layer} /></${Floating}>`;
    case 'group':
      return html`<${Floating} place=${layer.place} width=${256} kind="popover">
        <${GroupWeightPopover} title=${layer.title} target=${layer.target} close=${close} /></${Floating}>`;
    case 'sound':
      return html`<${Floating} place=${layer.place} kind="menu" class="bw-rv-sound-menu" label=${t('Sound')}>
        <${SoundMenu} layer=${layer} close=${close} /></${Floating}>`;
    case 'presetMenu':
      return html`<${Floating} place=${layer.place} kind="menu" label=${layer.preset.name}>
        <${PresetMenu} state=${state} layer=${layer} set=${set} close=${close} /></${Floating}>`;
    default:
      return null;
  }
}

export function RandomEffectView({ state, ui, set, embedded = false }) {
  const layers = useFloatingLayer();
  useCopiedMark(set);
  const context = weightContext(state);
  const packs = visiblePacks(state).filter((p) => packEffects(state, p).length > 0);
  const soundOff = state?.settings?.sound_enabled === false;
  const showProbability = (ui.weightMode || context.custom > 0) && context.selected.length > 0;
  return html`<div class=${cx('bw-rv', embedded && 'bw-rv-embedded', ui.weightMode && 'bw-rv-weight-mode')}
    data-random-view>
    <${PresetSection} state=${state} ui=${ui} set=${set} layers=${layers} />
    ${showProbability && html`<${ProbabilityCard} state=${state} context=${context} layers=${layers} />`}
    <${Toolbar} state=${state} ui=${ui} set=${set} packs=${packs} />
    ${packs.map((pack) => html`<${PackCard} key=${pack} state=${state} context=${context} pack=${pack} ui=${ui} set=${set}
      layers=${layers} embedded=${embedded} />`)}
    ${embedded && soundOff && html`<p class="bw-rv-muted-line">${t('Sound is currently muted.')}</p>`}
    ${layers.layer && html`<${FloatingLayer} state=${state} context=${context} layer=${layers.layer} set=${set}
      close=${layers.close} />`}
  </div>`;
}

export { randomState };
