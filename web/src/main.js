// The pages run from their modules: each page module is loaded by the name in ?win=. The program
// serves each page as one bundle instead (tools/build.mjs); a page without one starts here.
import { windowName } from './core/host.js';
import { start } from './start.js';

async function loadPage(name) {
  // The name only ever selects one of our own page folders.
  if (!/^[a-z0-9-]+$/.test(name)) return null;
  try {
    return (await import(`./windows/${name}/index.js`)).default ?? null;
  } catch (e) {
    console.error(`page "${name}" failed to load`, e);
    return null;
  }
}

start(() => loadPage(windowName));
