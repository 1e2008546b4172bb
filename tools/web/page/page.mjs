// The page: a terminal of 80 x 25 cells in the colours and glyphs of a BBS
// terminal, connected to a door of its own through kistron-web.

import { Terminal } from './xterm.mjs';
import { createDecoder, encodeKeys } from './bbs.mjs';

// The sixteen colours of a PC text screen.
const THEME = {
  foreground: '#aaaaaa', background: '#000000', cursor: '#aaaaaa', cursorAccent: '#000000',
  black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
  blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
  brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
  brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
};
const FONT = 'Kistron Mono';

const status = document.getElementById('status');

async function start() {
  // The terminal measures its cells once, so the font must be there first.
  await document.fonts.load(`20px "${FONT}"`);
  const term = new Terminal({
    cols: 80, rows: 25, scrollback: 0,
    fontFamily: `"${FONT}", monospace`, fontSize: 20, lineHeight: 1,
    fontWeight: 'normal', fontWeightBold: 'normal', drawBoldTextInBrightColors: true,
    cursorStyle: 'underline', cursorBlink: true, theme: THEME,
  });
  term.open(document.getElementById('terminal'));
  term.focus();
  window.kistronTerminal = term; // for the tests, which read the screen back

  const decode = createDecoder();
  const socket = new WebSocket(new URL('door', location.href.replace(/^http/, 'ws')), 'kistron');
  socket.binaryType = 'arraybuffer';
  socket.onopen = () => { status.textContent = 'Verbunden.'; };
  socket.onmessage = (event) => term.write(decode(new Uint8Array(event.data)));
  socket.onclose = (event) => {
    const line = event.reason || 'Die Verbindung ist getrennt.';
    term.write(`\x1b[0m\r\n${line}\r\n`);
    status.textContent = line;
    document.body.dataset.closed = String(event.code);
  };
  term.onData((data) => {
    if (socket.readyState === WebSocket.OPEN) socket.send(encodeKeys(data));
  });
}

start();
