// The feedback window's host answers and its message field, for its tests in either engine.

export const SUMMARY = 'v1.7.1 (110) [stable] · Linux 6.1.0 · x64';
export const ENV = { type: 'feedback_env', summary: SUMMARY, support_email: 'support@brindlewick.example' };

export const lastOf = async (sent, predicate) => (await sent()).filter(predicate).at(-1);

// The whole message at once, as a paste would put it, and the page given two frames to follow.
export async function typeMessage(page, text) {
  await page.$eval('.bw-fb-message', (el, value) => {
    el.value = value;
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }, text);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}
