// The privacy notice's states, for its tests in either engine: pending (its review, every row open)
// and accepted (its read-only form).
import { fullState } from './browser.mjs';

export const pendingState = (settings = {}) => fullState({
  required_privacy_version: 9,
  settings: { appearance: 'light', volume: 10, privacy_notice_version: 0, ...settings },
});
export const acceptedState = (settings = {}) => pendingState({ privacy_notice_version: 9, ...settings });

export const lastOf = async (sent, predicate) => (await sent()).filter(predicate).at(-1);
export const typesSent = async (sent) => (await sent()).map((m) => (m.type === 'window' ? `window:${m.op}` : m.type));
export const expandedRows = (page) => page.$$eval('[aria-expanded="true"]',
  (els) => els.map((el) => el.closest('[data-row]').dataset.row));
