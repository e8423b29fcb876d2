// The random window's composer as its tests in either engine open it.

// "New" opens the composer; its name field takes the focus once the composer has drawn, and only
// then do typed keys reach it.
export async function openComposer(page) {
  await page.click('[data-action="new"]');
  await page.waitForFunction(() => document.activeElement?.classList.contains('bw-rv-name-field'));
}
