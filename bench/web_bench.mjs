// The browser front door as a visitor meets it, in Debian's chromium:
// keystroke-to-screen latency through kistron-web (key typed on the page,
// through the WebSocket and the door's line to the door, and its answer
// back until the terminal has taken it in), the throughput of a door that
// floods its line, kistron-web's memory with many visitors and with a page
// that stops reading while its door floods, and a visitor's wait for the page
// while 400 connections hold kistron-web's descriptors.
//
//   KISTRON_BUILD_DIR=build node bench/web_bench.mjs [keys] [visitors]

import { chmodSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { ask, launchBrowser, startWeb, tempDir, waitForScreen } from '../tools/web/test/support.mjs';

const keys = Number(process.argv[2] ?? 300);
const visitors = Number(process.argv[3] ?? 20);
if (!(keys > 0 && keys < 1000 && visitors > 0 && visitors <= 100) || process.argv.length > 4) {
  console.error('usage: node bench/web_bench.mjs [keys 1..999] [visitors 1..100]');
  process.exit(64);
}

// A room to walk back and forth in.
const ROOM = '##########\n#@       #\n#  $     #\n#        #\n#       .#\n##########\n';
const FLOOD_BYTES = 10 * 1000 * 1000;

const rssKb = (pid) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)[1]);
const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];

const dir = tempDir('kistron-web-bench-');
mkdirSync(join(dir, 'screens'));
writeFileSync(join(dir, 'screens', 'screen.1'), ROOM);
writeFileSync(join(dir, 'screens', 'screen.2'), ROOM);
writeFileSync(join(dir, 'kistron.scr'), '');
const flood = join(dir, 'flood-door');
writeFileSync(flood, `#!/bin/bash\nhead -c ${FLOOD_BYTES} /dev/zero | tr '\\0' x >&"\${1#-p}"\n`);
chmodSync(flood, 0o755);

const web = await startWeb(['--dir', dir, '--max-doors', String(visitors + 1), '--', '-nBench']);
const browser = await launchBrowser();
try {
  const page = await browser.context.newPage();
  await page.goto(web.url);
  await waitForScreen(page, 'Weitermachen');
  const idle = rssKb(web.child.pid);
  await page.keyboard.press('1');
  await waitForScreen(page, 'Spieler: Bench');

  // Right, left, right ...: every key is one step, shown in the side panel.
  const times = await page.evaluate(async (count) => {
    const term = window.kistronTerminal;
    const shows = (text) => {
      const buffer = term.buffer.active;
      for (let y = 0; y < 25; ++y)
        if (buffer.getLine(y).translateToString(true).includes(text)) return true;
      return false;
    };
    const took = [];
    for (let n = 1; n <= count; ++n) {
      const want = `Schritte: ${String(n).padStart(3)}`;
      const start = performance.now();
      const shown = new Promise((resolve) => {
        const listener = term.onWriteParsed(() => {
          if (shows(want)) { listener.dispose(); resolve(); }
        });
      });
      term.input(n % 2 ? '\x1b[C' : '\x1b[D');
      await shown;
      took.push(performance.now() - start);
    }
    return took;
  }, keys);
  times.sort((a, b) => a - b);
  console.log(`keystroke to screen through kistron-web, ${keys} keys: ` +
    `median ${percentile(times, 0.5).toFixed(2)} ms, 95th percentile ${percentile(times, 0.95).toFixed(2)} ms, ` +
    `most ${times[times.length - 1].toFixed(2)} ms`);

  // Many visitors at once, each with a door at the title menu.
  const pages = [];
  for (let k = 0; k < visitors; ++k) {
    const other = await browser.context.newPage();
    await other.goto(web.url);
    pages.push(other);
  }
  for (const other of pages) await waitForScreen(other, 'Weitermachen');
  const busy = rssKb(web.child.pid);
  console.log(`kistron-web memory: ${idle} KB with one visitor, ${busy} KB with ${visitors + 1} ` +
    `(${((busy - idle) / visitors).toFixed(1)} KB a visitor)`);
  for (const other of pages) await other.close();
  await page.close();
} finally {
  await browser.close();
  await web.stop();
}

// A door that sends 10 MB as fast as its line takes them.
// Named by its arguments, so the flood starts at once.
const floodWeb = await startWeb(['--door', flood, '--dir', dir, '--', '-nBench']);
const floodBrowser = await launchBrowser();
try {
  const page = await floodBrowser.context.newPage();
  const start = performance.now();
  await page.goto(floodWeb.url);
  await waitForScreen(page, 'Das Spiel ist beendet.');
  const seconds = (performance.now() - start) / 1000;
  console.log(`a door flooding its line: ${FLOOD_BYTES / 1e6} MB to the page in ${seconds.toFixed(2)} s ` +
    `(${(FLOOD_BYTES / 1e6 / seconds).toFixed(1)} MB/s, the terminal's parsing included)`);

  // A page that reads nothing (a bare WebSocket client that stops after the
  // handshake) while the same door floods: kistron-web holds the door back.
  const port = Number(new URL(floodWeb.url).port);
  const stalled = connect(port, '127.0.0.1');
  stalled.write('GET /door HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n' +
    'Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n' +
    'Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: kistron\r\n\r\n');
  let received = 0;
  stalled.on('data', (chunk) => { if (!received) stalled.pause(); received += chunk.length; });
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const held = rssKb(floodWeb.child.pid);
  const from = floodWeb.lines.length;
  stalled.resume();
  await floodWeb.waitForLine(/exited with code/, from);
  await new Promise((resolve) => setTimeout(resolve, 500));
  console.log(`a page that stops reading while its door floods: kistron-web ${held} KB after 2 s; ` +
    `${(received / 1e6).toFixed(1)} MB arrived once it read again`);
  stalled.destroy();
} finally {
  await floodBrowser.close();
  await floodWeb.stop();
  rmSync(dir, { recursive: true, force: true });
}

// 400 connections from 40 addresses that each send a request line and then
// nothing, under `ulimit -n 256`: how long a visitor from another address
// waits for the page meanwhile, and the CPU kistron-web spends holding them.
const held = tempDir('kistron-web-bench-held-');
const heldWeb = await startWeb(['--dir', held], { descriptors: 256 });
const sockets = [];
try {
  const port = Number(new URL(heldWeb.url).port);
  await Promise.all(Array.from({ length: 400 }, (_, k) => new Promise((resolve) => {
    const socket = connect({ port, host: '127.0.0.1', localAddress: `127.0.1.${1 + (k % 40)}` });
    sockets.push(socket);
    socket.on('connect', () => socket.write('GET / HTTP/1.1\r\n', () => resolve()));
    socket.on('error', () => resolve());
    socket.on('close', () => resolve());
  })));
  const cpuTicks = () => readFileSync(`/proc/${heldWeb.child.pid}/stat`, 'utf8').split(') ')[1]
    .split(' ').slice(11, 13).reduce((sum, n) => sum + Number(n), 0);
  const before = cpuTicks();
  const began = process.hrtime.bigint();
  const waits = [];
  for (let n = 0; n < 20; ++n) {
    const start = process.hrtime.bigint();
    await ask(heldWeb.url, { from: '127.0.0.2' });
    waits.push(Number(process.hrtime.bigint() - start) / 1e6);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const ticks = cpuTicks() - before;
  const seconds = Number(process.hrtime.bigint() - began) / 1e9;
  waits.sort((a, b) => a - b);
  console.log(`a visitor while 400 connections hold kistron-web's descriptors (ulimit -n 256): ` +
    `the page in ${percentile(waits, 0.5).toFixed(1)} ms median, ${waits[waits.length - 1].toFixed(1)} ms ` +
    `at most; kistron-web's CPU ${(ticks / seconds).toFixed(0)} % over those ${seconds.toFixed(1)} s`);
} finally {
  for (const socket of sockets) socket.destroy();
  await heldWeb.stop();
  rmSync(held, { recursive: true, force: true });
}
