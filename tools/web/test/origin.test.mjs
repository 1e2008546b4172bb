// Which requests get an answer and which pages get a door. Only requests for
// our own names (the bound address, localhost, those given with --host) are
// answered, the page and the WebSocket alike, so that a site whose name points
// at us (DNS rebinding) cannot pass for our own page. Of those, a door goes to
// kistron-web's own page (the Origin is the Host the request went to, also
// behind a web server that passes the Host on), a client that is no browser
// (no Origin), and sites named with --origin. A page from any other site is
// refused before the WebSocket opens, so that a page a visitor has open
// elsewhere cannot start doors here.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { ask, handshake, startWeb, tempDir } from './support.mjs';

// kistron-web with a door that only waits, as many as asked for, and these options.
async function startWithDoors(t, options) {
  const dir = tempDir('kistron-web-origin-');
  const door = join(dir, 'fake-door');
  writeFileSync(door, '#!/bin/sh\nsleep 2\n');
  chmodSync(door, 0o755);
  const web = await startWeb(['--door', door, '--dir', dir, '--max-doors', '100', ...options]);
  t.after(async () => {
    await web.stop();
    rmSync(dir, { recursive: true, force: true });
  });
  return web;
}

test('only our own page, non-browsers and named sites get a door', async (t) => {
  const web = await startWithDoors(t, ['--origin', 'https://bbs.example', '--host', 'play.example']);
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
      await web.waitForLine(/^visitor from \S+ at the name prompt$/, from);
    } else {
      assert.equal(status, 403, name);
      const [line] = await web.waitForLine(/^visitor from \S+ refused: its page came from .*$/, from);
      assert.ok(line.includes(headers.Origin), `${name}: ${line}`);
    }
  }
});

test('only requests for our own names are answered', async (t) => {
  const web = await startWithDoors(t, ['--host', 'bbs.example', '--host', 'play.example']);
  const { port } = new URL(web.url);
  const cases = [
    ['the bound address', `127.0.0.1:${port}`, true],
    ['localhost', `localhost:${port}`, true],
    ['localhost in capitals, fully qualified', `LOCALHOST.:${port}`, true],
    ['a name given with --host', 'bbs.example', true],
    ['another name given with --host, with a port', 'play.example:8080', true],
    ['a rebinding name', 'evil.example', false],
    ['a rebinding name on our port', `evil.example:${port}`, false],
    ['a name that only ends like ours', 'notbbs.example', false],
    ['another address', '10.1.2.3', false],
  ];
  for (const [name, host, known] of cases) {
    for (const upgrade of [false, true]) {
      const from = web.lines.length;
      // The page's own Origin, as a browser sends it after rebinding.
      const headers = { Host: host, Origin: `http://${host}` };
      const status = await ask(web.url, { path: upgrade ? '/door' : '/', headers, upgrade });
      if (known) {
        assert.equal(status, upgrade ? 101 : 200, `${name} ${upgrade}`);
        if (upgrade) await web.waitForLine(/^visitor from 127\.0\.0\.1 at the name prompt$/, from);
      } else {
        assert.equal(status, 421, `${name} ${upgrade}`);
        await web.waitForLine(new RegExp(`^visitor from 127\\.0\\.0\\.1 refused: it asked for the host ${host.replaceAll('.', '\\.')}, not one of ours \\(see --host\\)$`), from);
      }
    }
  }
});

// Raw bytes on a socket: HTTP clients refuse control characters in headers.
function rawRequest(port, head) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1', () => socket.write(Buffer.from(head, 'latin1')));
    let answer = '';
    socket.on('data', (data) => { answer += data.toString('latin1'); });
    socket.on('close', () => resolve(answer.split('\r\n')[0]));
    socket.on('error', () => {});
  });
}

test('header bytes are shown escaped on standard error', async (t) => {
  const web = await startWithDoors(t, []);
  const { port } = new URL(web.url);
  const opening = 'Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n' +
    'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: kistron\r\n';
  // A forged line after an ESC sequence, a bell, and C2 9B, which a terminal
  // in UTF-8 obeys as the start of a sequence.
  const cases = [
    [`Host: evil\x1b[2Kpid 1 exited\x07\xc2\x9b2J.example\r\n`, '421',
      'the host evil\\x1B[2Kpid 1 exited\\x07\\xC2\\x9B2J.example,'],
    [`Host: 127.0.0.1:${port}\r\nOrigin: http://a\x1b]0;x\x07b\\x41\r\n`, '403',
      'came from http://a\\x1B]0;x\\x07b\\x5Cx41,'],
  ];
  for (const [headers, code, shown] of cases) {
    const from = web.lines.length;
    const status = await rawRequest(port, `GET /door HTTP/1.1\r\n${opening}${headers}\r\n`);
    assert.match(status, new RegExp(`^HTTP/1\\.[01] ${code} `));
    const [line] = await web.waitForLine(/^.*refused.*$/, from);
    assert.ok(line.includes(shown), line);
    assert.ok(![...line].some((c) => c.charCodeAt(0) < 32 || c.charCodeAt(0) === 127), line);
  }
});
