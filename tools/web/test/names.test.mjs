// Whose name a web visitor plays under, in real browsers: a name from a
// trusted web server's header, a forged one ignored; a name typed on the
// page belongs to the browser that first played it, a board caller's name
// to the board; the sysop lets go of a claim. And the page and kistron-web's
// lines in the language of the door directory's message file.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BUILD, launchBrowser, startWeb, waitForScreen, screenText, doorDir } from './support.mjs';

const HERE = import.meta.dirname ?? new URL('.', import.meta.url).pathname;
const FIXTURE = join(HERE, 'levels');
const PROMPT = 'Bitte Deinen Namen eingeben:';

function door(t, list = '') {
  const dir = doorDir(FIXTURE);
  writeFileSync(join(dir, 'kistron.scr'), list);
  chmodSync(join(dir, 'kistron.scr'), 0o640);
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

async function browserFor(t, options) {
  const browser = await launchBrowser(options);
  t.after(() => browser.close());
  return browser;
}

// A visitor types `name` at the prompt and waits for what follows.
async function typeName(page, name, expect) {
  await waitForScreen(page, PROMPT);
  await page.keyboard.type(name);
  await page.keyboard.press('Enter');
  await waitForScreen(page, expect);
}

const scores = (dir, ...args) =>
  spawnSync(join(BUILD, 'kistron-scores'), ['--dir', dir, ...args], { encoding: 'utf8' });

test('a trusted web server names the visitor; a forged header is ignored', async (t) => {
  const dir = door(t);
  const browser = await browserFor(t, { extraHTTPHeaders: { 'X-Kistron-User': 'Hella Header' } });
  const trusting = await startWeb(['--dir', dir, '--user-header', 'X-Kistron-User']);
  t.after(() => trusting.stop());
  const page = await browser.context.newPage();
  await page.goto(trusting.url);
  await waitForScreen(page, 'Weitermachen');
  assert.match(await screenText(page), /Hella Header/);
  assert.doesNotMatch(await screenText(page), /Namen eingeben/);
  await trusting.waitForLine(/^visitor from 127\.0\.0\.1, pid \d+$/);
  await page.keyboard.press('1');
  await waitForScreen(page, 'Spieler: Hella Header');
  await page.close();

  // Believed only from the web server's address: from anywhere else the
  // header is someone's claim, and the visitor is asked as anyone is.
  const wary = await startWeb(['--dir', dir, '--user-header', 'X-Kistron-User',
    '--user-header-from', '192.0.2.7']);
  t.after(() => wary.stop());
  const forged = await browser.context.newPage();
  await forged.goto(wary.url);
  await waitForScreen(forged, PROMPT);
  await wary.waitForLine(/^visitor from 127\.0\.0\.1: its X-Kistron-User header is not believed from there/);
  assert.equal(await wary.stop(), 0);
  assert.equal(await trusting.stop(), 0);
});

test('a typed name belongs to its browser, a caller\'s to the board, until the sysop lets go', async (t) => {
  const dir = door(t, 'Bert,3,100\r\n');
  const web = await startWeb(['--dir', dir]);
  t.after(() => web.stop());
  const first = await browserFor(t);
  const second = await browserFor(t);

  // The first browser claims Erika by playing under it.
  let page = await first.context.newPage();
  await page.goto(web.url);
  await typeName(page, 'Erika', 'Weitermachen');
  const secret = await page.evaluate(() => localStorage.getItem('kistron-secret'));
  assert.match(secret, /^[0-9a-f]{64}$/);
  const claims = join(dir, 'kistron.claims');
  const kept = readFileSync(claims, 'latin1');
  assert.match(kept, /^Erika,[0-9a-f]{64}\r\n$/);
  assert.ok(!kept.includes(secret), 'only a hash of the secret is kept');
  assert.equal(statSync(claims).mode & 0o777, 0o640, 'the claims have the list\'s mode');
  await page.close();

  // Another browser may not have it, nor a board caller's name, and is
  // asked again each time.
  const other = await second.context.newPage();
  await other.goto(web.url);
  await typeName(other, 'Erika', 'Diesen Namen hat schon ein anderer Spieler.');
  await web.waitForLine(/^visitor from 127\.0\.0\.1 refused the name "Erika": another browser claimed it$/);
  await other.keyboard.type('Bert\r');
  await waitForScreen(other, 'Diesen Namen hat ein Anrufer der Mailbox.');
  const rows = (await screenText(other)).split('\n').filter((row) => row.trim());
  assert.equal(rows.at(-1).trim(), PROMPT);
  await other.keyboard.type('Fritz\r');
  await waitForScreen(other, 'Weitermachen');
  await other.close();

  // The first browser, after a reload, is Erika again.
  page = await first.context.newPage();
  await page.goto(web.url);
  await typeName(page, 'Erika', 'Weitermachen');
  await page.close();

  // The sysop lets go of Erika: the next browser to play it claims it.
  assert.deepEqual(scores(dir, 'claims').stdout.split('\n').filter(Boolean), ['Erika', 'Fritz']);
  const released = scores(dir, 'release', 'Erika');
  assert.equal(released.status, 0, released.stderr);
  const again = scores(dir, 'release', 'Erika');
  assert.equal(again.status, 1);
  assert.match(again.stderr, /no claim on "Erika"/);
  const taker = await second.context.newPage();
  await taker.goto(web.url);
  await typeName(taker, 'Erika', 'Weitermachen');
  await taker.close();
  page = await first.context.newPage();
  await page.goto(web.url);
  await typeName(page, 'Erika', 'Diesen Namen hat schon ein anderer Spieler.');
  await page.close();
  assert.equal(readFileSync(join(dir, 'kistron.scr'), 'latin1'), 'Bert,3,100\r\n', 'the list is as it was');
  assert.equal(await web.stop(), 0, web.lines.join('\n'));
});

test('the page and kistron-web speak the message file\'s language', async (t) => {
  const dir = door(t, 'Bert,3,100\r\n');
  copyFileSync(join(HERE, '..', '..', '..', 'languages', 'english.msg'), join(dir, 'kistron.msg'));
  const web = await startWeb(['--dir', dir, '--max-doors', '1']);
  t.after(() => web.stop());
  const browser = await browserFor(t, { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  const page = await browser.context.newPage();
  await page.goto(web.url);
  await waitForScreen(page, 'Please enter your name:');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Connected.');
  assert.match(await page.locator('#keys').textContent(), /^Arrow keys \(or 8 2 4 6\): walk and push/);
  assert.deepEqual((await page.locator('#touch button').allTextContents()).slice(-5),
    ['Y', 'N', 'Esc', 'Enter', 'Keyboard']);

  // Every place is taken while this visitor is at the prompt.
  const over = await browser.context.newPage();
  await over.goto(web.url);
  await waitForScreen(over, 'All 1 places are taken. Please try again later.');
  assert.equal(await over.locator('#status').textContent(), 'All 1 places are taken. Please try again later.');
  await over.close();

  // The name is typed on the phone's keyboard, which its key brings up.
  await page.locator('#keyboard').tap();
  await page.keyboard.type('Bert\r');
  await waitForScreen(page, 'A caller of the board has this name. Please enter another one.');
  await page.keyboard.type('Tess\r');
  await waitForScreen(page, 'Welcome to KISTRON');
  await page.keyboard.press('x');
  await waitForScreen(page, 'The game has ended. Reload the page to play again.');
  assert.equal(await page.locator('#status').textContent(), 'The game has ended. Reload the page to play again.');
});
