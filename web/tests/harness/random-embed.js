// The random view as the settings page embeds it, on a page of its own for the tests.
import { html } from '../../core/lib.js';
import { useAppState } from '../../core/store.js';
import { RandomEffectView, useRandomUi } from '../random/random-view.js';

export default function RandomEmbed() {
  const state = useAppState();
  const [ui, set] = useRandomUi();
  return html`<div style="width: 640px; padding: 16px 20px; box-sizing: border-box">
    <${RandomEffectView} state=${state} ui=${ui} set=${set} embedded />
  </div>`;
}
