// Makes the README's pictures of the page: the title screen and the first
// level, with the shipped levels. Usage: node screenshots.mjs OUT_DIR
// (KISTRON_BUILD_DIR names the build). It writes only web-title.png and
// web-level.png in OUT_DIR.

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
} finally {
  await browser.close();
  await web.stop();
  rmSync(dir, { recursive: true, force: true });
}
