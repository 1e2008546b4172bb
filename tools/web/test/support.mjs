// Shared by the browser tests: kistron-web as a subprocess, Debian's
// chromium driven through playwright-core, and the terminal read back.

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, cpSync, existsSync, openSync, closeSync } from 'node:fs';
import { request } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { inflateSync } from 'node:zlib';

// Relative to the current directory, as a shell gives it (`KISTRON_BUILD_DIR=build`).
export const BUILD = resolve(process.env.KISTRON_BUILD_DIR ?? 'build');
const require = createRequire(join(BUILD, 'web-node', 'node_modules', '/'));
const { chromium } = require('playwright-core');

// Generous: only a hung program ever waits this long.
export const PATIENCE_MS = 20000;

export function tempDir(prefix) {
  return mkdtempSync(join(tmpdir(), prefix));
}

// A door directory of its own, made from the fixture levels.
export function doorDir(fixture) {
  const dir = tempDir('kistron-web-door-');
  cpSync(fixture, dir, { recursive: true });
  return dir;
}

function findChromium() {
  if (process.env.KISTRON_CHROMIUM) return process.env.KISTRON_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    const path = join(dir, 'chromium');
    if (dir && existsSync(path)) return path;
  }
  return '/usr/bin/chromium';
}

// Debian's chromium, headless, with a fresh profile and nothing that calls
// home. `options` add to playwright's (a viewport, a touch screen, headers).
export async function launchBrowser(options = {}) {
  const profile = tempDir('kistron-web-profile-');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    headless: true,
    // The sandbox cannot run as root; everyone else keeps it.
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1100, height: 800 },
    ...options,
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// kistron-web on a free loopback port, its standard error read line by line.
// `descriptors`: started under that `ulimit -n` (soft and hard; with `soft`
// the soft limit only); `leaked`: so many descriptors left open for it, as a
// careless parent leaves them.
export async function startWeb(args, { descriptors = 0, soft = false, leaked = 0 } = {}) {
  const program = join(BUILD, 'kistron-web');
  const limit = `ulimit ${soft ? '-Sn' : '-n'} ${descriptors}`;
  const command = descriptors ? ['/bin/sh', ['-c', `${limit} && exec "$0" "$@"`, program]]
    : [program, []];
  const extra = leaked ? new Array(leaked).fill(openSync('/dev/null', 'r')) : [];
  const child = spawn(command[0], [...command[1], '--port', '0', ...args],
    { stdio: ['ignore', 'ignore', 'pipe', ...extra] });
  if (leaked) closeSync(extra[0]);
  const lines = [];
  const waiters = [];
  let pending = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    pending += chunk;
    let end;
    while ((end = pending.indexOf('\n')) >= 0) {
      lines.push(pending.slice(0, end));
      pending = pending.slice(end + 1);
    }
    for (const w of [...waiters]) w();
  });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  // A test that dies on the way leaves no server behind.
  process.on('exit', () => child.kill('SIGKILL'));
  const web = {
    child, lines, exited,
    // The first line from `from` on that matches; rejects after PATIENCE_MS.
    waitForLine(pattern, from = 0) {
      return new Promise((resolve, reject) => {
        const look = () => {
          const index = lines.findIndex((l, k) => k >= from && pattern.test(l));
          if (index < 0) return false;
          waiters.splice(waiters.indexOf(look), 1);
          clearTimeout(timer);
          resolve(lines[index].match(pattern));
          return true;
        };
        const timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(look), 1);
          reject(new Error(`no line like ${pattern} from kistron-web:\n${lines.join('\n')}`));
        }, PATIENCE_MS);
        waiters.push(look);
        look();
      });
    },
    // Ends it as a sysop would; its exit code.
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      return exited;
    },
  };
  const [, url] = await web.waitForLine(/^listening on (http:\S+)$/);
  web.url = url;
  return web;
}

// A request to kistron-web as a browser sends it: for `path` (the page when
// not told), or with `upgrade` the WebSocket's opening handshake (101 when the
// door is granted); `from` is the local address it comes from. Resolves with
// the status, or 'closed' for a connection closed without an answer.
export function ask(url, { path = '/', headers = {}, upgrade = false, from } = {}) {
  const { hostname, port } = new URL(url);
  const opening = {
    Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
    'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', 'Sec-WebSocket-Protocol': 'kistron',
  };
  return new Promise((resolve, reject) => {
    const req = request({
      host: hostname, port, path, timeout: PATIENCE_MS, localAddress: from, agent: false,
      headers: { ...(upgrade ? opening : {}), ...headers },
    });
    req.on('upgrade', (res, socket) => {
      socket.destroy();
      resolve(res.statusCode);
    });
    req.on('response', (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on('error', () => resolve('closed'));
    req.on('timeout', () => reject(new Error(`no answer for ${path}`)));
    req.end();
  });
}

export const handshake = (url, headers, from) => ask(url, { path: '/door', headers, upgrade: true, from });

// The terminal's 25 rows as text.
export function screenText(page) {
  return page.evaluate(() => {
    const buffer = window.kistronTerminal.buffer.active;
    const rows = [];
    for (let y = 0; y < 25; ++y) rows.push(buffer.getLine(buffer.viewportY + y).translateToString(true));
    return rows.join('\n');
  });
}

// Waits until the terminal shows `text` somewhere.
export async function waitForScreen(page, text) {
  try {
    await page.waitForFunction((want) => {
      const term = window.kistronTerminal;
      if (!term) return false;
      const buffer = term.buffer.active;
      for (let y = 0; y < 25; ++y)
        if (buffer.getLine(buffer.viewportY + y).translateToString(true).includes(want)) return true;
      return false;
    }, text, { timeout: PATIENCE_MS, polling: 50 });
  } catch (error) {
    throw new Error(`the screen never showed ${JSON.stringify(text)}:\n${await screenText(page)}`);
  }
}

// The pixels of a PNG as chromium writes it: 8 bits per channel, RGB or RGBA.
export function decodePng(png) {
  let at = 8;
  let width = 0, height = 0, channels = 0;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error('unexpected PNG form');
      channels = { 2: 3, 6: 4 }[body[9]];
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c)
        ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predictor = [0, a, b, (a + b) >> 1, paeth][filter];
      pixels[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  return {
    width, height,
    rgb(x, y) {
      const k = y * stride + x * channels;
      return (pixels[k] << 16) | (pixels[k + 1] << 8) | pixels[k + 2];
    },
  };
}
