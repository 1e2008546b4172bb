// A visitor plays in a real browser: Debian's chromium opens the page, the
// visitor types a name at kistron-web's prompt, walks the title menu and solves the first level of
// a small level collection; closing the page hangs up the door.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, startWeb, waitForScreen, screenText, doorDir, decodePng } from './support.mjs';

const FIXTURE = join(import.meta.dirname ?? new URL('.', import.meta.url).pathname, 'levels');

// The corridor level: a step and two pushes to the right.
test('a visitor plays the first level and closing the page ends the door', async (t) => {
  const dir = doorDir(FIXTURE);
  const web = await startWeb(['--dir', dir]);
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    await web.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  const page = await browser.context.newPage();
  await page.goto(web.url);
  await waitForScreen(page, 'Bitte Deinen Namen eingeben:');
  await web.waitForLine(/^visitor from 127\.0\.0\.1 at the name prompt$/);

  // Backspace reaches the door as a rub-out.
  await page.keyboard.type('Erika Mustx');
  await page.keyboard.press('Backspace');
  await page.keyboard.type('er');
  await page.keyboard.press('Enter');
  // The door starts once the name is the visitor's.
  const [, pid] = await web.waitForLine(/^visitor from 127\.0\.0\.1, pid (\d+)$/);
  await waitForScreen(page, 'Weitermachen');
  assert.match(await screenText(page), /Erika Muster/);

  // The title menu: the instructions and back, then play.
  await page.keyboard.press('i');
  await waitForScreen(page, 'Das Ziel des Spiels ist');
  await page.keyboard.press('Space');
  await waitForScreen(page, "So, das war's");
  await page.keyboard.press('Space');
  await waitForScreen(page, 'Weitermachen');
  await page.keyboard.press('1');
  await waitForScreen(page, 'Spieler: Erika Muster');

  // The board in its colours: code page 437 walls, the worker on blue.
  const rows = (await screenText(page)).split('\n');
  const y = rows.findIndex((row) => row.includes('ME') && row.indexOf('ME') < 40);
  const x = rows[y].indexOf('ME');
  assert.equal(rows[y - 1].slice(x - 2, x + 12), '╩╦╩╦╩╦╩╦╩╦╩╦╩╦', rows.join('\n'));
  const shot = decodePng(await page.locator('.xterm-screen').screenshot());
  const cell = { w: shot.width / 80, h: shot.height / 25 };
  const colours = (cx, cy) => {
    const seen = new Set();
    for (let py = Math.ceil(cy * cell.h); py < Math.floor((cy + 1) * cell.h); ++py)
      for (let px = Math.ceil(cx * cell.w); px < Math.floor((cx + 1) * cell.w); ++px)
        seen.add(shot.rgb(px, py));
    return seen;
  };
  assert.ok(colours(x, y).has(0x0000aa), 'the worker stands on blue');
  assert.ok(colours(x - 2, y).has(0xaa0000), 'a wall is red');
  assert.ok(colours(x - 2, y).has(0x555555), 'the wall is drawn in dark grey');
  assert.ok(!colours(x + 2, y).has(0xaa0000), 'the floor beside the worker is not');

  await page.keyboard.press('ArrowRight');
  await waitForScreen(page, 'Schritte:   1');
  await page.keyboard.press('ArrowRight');
  await waitForScreen(page, 'Schritte:   2');
  await page.keyboard.press('ArrowRight');
  await waitForScreen(page, 'Gratulation !!');

  // Closing the tab is a hang-up: the door ends with 2, the level saved.
  const from = web.lines.length;
  await page.close();
  await web.waitForLine(new RegExp(`^pid ${pid} exited with code 2$`), from);
  assert.equal(readFileSync(join(dir, 'kistron.scr'), 'latin1'), 'Erika Muster,1,2\r\n');
  assert.equal(await web.stop(), 0, web.lines.join('\n'));
});
