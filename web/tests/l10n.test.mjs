// The translation tables: en.json holds exactly the keys the code uses, every language's table has
// the shape its plural rules and placeholders need, and the pages' lookup picks the right forms
// from the real tables (languages whose table is not there yet are skipped).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, writeFileSync, readFileSync, mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import {
  cppLiterals, jsLiterals, cppTranslatedLiterals, keyDifferences, installerKeys, hostKeys, sources, ROOT,
} from '../../tools/l10n/keys.mjs';
import { localeProblems, tableProblems, presentLanguages, readTable, LANGUAGES, LOCALES } from '../../tools/l10n/check.mjs';
import { foldSetup } from '../../tools/l10n/fold-setup.mjs';
import { startServer } from './support/server.mjs';
import { OVERLAY } from './support/setup.mjs';
import { settled } from './support/views.mjs';
import { historyScenario, scenarioOptions } from './support/history.mjs';
import { panelState } from './support/panel-state.mjs';
import { load } from './support/modules.mjs';
import { openModules, openDomPage } from './support/dom.mjs';

test('the key finder reads the literals the lookups get, joined and unescaped', () => {
  const cpp = [
    ['translate(language, "Settings…")', ['Settings…']],
    ['translate(s.language, on ? "Pause" : "Resume")', ['Pause', 'Resume']],
    ['setup_translate(\n    w.language, "Please choose "\n    "a folder")', ['Please choose a folder']],
    ['t(w, "Browse\\u2026") + t(w, "Say \\"hi\\"")', ['Browse…', 'Say "hi"']],
    ['translate(language, label); scale_translate(1, "x"); t("one arg")', []],
    ['// translate(language, "In a comment")\ntranslate(l, "Real")', ['Real']],
  ];
  for (const [text, keys] of cpp) assert.deepEqual(cppTranslatedLiterals(text).map((f) => f.key), keys, text);
  assert.deepEqual(cppLiterals(`char q = '"'; auto s = "a" /* x */ "b"; R"(raw "c")"; "d"`).map((l) => l.value),
    ['ab', 'd']);
  // Templates with substitutions hold no key, and must not swallow the code after them.
  const js = String.raw`const a = ['Rare', "Low"]; const b = ${'`'}x ${'$'}{'inner'} y${'`'};
    const c = 'Long text ' +
      'joined'; const r = /it's/g; // don't
    const d = ${'`'}Plain${'`'};`;
  assert.deepEqual(jsLiterals(js).map((l) => l.value), ['Rare', 'Low', 'inner', 'Long text joined', 'Plain']);
});

test('locales/en.json holds every key the code uses and none it does not', async () => {
  const { missing, unused } = await keyDifferences(readTable('en'));
  assert.deepEqual(missing.map(([key, at]) => `${at} ${JSON.stringify(key)}`), [],
    'keys the code uses that en.json lacks (English value = the key)');
  assert.deepEqual(unused, [], 'keys of en.json that nothing uses');
});

test('the installer\'s key list is what the installer looks up, and each key is a plain English text', () => {
  const english = readTable('en');
  const list = installerKeys();
  assert.equal(new Set(list).size, list.length, 'a key listed twice');
  const setupFiles = sources().cpp.filter((f) => f.path.includes('/src/setup/'));
  const looked = new Set(setupFiles.flatMap((f) => cppTranslatedLiterals(f.text).map((l) => l.key)));
  const written = new Set(setupFiles.flatMap((f) => cppLiterals(f.text).map((l) => l.value)));
  assert.deepEqual([...looked].filter((k) => !list.includes(k)), [], 'looked up but not in locales/setup-keys.txt');
  assert.deepEqual(list.filter((k) => !written.has(k)), [], 'listed but written nowhere in the installer');
  for (const key of list) assert.equal(typeof english[key], 'string', key);
});

test('the program\'s data keys are listed where they are written, and the finder wants them all', async () => {
  const list = hostKeys();
  const keys = list.map((k) => k.key);
  assert.deepEqual(keys.filter((k, i) => keys.indexOf(k) !== i), [], 'a key listed twice');
  const files = new Map(sources().cpp.map((f) => [f.path.slice(ROOT.length), f.text]));
  const stale = list.filter(({ key, file }) => !files.has(file) || !cppLiterals(files.get(file)).some((l) => l.value === key));
  assert.deepEqual(stale.map(({ key, file }) => `${file} ${JSON.stringify(key)}`), [],
    'listed in locales/host-keys.txt but not written in that file');
  // A listed key the English table lacks is reported as missing, the way a looked-up literal is.
  const english = readTable('en');
  const without = Object.fromEntries(Object.entries(english).filter(([k]) => k !== list.at(-1).key));
  const { missing } = await keyDifferences(without);
  assert.deepEqual(missing.map(([key]) => key), [list.at(-1).key]);
  assert.deepEqual(hostKeys('# src/a.cpp\nOne\n\n# src/b.h\nTwo\nThree\n'),
    [{ key: 'One', file: 'src/a.cpp' }, { key: 'Two', file: 'src/b.h' }, { key: 'Three', file: 'src/b.h' }]);
});

test('every table present has the keys, shapes, placeholders and marks its language needs', () => {
  assert.deepEqual(localeProblems(), []);
});

test('all sixteen languages have a table', () => {
  const absent = LANGUAGES.filter((c) => !presentLanguages().includes(c));
  assert.deepEqual(absent, [], 'languages without a table in locales/');
});

// Names the user picks from or earns: the catalogue's effects, styles and packs, the ticket's
// titles and themes, and the sounds.
async function shownNames() {
  const files = new Set(['src/settings/catalog.cpp', 'src/ui/ui_state.cpp', 'src/theater_stats/theater_state.cpp']);
  const ui = await import('../tools/catalog-ui.mjs');
  const theater = await load('src/windows/theater/shared.js');
  return [...new Set([...hostKeys().filter(({ file }) => files.has(file)).map(({ key }) => key),
    ...Object.values(ui.SOUND_TITLE), ...Object.values(theater.THEMES).map((theme) => theme.title)])];
}

const KEPT = 'names kept as brand names (the same in every language)';
const SAME_WORD = 'names written as in English (the same word in this language)';
const readGlossary = (code) => JSON.parse(readFileSync(join(LOCALES, 'glossary', `${code}.json`), 'utf8'));
// An Arabic value may carry direction marks around a Latin name.
const bare = (text) => text.replace(/[\u200E\u200F\u2066-\u2069]/g, '');

test('every language translates the names, keeping only the glossary\'s brand names', async () => {
  const names = await shownNames();
  const codes = LANGUAGES.filter((c) => c !== 'en');
  const kept = readGlossary(codes[0])[KEPT];
  assert.ok(Array.isArray(kept) && kept.length, `${KEPT} in glossary/${codes[0]}.json`);
  const problems = [];
  for (const code of codes) {
    const table = readTable(code);
    const glossary = readGlossary(code);
    assert.deepEqual(glossary[KEPT], kept, `glossary/${code}.json keeps other brand names`);
    const same = new Set([...kept, ...(glossary[SAME_WORD] ?? [])]);
    for (const name of names) {
      const value = table[name];
      if (typeof value !== 'string') continue;  // a missing key is the table check's
      if ((bare(value) === name) !== same.has(name)) {
        problems.push(`${code} ${JSON.stringify(name)} = ${JSON.stringify(value)}`);
      }
      if (Object.hasOwn(glossary, name) && glossary[name] !== value) {
        problems.push(`${code} ${JSON.stringify(name)}: table ${JSON.stringify(value)}, glossary ${JSON.stringify(glossary[name])}`);
      }
    }
  }
  assert.deepEqual(problems, [], 'a name left in English that the glossary does not keep, a kept one translated, or a table that differs from its glossary');
});

test('the table checks catch what would show wrong', () => {
  const english = {
    '%@ · %lld variants': { one: '%1$@ · %2$lld variant', other: '%1$@ · %2$lld variants' },
    '%lld closes': { one: '%lld close', other: '%lld closes' },
    '%@, %@': '%1$@, %2$@',
    '%lld%% done': '%lld%% done',
    'Settings…': 'Settings…',
    'Quit Brindlewick': 'Quit Brindlewick',
    '%@ · %@': '%@ · %@',
    'Presets: %lld': 'Presets: %lld',
    '%lld / %lld': '%lld / %lld',
  };
  const good = {
    de: { '%@ · %lld variants': { one: '%1$@ · eine Variante', other: '%1$@ · %2$lld Varianten' } },
    ru: {
      '%@ · %lld variants': { one: '%1$@ · %2$lld вариант', few: '%1$@ · %2$lld варианта', many: '%1$@ · %2$lld вариантов', other: '%1$@ · %2$lld варианта' },
      '%lld closes': { one: '%lld закрытие', few: '%lld закрытия', many: '%lld закрытий', other: '%lld закрытия' },
      '%lld%% done': '%lld%% готово', 'Settings…': 'Настройки…', 'Quit Brindlewick': 'Выйти из Brindlewick',
      'Presets: %lld': 'Пресеты: %lld',
    },
    ja: { '%@ · %lld variants': '%1$@ · %2$lld スタイル', '%lld closes': '%lld 回', '%@, %@': '%1$@、%2$@', '%lld%% done': '%lld%% 完了',
      'Settings…': '設定…', 'Quit Brindlewick': 'Brindlewick を終了', 'Presets: %lld': 'プリセット: %lld' },
    ar: {
      '%@ · %lld variants': Object.fromEntries(['zero', 'one', 'two', 'few', 'many', 'other'].map((c) => [c, '\u2068%1$@\u2069 · \u2068%2$lld\u2069 نمط'])),
      '%lld closes': {
        zero: 'لا إغلاق', one: 'إغلاق واحد', two: 'إغلاقان', few: '\u2068%lld\u2069 إغلاقات',
        many: '\u2068%lld\u2069 إغلاقًا', other: '\u2068%lld\u2069 إغلاق',
      },
      '%@, %@': '\u200F\u2068%1$@\u2069، \u2068%2$@\u2069',
      '%lld%% done': '\u200F\u2068%lld\u2069%% تم',
      'Settings…': 'الإعدادات…',
      'Quit Brindlewick': 'إنهاء Brindlewick',
      '%@ · %@': '\u200F\u2068%1$@\u2069 · \u2068%2$@\u2069',
      'Presets: %lld': 'الإعدادات المسبقة: \u2068%lld\u2069',
      '%lld / %lld': '\u200F\u2068%lld\u2069 / \u2068%lld\u2069',
    },
  };
  const cases = [
    ['ja', { '%@, %@': '%2$@、%1$lld' }, /%1\$lld should be %1\$@|argument 2|argument 1/],
    ['de', { '%@, %@': '%@' }, /placeholders @ where the key has @,@/],
    ['de', { '%@, %@': '%1$@ %@' }, /mixes positional/],
    ['de', { '%@, %@': '%1$@, %1$@' }, /appears twice/],
    ['de', { '%@, %@': '%1$@, %2$@ %s' }, /unknown placeholder %s/],
    ['de', { '%lld%% done': '%lld fertig' }, /"%%" 0 times/],
    ['de', { 'Settings…': '' }, /is empty/],
    ['de', { 'Settings…': 'Einstellungen' }, /"…"/],
    ['de', { 'Quit Brindlewick': 'Beenden' }, /"Brindlewick"/],
    ['de', { '%@ · %@': '%@ – %@' }, /middle dots/],
    ['de', { '%lld closes': '%lld Schließungen' }, /plural map \(one, other\) is needed/],
    ['de', { '%lld closes': { one: 'eine', many: 'x', other: '%lld' } }, /plural categories one, many, other/],
    ['de', { 'Settings…': { one: 'a…', other: 'b…' } }, /without a count/],
    ['ru', { '%lld closes': { one: 'одно закрытие', few: '%lld', many: '%lld', other: '%lld' } }, /\[one\] placeholders none/],
    ['ru', { '%lld closes': { one: '%lld', other: '%lld' } }, /one, few, many, other/],
    ['ja', { '%lld closes': { other: '%lld 回' } }, /plain strings/],
    ['ar', { '%@ · %@': '\u200F%1$@ · \u2068%2$@\u2069' }, /%1\$@ is not wrapped/],
    ['ar', { '%@ · %@': '\u2068%1$@\u2069 · \u2068%2$@\u2069' }, /U\+200F/],
    ['ar', { 'Quit Brindlewick': 'Brindlewick إنهاء' }, /U\+200F/],
    ['de', { 'Not in English': 'x' }, /not a key of en.json/],
    // A word after a count that changes with the number, and one form for two counts.
    ['en', { 'Presets: %lld': '%lld presets' }, /"presets" after a count changes with the number/],
    ['de', { 'Presets: %lld': 'Presets: %lld Stück' }, /"Stück" after a count changes/],
    // English words left in a language not written in Latin letters; names of the list stay.
    ['ja', { 'Settings…': 'ADMIT ONE 設定…' }, /English left in the text: ADMIT, ONE/],
    ['ru', { '%@, %@': '%1$@, %2$@ Velvet' }, /English left in the text: Velvet/],
    ['ru', { 'Presets: %lld': '%lld пресетов' }, /"пресетов" after a count changes/],
    ['ar', { 'Presets: %lld': '\u200F\u2068%lld\u2069 إعدادات' }, /"إعدادات" after a count changes/],
    ['de', { '%lld / %lld': { one: '%1$lld / %2$lld', other: '%1$lld / %2$lld' } }, /2 counts/],
    ['xx', {}, /not an interface language/],
  ];
  for (const [code, table] of Object.entries(good)) {
    const full = { ...english, ...table };
    assert.deepEqual(tableProblems(code, full, english), [], code);
  }
  for (const [code, change, expected] of cases) {
    const table = { ...english, ...(good[code] ?? {}), ...change };
    const problems = tableProblems(code, table, english);
    assert.ok(problems.some((p) => expected.test(p)), `${code} ${JSON.stringify(change)}: ${problems.join(' | ') || 'no problem'}`);
  }
  const missing = { ...english };
  delete missing['Settings…'];
  assert.match(tableProblems('de', missing, english).join('\n'), /"Settings…": missing/);
  const reordered = Object.fromEntries(Object.entries(english).reverse());
  assert.match(tableProblems('de', reordered, english).join('\n'), /not in the order of en.json/);
});

test('per-language installer tables fold into the program\'s tables', () => {
  const dir = mkdtempSync(join(tmpdir(), 'bw-l10n-fold-'));
  try {
    mkdirSync(join(dir, 'setup'));
    const english = { 'Browse…': 'Browse…', 'Install Now': 'Install Now', Quit: 'Quit' };
    writeFileSync(join(dir, 'en.json'), JSON.stringify(english));
    writeFileSync(join(dir, 'de.json'), JSON.stringify({ Quit: 'Beenden', 'Browse…': 'Durchsuchen …' }));
    writeFileSync(join(dir, 'setup', 'de.json'), JSON.stringify({ 'Browse…': 'Auswählen …', 'Install Now': 'Jetzt installieren' }));
    const lines = [];
    const { conflicts } = foldSetup({ dir, log: (l) => lines.push(l) });
    assert.equal(conflicts, 1);
    assert.match(lines.join('\n'), /kept "Durchsuchen …"/);
    const text = readFileSync(join(dir, 'de.json'), 'utf8');
    assert.deepEqual(Object.entries(JSON.parse(text)),
      [['Browse…', 'Durchsuchen …'], ['Install Now', 'Jetzt installieren'], ['Quit', 'Beenden']]);
    assert.equal(existsSync(join(dir, 'setup')), false);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// The pages' lookup on the real tables: the telling rows, and the plural form chosen per count. The
// lookups need no browser: the pages' modules run in a DOM of their own.
let env;
before(async () => {
  const overlay = { ...OVERLAY };
  for (const code of presentLanguages()) overlay[`i18n/${code}.json`] = join(LOCALES, `${code}.json`);
  const server = await startServer({ overlay });
  env = { server, origin: server.origin };
});
after(async () => {
  await env?.server.close();
});

// The pages' modules by key, in a DOM of their own, for `use`; their errors fail the test. What
// `use` gives back is copied out of the page, as a browser's evaluate copies it.
async function withModules(paths, use) {
  const modules = await openModules(env.origin, paths);
  try {
    return structuredClone(await use(modules));
  } finally {
    modules.close();
    assert.deepEqual(modules.problems, []);
  }
}

const lookups = (code, calls) => withModules({ i18n: '/src/core/i18n.js' }, async ({ i18n: pageI18n }) => {
  await pageI18n.setLanguage(code);
  return calls.map(([key, ...args]) => pageI18n.t(key, ...args));
});

const i18n = await load('src/core/i18n.js');
// The text with its arguments, counts in the digits of `code`'s number format.
const fill = (text, args, code = 'en') => {
  let next = 0;
  return text.replace(/%(?:(\d+)\$)?(@|lld)/g, (_, pos) => {
    const value = args[pos ? Number(pos) - 1 : next++];
    return typeof value === 'number' ? i18n.formatNumber(value, { language: code }) : String(value);
  });
};

function tableOrSkip(t, code) {
  if (!existsSync(join(LOCALES, `${code}.json`))) {
    t.skip(`locales/${code}.json is not there yet`);
    return null;
  }
  return readTable(code);
}

test('the telling rows read as the tables say (ja, de, ru)', async (t) => {
  for (const [code, calls] of [
    ['ja', [['%@, %@', 'A', 'B'], ['Settings…']]],
    ['de', [['%@ · %lld variants', 'Old TV', 3], ['%@ · %lld variants', 'Old TV', 1], ['Settings…']]],
    ['ru', [['%@ · %lld variants', 'Old TV', 3], ['%@ · %lld variants', 'Old TV', 5], ['Settings…']]],
  ]) {
    await t.test(code, async (st) => {
      const table = tableOrSkip(st, code);
      if (!table) return;
      const rules = new Intl.PluralRules(code);
      const got = await lookups(code, calls);
      calls.forEach(([key, ...args], i) => {
        let entry = table[key];
        if (typeof entry === 'object') entry = entry[rules.select(args.find(Number.isInteger))] ?? entry.other;
        assert.equal(got[i], args.length ? fill(entry, args, code) : entry, `${code} ${key} ${args}`);
        assert.notEqual(got[i], fill(key, args), `${code} shows the English for ${key}`);
        for (const a of args) if (typeof a === 'string') assert.ok(got[i].includes(a), got[i]);
      });
    });
  }
});

test('the plural forms chosen for counts in ru and ar', async (t) => {
  const rows = [
    ['ru', [[1, 'one'], [2, 'few'], [5, 'many'], [21, 'one']]],
    ['ar', [[0, 'zero'], [1, 'one'], [2, 'two'], [3, 'few'], [11, 'many'], [100, 'other']]],
  ];
  for (const [code, counts] of rows) {
    await t.test(code, async (st) => {
      const table = tableOrSkip(st, code);
      if (!table) return;
      const key = '%lld closes';
      const forms = table[key];
      assert.equal(typeof forms, 'object', `${code} "${key}" is a plural map`);
      const got = await lookups(code, counts.map(([n]) => [key, n]));
      counts.forEach(([n, category], i) => {
        assert.equal(got[i], fill(forms[category], [n], code), `${code} ${n} takes "${category}"`);
        const shown = i18n.formatNumber(n, { language: code });
        if (forms[category].includes('%lld')) assert.ok(got[i].includes(shown), got[i]);
      });
    });
  }
});

// A figure shown apart from its word (the ticket's total above its unit) still picks the word its
// number asks for, without the number or Arabic's marks around it.
test('a count shown apart from its word takes the form of its number', async () => {
  const rows = [
    ['en', [[1, 'Brindlewick'], [0, 'Brindlewicks'], [316464, 'Brindlewicks']]],
    ['de', [[1, 'Brindlewick'], [316464, 'Brindlewicks']]],
    ['ru', [[316464, 'закрытия'], [21, 'закрытие'], [5, 'закрытий']]],
    ['pl', [[1, 'pokaz'], [316464, 'pokazy'], [316465, 'pokazów']]],
    ['ar', [[3, 'عروض إغلاق'], [316464, 'عرض إغلاق']]],
  ];
  const codes = rows.filter(([code]) => presentLanguages().includes(code));
  await withModules({ i18n: '/src/core/i18n.js' }, async ({ i18n: pageI18n }) => {
    for (const [code, counts] of codes) {
      await pageI18n.setLanguage(code);
      const got = counts.map(([n]) => pageI18n.countWord('%lld Brindlewicks', n));
      counts.forEach(([n, want], i) => assert.equal(got[i], want, `${code} ${n}`));
    }
  });
});

// Every count picks its own form, also where a line shows several (the history chart's header).
test('each count of a line is worded for its own number', async () => {
  const rows = [
    ['en', ['%lld active days', 1], '1 active day'],
    ['en', ['%lld styles', 1], '1 style'],
    ['de', ['%lld active days', 1], '1 aktiver Tag'],
    ['ru', ['%lld active days', 21], '21 активный день'],
    ['ru', ['%lld active days', 22], '22 активных дня'],
    ['pl', ['%lld styles', 5], '5 stylów'],
  ];
  const codes = [...new Set(rows.map(([code]) => code))].filter((c) => presentLanguages().includes(c));
  for (const code of codes) {
    const mine = rows.filter(([c]) => c === code);
    const got = await lookups(code, mine.map(([, call]) => call));
    mine.forEach(([, call, want], i) => assert.equal(got[i], want, `${code} ${call[0]}`));
  }
  const nested = await withModules({ i18n: '/src/core/i18n.js' }, async ({ i18n: pageI18n }) => {
    await pageI18n.setLanguage('en');
    return pageI18n.t('Matches %lld of %@', 2, pageI18n.t('%lld recent records', 1));
  });
  assert.equal(nested, 'Matches 2 of 1 recent record');
});

test('the finder sees the program\'s own lookups', () => {
  const tray = readFileSync(join(ROOT, 'src/ui/tray.cpp'), 'utf8');
  assert.ok(cppTranslatedLiterals(tray).some((l) => l.key === 'Settings…'));
});

test('Japanese labels break only between phrases', async () => {
  const cases = [
    ['ランダムシャッフル', ['ランダムシャッフル']],
    ['ランダムシャッフルを一時停止', ['ランダムシャッフルを', '一時停止']],
    ['サイバー＆キネティックパック', ['サイバー＆', 'キネティックパック']],
    ['ピクセル転移・ピクセル渦', ['ピクセル転移・', 'ピクセル渦']],
    ['クリックしてランダムシャッフルを有効にする', ['クリックして', 'ランダムシャッフルを', '有効にする']],
    ['お気に入り', ['お気に入り']],
    ['シャッフル（ランダム）', ['シャッフル（ランダム）']],
  ];
  const got = await withModules({ fit: '/src/core/text-fit.js' }, ({ fit }) => cases.map(([text]) => fit.breakPieces(text, 'ja')));
  assert.deepEqual(got, cases.map(([, pieces]) => pieces));
});

// The dashboard opened in Japanese. How its sidebar's titles are drawn (every line of a title
// starts a phrase) is judged in the program's own WebKitGTK, at the sidebar's width and narrower
// (PagesLook.SettingsEffectPages, tests/support/sidebar_walk.js); here the page takes the language
// without an error.
test('the dashboard opens in Japanese without an error', async () => {
  const { page, problems } = await openDomPage(env.origin, { query: '?win=settings&route=overview',
    viewport: { width: 1000, height: 720 }, ...scenarioOptions(historyScenario(), { state: { resolved_language: 'ja' } }) });
  await page.waitForSelector('.bw-side-title-text');
  await settled(page);
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'ja');
  assert.deepEqual(problems, []);
  await page.close();
});

test('the settings backup notices show in the page\'s language (de, ja, ar)', async () => {
  const file = 'brindlewick-settings-2026-12-14.brindlewick';
  const notices = [
    { key: 'Settings exported to %@', arg: file, tone: 'success' },
    { key: 'This backup file requires a newer version of Brindlewick', arg: null, tone: 'error' },
  ];
  for (const code of ['de', 'ja', 'ar']) {
    const table = readTable(code);
    for (const notice of notices) {
      const state = panelState({ resolved_language: code, settings: { language: code, cloud_sync_enabled: false },
        sync: { enabled: false, phase: 'disabled', local_backup_notice: notice } });
      const { page, problems } = await openDomPage(env.origin, { query: '?win=settings&route=sync', state,
        viewport: { width: 1000, height: 720 } });
      await page.waitForSelector('.bw-backup-card .bw-sync-message');
      const shown = await page.$eval('.bw-backup-card .bw-sync-message', (el) => el.textContent.trim());
      assert.equal(shown, fill(table[notice.key], notice.arg === null ? [] : [notice.arg]), `${code} ${notice.key}`);
      assert.ok(!shown.includes(notice.key.replace(' %@', '')), `${code} shows the English`);
      assert.deepEqual(problems, [], code);
      await page.close();
    }
  }
});
