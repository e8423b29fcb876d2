// Loads the pages' modules into Node for tests of their pure functions. The modules import the
// framework and the generated files by absolute paths (as the page does), so those are resolved
// against a staged copy of the files; the few browser globals touched at load are stood in for.
import { register } from 'node:module';
import { pathToFileURL } from 'node:url';
import { assetRoot } from './server.mjs';

const root = pathToFileURL(`${assetRoot()}/`).href;
register('./resolve-hook.mjs', import.meta.url, { data: { root } });

// Messages the modules send end up here instead of a host.
export const sent = [];
globalThis.__bwTestBridge = (message) => sent.push(JSON.parse(JSON.stringify(message)));
// Style sheets are irrelevant here; the link element only has to exist.
globalThis.document ??= {
  baseURI: 'http://127.0.0.1/',
  head: { appendChild() {} },
  createElement: () => ({ addEventListener() {} }),
};

export const load = (path) => import(new URL(path, root).href);
