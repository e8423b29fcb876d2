// The close history as the host sends it (fixtures/history/*.json): the full list, one appended
// close and a running diagnostics capture, recorded at a fixed time in a fixed time zone that the
// page's clock is set to. The scenario's settings hold the rules its records refer to.
import { readFileSync } from 'node:fs';
import { fixtureFile } from './server.mjs';
import { panelState } from './panel-state.mjs';

export function historyScenario(name = 'session') {
  return JSON.parse(readFileSync(fixtureFile(`history/${name}.json`), 'utf8'));
}

export const IDLE_DIAGNOSTICS = Object.freeze({ capturing: false, events: [], seconds_remaining: 0, type: 'diagnostic_update' });

// What the host answers: the list and the capture for "history_request", the capture for
// "diagnostic_request".
export function historyReplies(scenario, { diagnostics = IDLE_DIAGNOSTICS } = {}) {
  return {
    history_request: [scenario.messages.history_update, diagnostics],
    diagnostic_request: [diagnostics],
  };
}

export function historyState(scenario, { settings = {}, ...rest } = {}) {
  return panelState({ settings: { ...scenario.settings, ...settings }, ...rest });
}

export const scenarioOptions = (scenario, options = {}) => ({ now: scenario.now, timezone: scenario.timezone,
  replies: historyReplies(scenario, options), state: historyState(scenario, options.state) });
