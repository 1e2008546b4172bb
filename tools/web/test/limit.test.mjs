// How kistron-web starts doors, the limit on doors running at once, the ends
// of a connection and bytes in bulk both ways, seen by visitors in a real
// browser. A fake door says it is there, waits for one
// key, answers and ends with a code of its own.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { chmodSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { launchBrowser, startWeb, waitForScreen, screenText, tempDir } from './support.mjs';

// It first tells what it was started with (its arguments, working
// directory, standard input and output) and writes a line as its local copy.
// Given f, it floods the line with numbered lines before it answers; given
// p, it reads nothing for a second, then takes a megabyte and tells its MD5;
// given l, it writes 6 MB as its local copy before it answers.
const FAKE_DOOR = `#!/bin/bash
fd=\${1#-p}
in=$(readlink /proc/$$/fd/0) out=$(readlink /proc/$$/fd/1)
{
  printf 'args:'; printf ' [%s]' "$@"; printf '\\r\\n'
  printf 'cwd: %s\\r\\nstdin: %s\\r\\nstdout: %s\\r\\n' "$(pwd -P)" "$in" "$out"
  printf 'door %s ready\\r\\n' $$
} >&"$fd"
echo "local copy of $$"
IFS= read -r -n1 -u "$fd" key || exit 9
case $key in
f) seq -f 'line %06g' 1 40000 | sed 's/$/\\r/' >&"$fd" ;;
p) sleep 1; sum=$(head -c 1000000 <&"$fd" | md5sum); printf 'md5 %s\\r\\n' "\${sum%% *}" >&"$fd" ;;
l) head -c 6000000 /dev/zero | tr '\\0' x ;;
esac
printf 'got %s\\r\\n' "$key" >&"$fd"
exit 5
`;

async function withFakeDoors(t, maxDoors, extra = []) {
  const dir = tempDir('kistron-web-limit-');
  const door = join(dir, 'fake-door');
  writeFileSync(door, FAKE_DOOR);
  chmodSync(door, 0o755);
  const log = join(dir, 'doors.log');
  const web = await startWeb(['--door', door, '--dir', dir, '--max-doors', String(maxDoors),
    '--log', log, ...extra, '--', '-r30', 'two words']);
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    await web.stop();
    rmSync(dir, { recursive: true, force: true });
  });
  // A visitor gives a name at kistron-web's prompt, and the door starts.
  const named = async (page, expect) => {
    await waitForScreen(page, 'Bitte Deinen Namen eingeben:');
    await page.keyboard.type('Tester\r');
    await waitForScreen(page, expect);
  };
  const visit = async (expect, { name = true } = {}) => {
    const page = await browser.context.newPage();
    await page.goto(web.url);
    if (name) await named(page, expect);
    else await waitForScreen(page, expect);
    return page;
  };
  return { web, visit, named, dir, log };
}

test('one visitor over the limit is refused, and a door that ends closes its page', async (t) => {
  const { web, visit, named, dir, log } = await withFakeDoors(t, 2);
  const first = await visit('ready');
  const second = await visit('ready');

  // Each door is started as a board starts one: its line as -p, the
  // arguments after --, the visitor's name last, in the door directory, its
  // local copy to the log through a pipe of kistron-web's, which keeps each
  // door to its share.
  const told = await screenText(first);
  assert.match(told, /^args: \[-p\d+\] \[-r30\] \[two words\] \[-nTester\]$/m);
  assert.match(told, new RegExp(`^cwd: ${realpathSync(dir)}$`, 'm'));
  assert.match(told, /^stdin: \/dev\/null$/m);
  assert.match(told, /^stdout: pipe:\[\d+\]$/m);
  const third = await visit('Alle 2 Pl\u00e4tze sind besetzt. Bitte sp\u00e4ter noch einmal.', { name: false });
  assert.equal(await third.evaluate(() => document.body.dataset.closed), '1013');
  await web.waitForLine(/^visitor from 127\.0\.0\.1 refused: 2 doors running$/);

  // The door's last words reach the page before the line about its end.
  const [, pid] = (await screenText(first)).match(/door (\d+) ready/);
  await first.keyboard.type('q');
  await waitForScreen(first, 'Das Spiel ist beendet.');
  assert.match(await screenText(first), /got q\n+Das Spiel ist beendet\./);
  assert.equal(await first.evaluate(() => document.body.dataset.closed), '1000');
  await web.waitForLine(new RegExp(`^pid ${pid} exited with code 5$`));
  assert.match(readFileSync(log, 'utf8'), new RegExp(`^local copy of ${pid}$`, 'm'));

  // With a place free again the refused visitor gets a door on reloading.
  await third.reload();
  await named(third, 'ready');

  // Closing a page hangs up its door, which finds its line at an end.
  const [, other] = (await screenText(second)).match(/door (\d+) ready/);
  await second.close();
  await web.waitForLine(new RegExp(`^pid ${other} exited with code 9$`));

  // Stopping kistron-web closes the pages that are left.
  assert.equal(await web.stop(), 0, web.lines.join('\n'));
  await third.waitForFunction(() => document.body.dataset.closed !== undefined);
});

// A door whose local copy runs on (a visitor who makes it redraw and never
// reads) gets 4 MB of the log, then a line that says it was cut; the door
// itself never waits for the log, and the next door gets its own share.
test('each door writes at most 4 MB to the log', async (t) => {
  const { web, visit, log } = await withFakeDoors(t, 2);
  const page = await visit('ready');
  const [, pid] = (await screenText(page)).match(/door (\d+) ready/);
  await page.keyboard.type('l');
  await waitForScreen(page, 'got l');
  await web.waitForLine(new RegExp(`^pid ${pid} exited with code 5$`));
  const other = await visit('ready');
  const [, next] = (await screenText(other)).match(/door (\d+) ready/);
  await other.keyboard.type('q');
  await web.waitForLine(new RegExp(`^pid ${next} exited with code 5$`));
  assert.equal(await web.stop(), 0, web.lines.join('\n'));
  const text = readFileSync(log, 'latin1');
  const cut = `\x1b[0m\r\nkistron-web: the local copy of door pid ${pid} is cut here, after 4 MB\r\n`;
  assert.ok(text.startsWith(`local copy of ${pid}\nxxxx`));
  assert.equal(text.indexOf(cut), 4 * 1024 * 1024, 'the cut comes after exactly 4 MB');
  assert.equal(text.slice(text.indexOf(cut) + cut.length), `local copy of ${next}\n`);
});

// Far more than either side holds back: every byte arrives, in order, and
// the end of the door still closes the page.
test('a door that floods its line reaches the page whole', async (t) => {
  const { web, visit } = await withFakeDoors(t, 1);
  const page = await visit('ready');
  await page.keyboard.type('f');
  await waitForScreen(page, 'Das Spiel ist beendet.');
  const rows = (await screenText(page)).split('\n').filter((row) => row !== '');
  const want = [];
  for (let n = 40000 - 20; n <= 40000; ++n) want.push(`line ${String(n).padStart(6, '0')}`);
  assert.deepEqual(rows, [...want, 'got f', 'Das Spiel ist beendet. Neu laden, um wieder zu spielen.']);
  assert.equal(await web.stop(), 0, web.lines.join('\n'));
});

// A paste far larger than the door's line holds, while the door reads
// nothing: kistron-web holds the rest back and delivers all of it.
test('a paste the door is slow to read reaches it whole', async (t) => {
  const { web, visit } = await withFakeDoors(t, 1);
  const page = await visit('ready');
  let text = '';
  for (let n = 0; text.length < 1000000; ++n) text += `${n}abcdefghijklmnopqrstuvwxyz`;
  text = text.slice(0, 1000000);
  await page.keyboard.type('p');
  await page.evaluate((pasted) => window.kistronTerminal.paste(pasted), text);
  await waitForScreen(page, 'got p');
  const md5 = createHash('md5').update(text).digest('hex');
  assert.match(await screenText(page), new RegExp(`md5 ${md5}\n+got p`));
  assert.equal(await web.stop(), 0, web.lines.join('\n'));
});

// A visitor whose network went without a word never answers the pings and
// is hung up; a page that is only idle answers them and keeps its door.
test('a silent connection is hung up, an idle page is not', async (t) => {
  // The silent client is let in by a trusted header, so its door starts at once.
  const { web, visit } = await withFakeDoors(t, 2, ['--ping', '1', '--user-header', 'X-Kistron-User']);
  const page = await visit('ready');
  const port = Number(new URL(web.url).port);
  const gone = connect(port, '127.0.0.1');
  t.after(() => gone.destroy());
  gone.write('GET /door HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n' +
    'Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n' +
    'Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: kistron\r\nX-Kistron-User: Silent\r\n\r\n');
  const from = web.lines.length;
  const [, pid] = await web.waitForLine(/^visitor from 127\.0\.0\.1, pid (\d+)$/, from);
  await web.waitForLine(new RegExp(`^pid ${pid} exited with code 9$`), from);
  await page.keyboard.type('k');
  await waitForScreen(page, 'got k');
});
