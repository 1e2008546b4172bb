// The page's BBS terminal rules, without a browser: the door's bytes to the
// text the terminal is given, and the visitor's keys to the bytes sent.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { BUILD } from './support.mjs';

const { createDecoder, encodeKeys, touchKeys } = await import(pathToFileURL(join(BUILD, 'web', 'bbs.mjs')));

const bytes = (...parts) => Uint8Array.from(parts.flatMap((p) =>
  typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : [p]));

test('the door\'s bytes become what a BBS terminal shows', () => {
  const cases = [
    ['plain text', [bytes('Hallo')], 'Hallo'],
    ['box drawing and blocks', [bytes(0xc9, 0xcd, 0xbb, 0xb0, 0xdb, 0xdf)], '╔═╗░█▀'],
    ['letters of code page 437', [bytes(0x84, 0x94, 0x81, 0xe1)], 'äöüß'],
    ['the glyphs of the low bytes', [bytes(1, 2, 3, 4, 5, 6, 11, 12, 14, 15, 16, 31, 127)], '☺☻♥♦♣♠♂♀♫☼►▼⌂'],
    ['controls a terminal obeys', [bytes(7, 8, 9, 10, 13)], '\x07\b\t\n\r'],
    ['a NUL shows nothing', [bytes('a', 0, 'b')], 'ab'],
    ['colours and cursor pass', [bytes(27, '[1;30;41m', 27, '[05;10H')], '\x1b[1;30;41m\x1b[05;10H'],
    ['clearing the screen homes the cursor', [bytes(27, '[2J')], '\x1b[2J\x1b[H'],
    ['other clears do not', [bytes(27, '[J', 27, '[K')], '\x1b[J\x1b[K'],
    ['a sequence split across frames', [bytes(27), bytes('[2'), bytes('J', 0xdb)], '\x1b[2J\x1b[H█'],
    ['a two-byte escape passes', [bytes(27, '7')], '\x1b7'],
    ['a broken sequence is dropped', [bytes(27, '[1', 13, 'x')], '\rx'],
    ['an ESC before a glyph is dropped', [bytes(27, 0xdb)], '█'],
    ['an endless sequence is dropped whole', [bytes(27, '[', '1'.repeat(40), 'm', 'x')], 'x'],
  ];
  for (const [name, frames, want] of cases) {
    const decode = createDecoder();
    assert.equal(frames.map(decode).join(''), want, name);
  }
});

test('the visitor\'s keys are sent as a BBS terminal sends them', () => {
  const cases = [
    ['cursor keys', '\x1b[A\x1b[B\x1b[C\x1b[D', bytes(27, '[A', 27, '[B', 27, '[C', 27, '[D')],
    ['cursor keys in application mode', '\x1bOA\x1bOD', bytes(27, '[A', 27, '[D')],
    ['Enter is CR', '\r', bytes(13)],
    ['Backspace is BS', '\x7f', bytes(8)],
    ['letters and digits', 'aZ8', bytes('aZ8')],
    ['German letters as code page 437', 'äÖß', bytes(0x84, 0x99, 0xe1)],
    ['what code page 437 lacks is not sent', 'a€😀b', bytes('ab')],
  ];
  for (const [name, typed, want] of cases) assert.deepEqual(encodeKeys(typed), want, name);
});

test('the touch keys send what a BBS terminal sends for those keys', () => {
  const sent = (texts) => Object.fromEntries(touchKeys(texts).map((k) => [k.label, [...k.bytes]]));
  const german = sent({});
  assert.deepEqual(german, {
    '\u2190': [27, 91, 68], '\u2191': [27, 91, 65], '\u2193': [27, 91, 66], '\u2192': [27, 91, 67],
    U: [117], R: [114], H: [104], I: [105], X: [120], 1: [49], 2: [50],
    J: [106], N: [110], Esc: [27], Eingabe: [13],
  });
  // The question boxes' keys are the first letters of the yes and no buttons
  // of the door's language; a letter that is a key already is not doubled.
  const english = sent({ 10: 'Yes', 11: 'No', 171: 'Enter' });
  assert.deepEqual(english.Y, [121]);
  assert.deepEqual(english.N, [110]);
  assert.deepEqual(english.Enter, [13]);
  assert.equal(english.J, undefined);
  const clash = touchKeys({ 10: 'Richtig', 11: 'Nein' }).map((k) => k.label);
  assert.equal(clash.filter((l) => l === 'R').length, 1);
});
