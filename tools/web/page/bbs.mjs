// What a BBS terminal does with the door's byte stream and with the
// visitor's keys, without the page around it (the tests load it alone).
//
// The door sends code page 437 with ANSI sequences. Every byte is a glyph
// except the few a BBS terminal obeys: BEL, BS, TAB, LF, CR and ESC with its
// sequence. Clearing the screen (ESC [ 2 J) also homes the cursor there.

import { HIGH, HOUSE, LOW } from './cp437.mjs';

// The controls among the bytes 1..31 that are obeyed; the others are glyphs.
const CONTROLS = new Set([7, 8, 9, 10, 13, 27]);

export function glyph(byte) {
  if (byte >= 128) return String.fromCodePoint(HIGH[byte - 128]);
  if (byte === 127) return String.fromCodePoint(HOUSE);
  if (byte < 32) return byte === 0 ? '' : String.fromCodePoint(LOW[byte]);
  return String.fromCharCode(byte);
}

// A sequence longer than this is no sequence a BBS terminal knows; it is
// dropped up to and with its final byte.
const MAX_SEQUENCE = 32;

// Returns decode(bytes) -> text for the terminal. It keeps its state between
// calls, so a sequence may be split across the frames of the connection.
export function createDecoder() {
  let sequence = null; // the ESC sequence read so far, or null
  let overlong = false; // the sequence is being dropped
  return function decode(bytes) {
    let out = '';
    for (const byte of bytes) {
      if (sequence !== null) {
        const c = String.fromCharCode(byte);
        if (sequence === '\x1b') {
          sequence = null;
          if (byte === 0x5b) { sequence = '\x1b['; continue; }
          if (byte >= 0x20 && byte < 0x7f) { out += '\x1b' + c; continue; }
          // Not a sequence after all: the ESC is dropped, the byte shown.
        } else if (byte >= 0x20 && byte <= 0x3f) {
          if (sequence.length < MAX_SEQUENCE) sequence += c;
          else overlong = true;
          continue;
        } else if (byte >= 0x40 && byte <= 0x7e) {
          if (!overlong) out += sequence + c;
          if (sequence === '\x1b[2' && c === 'J') out += '\x1b[H';
          sequence = null;
          overlong = false;
          continue;
        } else {
          sequence = null; // broken off: dropped, the byte shown
          overlong = false;
        }
      }
      if (byte === 27) sequence = '\x1b';
      else if (CONTROLS.has(byte)) out += String.fromCharCode(byte);
      else out += glyph(byte);
    }
    return out;
  };
}

const TO_CP437 = new Map(HIGH.map((code, k) => [String.fromCodePoint(code), 128 + k]));

// The bytes a BBS terminal sends for what the visitor typed: cursor keys as
// ESC [ A..D (also in the terminal's application mode), Enter as CR,
// Backspace as BS, letters such as ä as their code page 437 byte. A
// character code page 437 lacks is not sent.
export function encodeKeys(data) {
  const bytes = [];
  const text = data.replace(/\x1bO([A-D])/g, '\x1b[$1');
  for (const c of text) {
    const code = c.codePointAt(0);
    if (code === 0x7f) bytes.push(8);
    else if (code < 0x80) bytes.push(code);
    else if (TO_CP437.has(c)) bytes.push(TO_CP437.get(c));
  }
  return new Uint8Array(bytes);
}

// The keys a touch screen gets in place of a keyboard: what the game asks
// for (the four cursor keys, U, R, H, I, X, Enter, Esc, the title menu's 1
// and 2, and the question boxes' yes and no keys, the first letters of their
// buttons), each sending the bytes a BBS terminal sends for that key.
// `texts` are the page's texts (texts.json) for the labels.
export function touchKeys(texts) {
  const letter = (text) => [...text][0] ?? '';
  const yes = letter(texts['10'] ?? 'Ja'), no = letter(texts['11'] ?? 'Nein');
  const keys = [
    ['\u2190', '\x1b[D'], ['\u2191', '\x1b[A'], ['\u2193', '\x1b[B'], ['\u2192', '\x1b[C'],
    ['U', 'u'], ['R', 'r'], ['H', 'h'], ['I', 'i'], ['X', 'x'], ['1', '1'], ['2', '2'],
    [yes, yes.toLowerCase()], [no, no.toLowerCase()],
    ['Esc', '\x1b'], [texts['171'] ?? 'Eingabe', '\r'],
  ];
  const seen = new Set();
  return keys.filter(([label]) => label && !seen.has(label) && seen.add(label))
    .map(([label, typed]) => ({ label, bytes: encodeKeys(typed) }));
}
