// State messages the program itself sent to a page (fixtures/state/*.json), replayed by the tests.
// "full" is the full state a page receives after "ready"; the others are the incremental states
// that followed commands to the random editor, each merged over the full one as the store does.
// Overrides are merged one level deep, so a test can change single settings or random members.
import { readFileSync } from 'node:fs';
import { fixtureFile } from './server.mjs';

const cache = new Map();

export function capturedState(name) {
  if (!cache.has(name)) cache.set(name, JSON.parse(readFileSync(fixtureFile(`state/${name}.json`), 'utf8')));
  return structuredClone(cache.get(name));
}

const mergeOneLevel = (base, over) => {
  const out = { ...base };
  for (const [k, v] of Object.entries(over)) {
    out[k] = v && typeof v === 'object' && !Array.isArray(v) && base[k] && typeof base[k] === 'object' ? { ...base[k], ...v } : v;
  }
  return out;
};

export function hostState(name, overrides = {}) {
  const full = capturedState('full');
  const merged = name === 'full' ? full : { ...full, ...capturedState(name) };
  return mergeOneLevel(merged, overrides);
}
