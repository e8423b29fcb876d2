// The design tokens' module as the pages import it: its sizes and times are numbers, and frozen.
// It needs no page: it is read in Node. The gallery's controls stay in the browser
// (components.test.mjs): the gallery is a test page run from its modules, with no bundle for a
// DOM of its own to run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './support/modules.mjs';

test('the tokens\' module: sizes and times as numbers, frozen', async () => {
  const m = await load('gen/tokens.js');
  assert.deepEqual([m.Typo.headline, m.Radius.l, m.Motion.tactileMs, Object.isFrozen(m.Motion)], [16, 12, 305, true]);
});
