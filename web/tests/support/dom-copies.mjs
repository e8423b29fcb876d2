// A DOM page (dom.mjs) whose answers are copies of this realm's own, as the browser's are: the
// page's arrays and objects are of its own realm, which strict deep equality tells apart from
// Node's even where they hold the same.
export function copying(opened) {
  const { page } = opened;
  const copy = (read) => async (...args) => structuredClone(await read(...args));
  return { ...opened, page: { ...page, evaluate: copy(page.evaluate), $eval: copy(page.$eval), $$eval: copy(page.$$eval) } };
}
