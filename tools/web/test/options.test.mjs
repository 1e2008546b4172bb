// kistron-web's command line: --help, and every fault refused with a
// usage line or the path and its cause, before anything listens.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { BUILD, tempDir } from './support.mjs';

const WEB = join(BUILD, 'kistron-web');
const run = (args) => spawnSync(WEB, args, { encoding: 'utf8', timeout: 20000 });

test('--help prints the usage and the options', () => {
  const result = run(['--help']);
  assert.equal(result.status, 0);
  assert.match(result.stdout, /^usage: kistron-web \[--bind ADDRESS\]/);
  assert.match(result.stdout, /--max-doors N/);
});

test('bad options are refused', (t) => {
  const dir = tempDir('kistron-web-options-');
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const none = join(dir, 'none');
  const cases = [
    [['--bogus'], 64, 'unknown option --bogus'],
    [['--port'], 64, '--port needs a value'],
    [['--port', 'http'], 64, '--port wants a number from 0 to 65535, not "http"'],
    [['--port', '65536'], 64, '--port wants a number'],
    [['--max-doors', '0'], 64, '--max-doors wants a number from 1 to 10000, not "0"'],
    [['--max-doors', '10001'], 64, '--max-doors wants a number from 1 to 10000, not "10001"'],
    [['--ping', '0'], 64, '--ping wants a number from 1 to 3600, not "0"'],
    [['--bind', 'localhost'], 64, '--bind wants a numeric address, not localhost'],
    [['--origin', 'bbs.example'], 64, '--origin wants a scheme and a host, such as https://bbs.example, not bbs.example'],
    [['--host', 'bbs.example:80'], 64, '--host wants a host name without scheme or port, such as bbs.example, not bbs.example:80'],
    [['--host', 'https://bbs.example'], 64, '--host wants a host name'],
    [['--max-per-address', '0'], 64, '--max-per-address wants a number from 1 to 100000, not "0"'],
    [['--user-header', 'X Remote: User'], 64, '--user-header wants a header\'s name, such as X-Remote-User, not X Remote: User'],
    [['--user-header', 'X-Remote-User', '--user-header-from', 'proxy'], 64, '--user-header-from wants a numeric address, not proxy'],
    [['--user-header-from', '10.0.0.1'], 64, '--user-header-from belongs to --user-header'],
    [['--dir', none], 66, `cannot use the door directory ${none}: No such file or directory`],
    [['--door', none], 66, `cannot run the door ${none}: No such file or directory`],
    [['--page', dir], 66, `cannot serve the page from ${dir}/index.html: No such file or directory`],
  ];
  for (const [args, code, message] of cases) {
    const result = run(args);
    assert.equal(result.status, code, `${args.join(' ')}: ${result.stderr}`);
    assert.ok(result.stderr.includes(message), `${args.join(' ')}: ${result.stderr}`);
    if (code === 64) assert.match(result.stderr, /\nusage: kistron-web /);
  }
});

test('a port that is taken is refused with its cause', async (t) => {
  const taken = createServer();
  await new Promise((resolve) => taken.listen(0, '127.0.0.1', resolve));
  t.after(() => taken.close());
  const { port } = taken.address();
  const result = run(['--port', String(port)]);
  assert.equal(result.status, 71, result.stderr);
  assert.ok(result.stderr.includes(`cannot listen on 127.0.0.1 port ${port}: Address already in use`),
    result.stderr);
});

test('too few descriptors for the doors are refused with what to allow', () => {
  const result = spawnSync('/bin/sh', ['-c', 'ulimit -n 40 && exec "$0" "$@"', WEB, '--max-doors', '10'],
    { encoding: 'utf8', timeout: 20000 });
  assert.equal(result.status, 71, result.stderr);
  assert.ok(result.stderr.includes('only 40 descriptors may be open (ulimit -n), too few for 10 doors; allow at least 60'),
    result.stderr);
});
