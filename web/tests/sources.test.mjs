// What the page sources name must exist: every literal text passed to t / tk is a key of the
// English table, every literal icon name has an icon, and the English table keeps its Linux
// wording in one list. Nothing here is drawn: the pages' modules are read in Node, and an icon is
// made in a DOM of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { useDomPages } from './support/dom.mjs';
import { load } from './support/modules.mjs';
import { capturedState } from './support/states.mjs';
import { SOUND_TITLE, SOUND_DETAIL } from '../tools/catalog-ui.mjs';
import {
  sourceFiles, englishTable, translatedLiterals, iconLiterals, literalValue, lineOf, shortPath,
} from './support/sources.mjs';

const dom = useDomPages();

const sources = sourceFiles().map((path) => ({ path, text: readFileSync(path, 'utf8') }));

test('the literal finder reads quotes, escapes, choices and skips look-alikes', () => {
  const cases = [
    [String.raw`t('It’s on')`, ['It’s on']],
    [String.raw`tk("A \"quoted\" word")`, ['A "quoted" word']],
    [String.raw`t('Line one\nLine two', n)`, ['Line one\nLine two']],
    ['t(`Plain template`)', ['Plain template']],
    ['t(`With ${x}`)', []],
    [String.raw`t(open ? 'Hides' : 'Shows')`, ['Hides', 'Shows']],
    [String.raw`set('x'); sort('y'); obj.t('z'); format('w')`, []],
    [String.raw`t(row.title)`, []],
  ];
  for (const [text, keys] of cases) {
    assert.deepEqual(translatedLiterals(text).map((f) => f.key).sort(), [...keys].sort(), text);
  }
  assert.equal(literalValue(String.raw`'\u2066x\u{1F600}'`), '\u2066x\u{1F600}');
});

test('every literal passed to t or tk under web/src is a key of locales/en.json', () => {
  const table = englishTable();
  const missing = [];
  let seen = 0;
  for (const { path, text } of sources) {
    for (const { key, index } of translatedLiterals(text)) {
      seen += 1;
      if (!Object.hasOwn(table, key)) missing.push(`${shortPath(path)}:${lineOf(text, index)} ${JSON.stringify(key)}`);
    }
  }
  assert.ok(seen > 0, 'the finder found no texts at all');
  assert.deepEqual(missing, [], `texts missing from locales/en.json:\n${missing.join('\n')}`);
});

test('the catalogue texts the pages show are keys of locales/en.json', () => {
  const table = englishTable();
  const state = capturedState('full');
  const texts = [
    ...state.catalog.flatMap((e) => [e.title_key, ...e.styles.map((s) => s.title_key)]),
    ...state.pack_meta.map((p) => p.title),
    ...Object.values(SOUND_TITLE), ...Object.values(SOUND_DETAIL),
  ];
  assert.ok(texts.length > 200);
  assert.deepEqual([...new Set(texts.filter((k) => !Object.hasOwn(table, k)))], []);
});

test('the texts kept in the pages\' data tables are keys of locales/en.json', async () => {
  const feedback = await load('src/windows/feedback/feedback-view.js');
  const model = await load('src/panel/model.js');
  const privacy = await load('src/windows/privacy/privacy-view.js');
  const texts = [
    ...feedback.CATEGORIES.flatMap((c) => [c.label, c.placeholder]), ...feedback.TABS.map((c) => c.label),
    ...model.WEIGHT_TIERS, ...Object.values(model.PACK_META).map((p) => p.title),
    // The privacy notice's rows (a row without a badge or a detail has none) and the live state of
    // each permission.
    ...[
      ...[...privacy.PERMISSION_ROWS, ...privacy.DATA_ROWS].flatMap((r) => [r.title, r.badge, r.purpose, r.detail]),
      privacy.NETWORK_TOGGLE_TEXT, privacy.NETWORK_DETAIL, ...['watch', 'capture', 'login'].flatMap((id) => [
        privacy.liveStatus(id, {}).text, privacy.liveStatus(id, { capture_window_content: true }, 'on').text,
        privacy.liveStatus(id, {}, 'theirs').text]),
    ].filter(Boolean),
  ];
  const table = englishTable();
  assert.deepEqual(texts.filter((k) => !Object.hasOwn(table, k)), []);
});

// Windows-only names a Linux user must never read in an English text.
const WINDOWS_ONLY = /\bWindows\b|\bWINDOWS\b|PrintWindow|ms-settings:|\b[Rr]egistry\b|WebView2|Segoe|Start menu|Task Manager|\b[Tt]askbar\b|%APPDATA%|Program Files/;
// Texts that name another system because a sync peer runs it.
const TRUE_OF_A_PEER = new Set(['From Windows']);
// Texts that send the user along a path this desktop does not have: the tray here has a menu
// without that item, and on most panels no click that opens the tray panel.
const PATH_NOT_HERE = new Set(['Review this anytime from the tray icon → Permissions & Privacy.']);
const sameWords = (key, value) => value.replace(/%\d+\$(@|lld)/g, '%$1') === key;

test('English values equal their keys except the Linux wording, one list at the end of the table', () => {
  const entries = Object.entries(englishTable());
  const wording = [];
  let firstWording = -1;
  entries.forEach(([key, value], i) => {
    if (typeof value !== 'string' || sameWords(key, value)) {
      if (firstWording >= 0) assert.fail(`"${key}" follows the Linux wording list; ordinary entries go before it`);
      return;
    }
    if (firstWording < 0) firstWording = i;
    wording.push([key, value]);
  });
  assert.ok(wording.length > 0, 'no Linux wording rows');
  for (const [key, value] of entries) {
    // A synced profile may really come from a Windows machine.
    if (TRUE_OF_A_PEER.has(key)) continue;
    const texts = typeof value === 'string' ? [value] : Object.values(value);
    for (const text of texts) assert.doesNotMatch(text, WINDOWS_ONLY, `the English text for "${key}"`);
  }
  // A wording row exists because its key names something of Windows.
  for (const [key] of wording) {
    if (!PATH_NOT_HERE.has(key)) assert.match(key, WINDOWS_ONLY, `"${key}" needs no Linux wording`);
  }
  for (const key of PATH_NOT_HERE) assert.ok(wording.some(([k]) => k === key), `"${key}" has no Linux wording`);
});

test('every literal icon name has an icon, and an unknown name is reported', async () => {
  const names = new Map();
  for (const { path, text } of sources) {
    for (const { name, index } of iconLiterals(text)) names.set(name, `${shortPath(path)}:${lineOf(text, index)}`);
  }
  for (const required of ['memorychip', 'internaldrive', 'power', 'lock.shield', 'bubble.left']) {
    assert.ok(names.has(required), `the finder missed "${required}"`);
  }
  const { icons, lib, window, problems, close } = await dom.modules({ icons: '/src/core/icons.js', lib: '/src/core/lib.js' });
  const unknown = [...names.keys()].filter((n) => !icons.iconEntry(n));
  assert.deepEqual(unknown.map((n) => `${names.get(n)} "${n}"`), []);
  assert.deepEqual(problems, []);

  // Drawing a name without an entry shows nothing and fails any page test through the console.
  const box = window.document.createElement('div');
  window.document.body.append(box);
  lib.render(lib.html`<${icons.Icon} name="no.such.icon" /><${icons.Icon} name="no.such.icon" />`, box);
  assert.equal(box.innerHTML, '');
  assert.deepEqual(problems, ['icon "no.such.icon" has no entry']);
  close();
});

test('every style of the catalogue has its own variant icon', async () => {
  const { STYLE_DETAIL, EFFECT_SYMBOL } = await load('gen/catalog-ui.js');
  const { VARIANT_ICONS, variantIconKey } = await load('src/core/variant-icons.js');
  const { iconEntry } = await load('src/core/icons.js');
  assert.deepEqual({
    styles: Object.keys(STYLE_DETAIL).filter((k) => !VARIANT_ICONS[variantIconKey(...k.split('.'))]),
    symbols: Object.values(EFFECT_SYMBOL).filter((name) => !iconEntry(name)),
    key: [variantIconKey('scan', 'dotBlocks'), variantIconKey('tv'), variantIconKey('portal', 'default')],
  }, { styles: [], symbols: [], key: ['scan.dot-blocks', 'tv', 'portal'] });
});
