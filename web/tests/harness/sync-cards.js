// A page for the sync card tests: both cards at the tray panel's content width.
import { html } from '../../core/lib.js';
import { useAppState } from '../../core/store.js';
import { SyncCloudCard, SyncLocalBackupCard } from '../../panel/sync-cards.js';

export default function SyncCardsProbe() {
  const state = useAppState();
  return html`<div data-panel-root style="width: 284px; padding: 12px; display: flex; flex-direction: column; gap: 10px">
    <${SyncCloudCard} state=${state} />
    <${SyncLocalBackupCard} state=${state} />
  </div>`;
}
