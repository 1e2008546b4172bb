// The page: a terminal of 80 x 25 cells in the colours and glyphs of a BBS
// terminal, connected to a door of its own through kistron-web, scaled to
// fit the viewport whole, with keys of its own on a touch screen.

import { Terminal } from './xterm.mjs';
import { createDecoder, encodeKeys, touchKeys } from './bbs.mjs';

// The sixteen colours of a PC text screen.
const THEME = {
  foreground: '#aaaaaa', background: '#000000', cursor: '#aaaaaa', cursorAccent: '#000000',
  black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
  blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
  brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
  brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
};
const FONT = 'Kistron Mono';
// The browser keeps its secret here: the name it claims is its own.
const SECRET_KEY = 'kistron-secret';

const status = document.getElementById('status');

// The texts in the door's language (kistron-web serves them from the door
// directory's message file); the page's own German ones if that fails.
async function pageTexts() {
  try {
    const answer = await fetch('texts.json', { cache: 'no-store' });
    if (answer.ok) return await answer.json();
  } catch { /* the German texts of the page stand */ }
  return {};
}

// The largest font at which the 80 x 25 cells fit the room the page leaves
// them; the cells keep the font's proportions.
function fitTerminal(term) {
  const room = document.getElementById('screen');
  const frame = document.getElementById('terminal');
  const style = getComputedStyle(frame);
  const padX = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
  const padY = parseFloat(style.paddingTop) + parseFloat(style.paddingBottom);
  const width = room.clientWidth - padX, height = room.clientHeight - padY;
  const cells = () => term.element.querySelector('.xterm-screen').getBoundingClientRect();
  let size = term.options.fontSize;
  for (let round = 0; round < 8; ++round) {
    const now = cells();
    const scale = Math.min(width / now.width, height / now.height);
    if (scale >= 1 && scale < 1.01) return;
    const next = Math.max(3, Math.floor(size * scale * 20) / 20);
    if (next === size) break;
    size = next;
    term.options.fontSize = size;
  }
  // Cell sizes are rounded to whole pixels: step down until it fits.
  while (size > 3) {
    const now = cells();
    if (now.width <= width && now.height <= height) return;
    size = Math.max(3, size - 0.25);
    term.options.fontSize = size;
  }
}

function showTouchKeys(texts, send, term) {
  const bar = document.getElementById('touch');
  for (const key of touchKeys(texts)) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = key.label;
    button.addEventListener('click', () => send(key.bytes));
    bar.append(button);
  }
  // A name is typed on the screen's own keyboard, which comes with the focus.
  const keyboard = document.createElement('button');
  keyboard.type = 'button';
  keyboard.id = 'keyboard';
  keyboard.textContent = texts['170'] ?? 'Tastatur';
  keyboard.addEventListener('click', () => term.focus());
  bar.append(keyboard);
  bar.hidden = false;
}

async function start() {
  const texts = await pageTexts();
  const say = (number, fallback) => texts[String(number)] ?? fallback;
  if (texts['160']) document.getElementById('keys').textContent = texts['160'];
  status.textContent = `${say(161, 'Verbinde')} \u2026`;

  // The terminal measures its cells once, so the font must be there first.
  await document.fonts.load(`20px "${FONT}"`);
  const term = new Terminal({
    cols: 80, rows: 25, scrollback: 0,
    fontFamily: `"${FONT}", monospace`, fontSize: 20, lineHeight: 1,
    fontWeight: 'normal', fontWeightBold: 'normal', drawBoldTextInBrightColors: true,
    cursorStyle: 'underline', cursorBlink: true, theme: THEME,
  });
  term.open(document.getElementById('terminal'));
  window.kistronTerminal = term; // for the tests, which read the screen back

  const decode = createDecoder();
  const socket = new WebSocket(new URL('door', location.href.replace(/^http/, 'ws')), 'kistron');
  socket.binaryType = 'arraybuffer';
  const send = (bytes) => { if (socket.readyState === WebSocket.OPEN) socket.send(bytes); };
  socket.onopen = () => {
    status.textContent = say(162, 'Verbunden.');
    const secret = localStorage.getItem(SECRET_KEY);
    if (secret) socket.send(`secret ${secret}`);
  };
  socket.onmessage = (event) => {
    if (typeof event.data === 'string') {
      // The secret kistron-web made for this browser when it claimed a name.
      const [word, value] = event.data.split(' ');
      if (word === 'secret' && value) localStorage.setItem(SECRET_KEY, value);
      return;
    }
    term.write(decode(new Uint8Array(event.data)));
  };
  socket.onclose = (event) => {
    const line = event.reason || say(163, 'Die Verbindung ist getrennt.');
    term.write(`\x1b[0m\r\n${line}\r\n`);
    status.textContent = line;
    document.body.dataset.closed = String(event.code);
  };
  term.onData((data) => send(encodeKeys(data)));

  if (matchMedia('(pointer: coarse)').matches) showTouchKeys(texts, send, term);
  else term.focus();
  // Whatever changes the room (the viewport, a status line that wraps)
  // fits the terminal again.
  new ResizeObserver(() => fitTerminal(term)).observe(document.getElementById('screen'));
  fitTerminal(term);
  document.body.dataset.fitted = 'yes';
}

start();
