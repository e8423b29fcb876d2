// The feedback window's derived values, run in Node: which e-mail addresses it takes, the cut of a
// message at 1000 units, what may be sent, the answers it shows and the mail link it composes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './support/modules.mjs';

const fb = await load('src/windows/feedback/feedback-view.js');
const SUMMARY = 'v1.7.1 (110) [stable] · Linux 6.1.0 · x64';

test('e-mail validity, the 1000-unit cut and the answers', () => {
  const emails = [
    '', '   ', 'a@b.c', '  a@b.c  ', 'name@example.com', 'a@b', 'a@b.', '@b.c', 'a b@c.d', 'a@b@c.d', 'a@b .c',
    `${'x'.repeat(249)}@b.co`, `${'x'.repeat(250)}@b.co`,
  ].map((e) => [e.length > 20 ? `${e.length} units` : e, fb.emailAcceptable(e)]);
  assert.deepEqual(emails, [
    ['', true], ['   ', true], ['a@b.c', true], ['  a@b.c  ', true], ['name@example.com', true], ['a@b', false],
    ['a@b.', false], ['@b.c', false], ['a b@c.d', false], ['a@b@c.d', false], ['a@b .c', false],
    ['254 units', true], ['255 units', false],
  ]);

  const { cutToLimit, prefilledDraft, canSend, newDraft } = fb;
  const pair = '\u{1F600}';
  const cuts = {
    long: cutToLimit('a'.repeat(1500)).length,
    exact: cutToLimit('a'.repeat(1000)).length,
    // A pair across the limit is dropped whole rather than halved.
    pair: cutToLimit(`${'a'.repeat(999)}${pair}b`).length,
    prefill: prefilledDraft('r'.repeat(1500)),
    prefillMissing: prefilledDraft(undefined).message,
    spaces: canSend({ ...newDraft(), message: '   \n ' }, ''),
    sending: canSend({ ...newDraft(), message: 'hi', outcome: 'sending' }, ''),
    badEmail: canSend({ ...newDraft(), message: 'hi' }, 'a@b'),
    ok: canSend({ ...newDraft(), message: 'hi' }, ' a@b.c '),
  };
  assert.deepEqual({ ...cuts, prefill: { ...cuts.prefill, message: cuts.prefill.message.length } }, {
    long: 1000, exact: 1000, pair: 999, prefillMissing: '', spaces: false, sending: false, badEmail: false, ok: true,
    prefill: { tab: 'direct', category: 'bug', message: 1000, outcome: 'idle', failure: '' },
  });

  const answers = ['ok', 'rate_limited', 'offline', 'anything', 'consent_required', 'unavailable'].map((o) => fb.resultPatch(o));
  assert.deepEqual(answers, [
    { outcome: 'sent', failure: '' },
    { outcome: 'failed', failure: 'Too many attempts. Wait a minute and try again.' },
    { outcome: 'failed', failure: 'Couldn’t send right now. Check your connection or use Email Support.' },
    { outcome: 'failed', failure: 'Couldn’t send right now. Check your connection or use Email Support.' },
    { outcome: 'failed', failure: 'Accept the privacy notice to send feedback.' },
    { outcome: 'failed', failure: 'This build sends no feedback.' },
  ]);
});

test('mailto composition: CR LF, component encoding, a subject alone when there is no body', () => {
  const link = (message, includeEnvironment, s = SUMMARY) => fb.mailtoLink({
    address: 'help@example.com', categoryLabel: 'Bug', message, summary: s, includeEnvironment });
  const links = [
    link('', false),
    link('  \n ', true, ''),
    link(' It broke\nagain & again? ', false),
    link('Line\r\nTwo', true),
    link('', true),
  ];
  const subject = 'mailto:help@example.com?subject=Brindlewick%20%C2%B7%20Bug';
  assert.deepEqual(links, [
    subject,
    subject,
    `${subject}&body=It%20broke%0D%0Aagain%20%26%20again%3F`,
    `${subject}&body=Line%0D%0ATwo%0D%0A%0D%0A---%0D%0A${encodeURIComponent(SUMMARY)}`,
    `${subject}&body=---%0D%0A${encodeURIComponent(SUMMARY)}`,
  ]);
});
