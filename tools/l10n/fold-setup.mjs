// Folds per-language installer tables (locales/setup/<code>.json, from before the installer's
// catalogue was cut from the program's tables) into locales/<code>.json, then removes them.
//
//   node tools/l10n/fold-setup.mjs [--dry-run]
//
// A key the language's table lacks is taken from the installer table. Where both hold the key with
// different texts, the program's text stays and the difference is printed: both programs show one
// wording, and which one is a translator's call. Every table is rewritten in the order of en.json
// (keys en.json lacks go last), in the same layout.
import { readFileSync, writeFileSync, readdirSync, existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { LOCALES } from './check.mjs';

export function foldSetup({ dir = LOCALES, dryRun = false, log = console.log } = {}) {
  const setupDir = join(dir, 'setup');
  if (!existsSync(setupDir)) { log('nothing to fold: locales/setup/ does not exist'); return { conflicts: 0 }; }
  const english = JSON.parse(readFileSync(join(dir, 'en.json'), 'utf8'));
  let conflicts = 0;
  for (const name of readdirSync(setupDir).filter((n) => n.endsWith('.json')).sort()) {
    const setup = JSON.parse(readFileSync(join(setupDir, name), 'utf8'));
    const path = join(dir, name);
    const table = existsSync(path) ? JSON.parse(readFileSync(path, 'utf8')) : {};
    let added = 0;
    for (const [key, text] of Object.entries(setup)) {
      if (!Object.hasOwn(english, key)) { log(`${name} ${JSON.stringify(key)}: not a key of en.json, left out`); continue; }
      if (!Object.hasOwn(table, key)) { table[key] = text; added += 1; continue; }
      if (table[key] !== text) {
        conflicts += 1;
        log(`${name} ${JSON.stringify(key)}: kept ${JSON.stringify(table[key])}, installer had ${JSON.stringify(text)}`);
      }
    }
    const ordered = {};
    for (const key of Object.keys(english)) if (Object.hasOwn(table, key)) ordered[key] = table[key];
    for (const key of Object.keys(table)) if (!Object.hasOwn(ordered, key)) ordered[key] = table[key];
    log(`${name}: ${added} installer texts added`);
    if (!dryRun) writeFileSync(path, `${JSON.stringify(ordered, null, 2)}\n`);
  }
  if (!dryRun) rmSync(setupDir, { recursive: true });
  return { conflicts };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const { conflicts } = foldSetup({ dryRun: process.argv.includes('--dry-run') });
  if (conflicts) console.log(`${conflicts} texts differ between the two tables: check the kept ones`);
}
