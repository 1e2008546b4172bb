// Out of descriptors, still serving: 400 connections that each sent a
// request line and then nothing hold kistron-web's descriptors under a low
// `ulimit -n`, and a visitor from another address still gets the page and a
// door. One address is held to its share; many addresses fill the total,
// where the oldest connection that is no door makes room; descriptors that
// a parent left open make accept fail, and kistron-web pauses and holds
// fewer instead of spinning.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { ask, handshake, startWeb, tempDir } from './support.mjs';

// Each connection sends its request line and nothing more.
async function flood(port, count, addresses) {
  const sockets = [];
  await Promise.all(Array.from({ length: count }, (_, k) => new Promise((resolve) => {
    const socket = connect({ port, host: '127.0.0.1', localAddress: `127.0.1.${1 + (k % addresses)}` });
    sockets.push(socket);
    socket.on('connect', () => socket.write('GET / HTTP/1.1\r\n', () => resolve()));
    socket.on('error', () => resolve());
    socket.on('close', () => resolve());
  })));
  return sockets;
}

const cases = [
  ['from one address', { addresses: 1 },
    /^connections from 127\.0\.1\.1 refused: 32 at once are the most one address gets$/],
  ['from 40 addresses', { addresses: 40 },
    /^kistron-web: \d+ connections at once, the most there are descriptors for: the oldest that are no doors make room for new ones$/],
  ['with 150 descriptors left open by the parent', { addresses: 40, leaked: 150 },
    /^kistron-web: accept: Too many open files; pausing, then \d+ connections at once at most$/],
];

for (const [name, { addresses, leaked = 0 }, told] of cases) {
  test(`a visitor is served while 400 connections ${name} hold the descriptors`, async (t) => {
    const dir = tempDir('kistron-web-flood-');
    const door = join(dir, 'fake-door');
    writeFileSync(door, '#!/bin/sh\nsleep 5\n');
    chmodSync(door, 0o755);
    // Named by the doors' arguments, the visitor gets a door at once.
    const web = await startWeb(['--door', door, '--dir', dir, '--', '-nFlood'], { descriptors: 256, leaked });
    let sockets = [];
    t.after(async () => {
      for (const socket of sockets) socket.destroy();
      await web.stop();
      rmSync(dir, { recursive: true, force: true });
    });
    const { port } = new URL(web.url);
    sockets = await flood(port, 400, addresses);
    await web.waitForLine(told);
    assert.equal(await ask(web.url, { from: '127.0.0.2' }), 200);
    const from = web.lines.length;
    assert.equal(await handshake(web.url, {}, '127.0.0.2'), 101);
    await web.waitForLine(/^visitor from 127\.0\.0\.2, pid \d+$/, from);
  });
}

test('the soft descriptor limit is raised to the hard one', async (t) => {
  const dir = tempDir('kistron-web-limit-');
  const web = await startWeb(['--dir', dir], { descriptors: 64, soft: true });
  t.after(async () => {
    await web.stop();
    rmSync(dir, { recursive: true, force: true });
  });
  const [, softLimit, hardLimit] = readFileSync(`/proc/${web.child.pid}/limits`, 'utf8')
    .match(/^Max open files\s+(\d+)\s+(\d+)/m);
  assert.equal(softLimit, hardLimit);
});
