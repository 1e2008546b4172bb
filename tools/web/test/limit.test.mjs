// The limit on doors running at once, and the ends of a connection, seen by
// visitors in a real browser. A fake door says it is there, waits for one
// key, answers and ends with a code of its own.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, startWeb, waitForScreen, screenText, tempDir } from './support.mjs';

const FAKE_DOOR = `#!/bin/bash
fd=\${1#-p}
printf 'door %s ready\\r\\n' $$ >&"$fd"
IFS= read -r -n1 -u "$fd" key || exit 9
printf 'got %s\\r\\n' "$key" >&"$fd"
exit 5
`;

test('one visitor over the limit is refused, and a door that ends closes its page', async (t) => {
  const dir = tempDir('kistron-web-limit-');
  const door = join(dir, 'fake-door');
  writeFileSync(door, FAKE_DOOR);
  chmodSync(door, 0o755);
  const web = await startWeb(['--door', door, '--dir', dir, '--max-doors', '2']);
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    await web.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  const visit = async (expect) => {
    const page = await browser.context.newPage();
    await page.goto(web.url);
    await waitForScreen(page, expect);
    return page;
  };
  const first = await visit('ready');
  const second = await visit('ready');
  const third = await visit('Alle 2 Pl\u00e4tze sind besetzt. Bitte sp\u00e4ter noch einmal.');
  assert.equal(await third.evaluate(() => document.body.dataset.closed), '1013');
  await web.waitForLine(/^visitor from 127\.0\.0\.1 refused: 2 doors running$/);

  // The door's last words reach the page before the line about its end.
  const [, pid] = (await screenText(first)).match(/door (\d+) ready/);
  await first.keyboard.type('q');
  await waitForScreen(first, 'Das Spiel ist beendet.');
  assert.match(await screenText(first), /got q\n+Das Spiel ist beendet\./);
  assert.equal(await first.evaluate(() => document.body.dataset.closed), '1000');
  await web.waitForLine(new RegExp(`^pid ${pid} exited with code 5$`));

  // With a place free again the refused visitor gets a door on reloading.
  await third.reload();
  await waitForScreen(third, 'ready');

  // Closing a page hangs up its door, which finds its line at an end.
  const [, other] = (await screenText(second)).match(/door (\d+) ready/);
  await second.close();
  await web.waitForLine(new RegExp(`^pid ${other} exited with code 9$`));
});
