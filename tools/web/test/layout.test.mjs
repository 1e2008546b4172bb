// The page fits every screen: at a phone's, a tablet's and a desktop's size
// the whole 80 x 25 terminal stands inside the viewport, with no scrollbar,
// its cells in the font's proportions; a touch screen gets keys of its own,
// which move the worker.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, startWeb, waitForScreen, doorDir } from './support.mjs';

const FIXTURE = join(import.meta.dirname ?? new URL('.', import.meta.url).pathname, 'levels');

// Where the terminal stands, and whether the page scrolls.
function measure(page) {
  return page.evaluate(() => {
    const cells = document.querySelector('.xterm-screen').getBoundingClientRect();
    const root = document.documentElement;
    return {
      left: cells.left, top: cells.top, right: cells.right, bottom: cells.bottom,
      width: cells.width, height: cells.height,
      viewport: { width: innerWidth, height: innerHeight },
      scrolls: root.scrollWidth > root.clientWidth || root.scrollHeight > root.clientHeight,
      fontSize: window.kistronTerminal.options.fontSize,
      // The room the page leaves the terminal, inside its frame.
      room: { width: document.getElementById('screen').clientWidth - 16,
        height: document.getElementById('screen').clientHeight - 16 },
    };
  });
}

test('the whole terminal is inside the viewport at every size', async (t) => {
  const dir = doorDir(FIXTURE);
  const web = await startWeb(['--dir', dir, '--', '-nLayout']);
  t.after(async () => {
    await web.stop();
    rmSync(dir, { recursive: true, force: true });
  });
  const sizes = [
    { width: 390, height: 844, touch: true },
    { width: 844, height: 390, touch: true },
    { width: 768, height: 1024, touch: true },
    { width: 1024, height: 700, touch: false },
    { width: 1920, height: 1080, touch: false },
  ];
  const shapes = [];
  const fonts = [];
  for (const size of sizes) {
    const name = `${size.width} x ${size.height}${size.touch ? ', touch' : ''}`;
    const browser = await launchBrowser({
      viewport: { width: size.width, height: size.height }, hasTouch: size.touch, isMobile: size.touch,
    });
    const page = await browser.context.newPage();
    await page.goto(web.url);
    await waitForScreen(page, 'Weitermachen');
    await page.waitForFunction(() => document.body.dataset.fitted === 'yes');
    const m = await measure(page);
    assert.ok(m.left >= 0 && m.top >= 0 && m.right <= m.viewport.width && m.bottom <= m.viewport.height,
      `${name}: the terminal stands at ${JSON.stringify(m)}`);
    assert.equal(m.scrolls, false, `${name}: the page scrolls`);
    // It takes the room the lines below it leave: as wide or as high as that.
    assert.ok(m.width >= 0.95 * m.room.width || m.height >= 0.95 * m.room.height,
      `${name}: the terminal is only ${m.width} x ${m.height} in ${JSON.stringify(m.room)}`);
    shapes.push([name, m.width / m.height]);
    assert.equal(await page.locator('#touch').isVisible(), size.touch, `${name}: touch keys`);
    fonts.push(m.fontSize);
    await browser.close();
  }
  assert.ok(fonts[0] < fonts[2] && fonts[2] < fonts[4], `the font follows the viewport: ${fonts}`);
  // The cells keep the font's proportions, but for the rounding of small
  // cells to whole pixels; the largest screen shows them best.
  const [, truth] = shapes.at(-1);
  for (const [name, shape] of shapes)
    assert.ok(Math.abs(shape - truth) / truth < 0.08, `${name}: the cells lost their proportions: ${shape} against ${truth}`);
});

// On a phone the keys under the terminal play the game: the title menu's 1,
// then the cursor keys (a bump against the wall, a step, the solving push).
test('touch keys move the worker', async (t) => {
  const dir = doorDir(FIXTURE);
  const web = await startWeb(['--dir', dir, '--', '-nDaumen']);
  const browser = await launchBrowser({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  t.after(async () => {
    await browser.close();
    await web.stop();
    rmSync(dir, { recursive: true, force: true });
  });
  const page = await browser.context.newPage();
  await page.goto(web.url);
  await waitForScreen(page, 'Weitermachen');
  const key = (label) => page.locator('#touch button', { hasText: new RegExp(`^${label}$`) });
  assert.deepEqual(await page.locator('#touch button').allTextContents(),
    ['\u2190', '\u2191', '\u2193', '\u2192', 'U', 'R', 'H', 'I', 'X', '1', '2', 'J', 'N', 'Esc',
      'Eingabe', 'Tastatur']);
  await key('1').tap();
  await waitForScreen(page, 'Spieler: Daumen');
  await key('\u2190').tap();
  await waitForScreen(page, 'Schritte:   1');
  await key('\u2192').tap();
  await waitForScreen(page, 'Schritte:   2');
  await key('\u2192').tap();
  await waitForScreen(page, 'Schritte:   3');
  await key('\u2192').tap();
  await waitForScreen(page, 'Gratulation !!');
});
