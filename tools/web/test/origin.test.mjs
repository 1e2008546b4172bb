// Which pages get a door: kistron-web's own page (the Origin is the Host the
// request went to, also behind a web server that passes the Host on), a
// client that is no browser (no Origin), and sites named with --origin. A
// page from any other site is refused before the WebSocket opens, so that a
// page a visitor has open elsewhere cannot start doors here.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { startWeb, tempDir, PATIENCE_MS } from './support.mjs';

// The opening handshake as a browser sends it; 101 when the door is granted.
function handshake(url, headers) {
  const { hostname, port } = new URL(url);
  return new Promise((resolve, reject) => {
    const req = request({
      host: hostname, port, path: '/door', timeout: PATIENCE_MS,
      headers: {
        Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
        'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', 'Sec-WebSocket-Protocol': 'kistron',
        ...headers,
      },
    });
    req.on('upgrade', (res, socket) => {
      socket.destroy();
      resolve(res.statusCode);
    });
    req.on('response', (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    // A refusal may also be the connection closed without an answer.
    req.on('error', () => resolve('closed'));
    req.on('timeout', () => reject(new Error('no answer to the handshake')));
    req.end();
  });
}

test('only our own page, non-browsers and named sites get a door', async (t) => {
  const dir = tempDir('kistron-web-origin-');
  const door = join(dir, 'fake-door');
  writeFileSync(door, '#!/bin/sh\nsleep 2\n');
  chmodSync(door, 0o755);
  const web = await startWeb(['--door', door, '--dir', dir, '--max-doors', '100',
    '--origin', 'https://bbs.example']);
  t.after(async () => {
    await web.stop();
    rmSync(dir, { recursive: true, force: true });
  });
  const own = new URL(web.url).host;
  const cases = [
    ['no Origin: not a browser', {}, true],
    ['our own page', { Origin: `http://${own}` }, true],
    ['our own page, host in capitals', { Origin: `http://${own.toUpperCase()}` }, true],
    ['behind a web server that passes the Host on', { Host: 'play.example', Origin: 'https://play.example' }, true],
    ['a site named with --origin', { Origin: 'https://bbs.example' }, true],
    ['another site', { Origin: 'https://elsewhere.example' }, false],
    ['another port of this host', { Origin: `http://${new URL(web.url).hostname}:1` }, false],
    ['a named site over another scheme', { Origin: 'http://bbs.example' }, false],
    ['a page from a file', { Origin: 'null' }, false],
  ];
  for (const [name, headers, granted] of cases) {
    const from = web.lines.length;
    const status = await handshake(web.url, headers);
    if (granted) {
      assert.equal(status, 101, name);
      await web.waitForLine(/^visitor from \S+, pid \d+$/, from);
    } else {
      assert.notEqual(status, 101, name);
      const [line] = await web.waitForLine(/^visitor from \S+ refused: its page came from .*$/, from);
      assert.ok(line.includes(headers.Origin), `${name}: ${line}`);
    }
  }
});
