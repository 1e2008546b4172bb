// Makes the README's pictures of the page: the title screen and the first
// level, with the shipped levels, and the first level on a phone with its
// touch keys. Usage: node screenshots.mjs OUT_DIR (KISTRON_BUILD_DIR names
// the build). It writes only web-title.png, web-level.png and web-phone.png
// in OUT_DIR.

import { cpSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BUILD, launchBrowser, startWeb, tempDir, waitForScreen } from './support.mjs';

const out = process.argv[2];
if (!out || process.argv.length > 3) {
  console.error('usage: node screenshots.mjs OUT_DIR');
  process.exit(64);
}
const dir = tempDir('kistron-web-shots-');
cpSync(join(BUILD, 'screens'), join(dir, 'screens'), { recursive: true });
writeFileSync(join(dir, 'kistron.scr'), '');
const web = await startWeb(['--dir', dir]);
const browser = await launchBrowser();
try {
  const page = await browser.context.newPage();
  await page.goto(web.url);
  await waitForScreen(page, 'Bitte Deinen Namen eingeben:');
  await page.keyboard.type('Erika Muster');
  await page.keyboard.press('Enter');
  await waitForScreen(page, 'Weitermachen');
  await page.locator('main').screenshot({ path: join(out, 'web-title.png') });
  await page.keyboard.press('1');
  await waitForScreen(page, 'Spieler: Erika Muster');
  await page.keyboard.press('ArrowUp');
  await waitForScreen(page, 'Schritte:   1');
  await page.locator('main').screenshot({ path: join(out, 'web-level.png') });
  await page.close();

  // A phone held upright, 390 x 844: the same player, on the touch keys.
  const phone = await launchBrowser({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  try {
    const small = await phone.context.newPage();
    await small.goto(web.url);
    await waitForScreen(small, 'Bitte Deinen Namen eingeben:');
    await small.locator('#keyboard').tap();
    await small.keyboard.type('Mia Mobil');
    await small.locator('#touch button', { hasText: /^Eingabe$/ }).tap();
    await waitForScreen(small, 'Weitermachen');
    await small.locator('#touch button', { hasText: /^1$/ }).tap();
    await waitForScreen(small, 'Spieler: Mia Mobil');
    await small.locator('#touch button', { hasText: /^\u2191$/ }).tap();
    await waitForScreen(small, 'Schritte:   1');
    await small.screenshot({ path: join(out, 'web-phone.png') });
  } finally {
    await phone.close();
  }
} finally {
  await browser.close();
  await web.stop();
  rmSync(dir, { recursive: true, force: true });
}
