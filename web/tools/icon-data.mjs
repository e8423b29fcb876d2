// Writes src/core/icon-data.js: the generic icons the pages name, taken from Lucide's node table.
import { ICON_NAMES } from './icon-names.mjs';

export function iconDataJs(nodes, version) {
  const table = {};
  for (const name of Object.keys(ICON_NAMES).sort()) {
    const [source, fill = [], knockout = []] = ICON_NAMES[name];
    const icon = nodes[source];
    if (!icon) throw new Error(`icon "${name}": Lucide has no icon "${source}"`);
    for (const i of [...fill, ...knockout]) {
      if (i >= icon.length) throw new Error(`icon "${name}": node ${i} outside "${source}"`);
    }
    table[name] = { source, nodes: icon, fill, knockout };
  }
  return `// Generated at build time from lucide-static ${version} (ISC licence); do not edit.\n` +
    `export const ICONS = Object.freeze(${JSON.stringify(table)});\n`;
}
