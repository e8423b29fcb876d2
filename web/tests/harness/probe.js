// A page for shell tests: renders a little and hands the core modules to the test.
import { html } from '../../core/lib.js';
import * as store from '../../core/store.js';
import * as i18n from '../../core/i18n.js';
import * as theme from '../../core/theme.js';
import * as host from '../../core/host.js';
import * as bridge from '../../core/bridge.js';
import { Icon } from '../../core/icons.js';

window.__bw = { store, i18n, theme, host, bridge };

export default function Probe({ language, dark }) {
  const state = store.useAppState();
  return html`<div data-probe style="width: 300px; height: 120.4px">
    <p data-look>${language} ${dark ? 'dark' : 'light'}</p>
    <p data-closes>${i18n.t('%lld closes', state?.runtime?.closes_today ?? 0)}</p>
    <${Icon} name="chevron.forward" size=${16} class="probe-chevron" />
    <${Icon} name="lock.fill" size=${16} class="probe-lock" />
  </div>`;
}
