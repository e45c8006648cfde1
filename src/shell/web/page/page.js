// The page around the game: it checks that the browser can run it, loads the asset archive
// with a progress bar, mounts the texture cache kept in IndexedDB, passes the command line
// from the address (?args=/full or ?args=--headless+--frames+60) and shows errors on the
// page. An input script for --headless may come inline (?script=, lines apart by ";").
'use strict';

const page = {
  canvas: document.getElementById('canvas'),
  loading: document.getElementById('loading'),
  status: document.getElementById('status'),
  progress: document.getElementById('progress'),
  error: document.getElementById('error'),
};

function showError(text) {
  page.loading.hidden = true;
  page.error.hidden = false;
  page.error.textContent = page.error.textContent ? page.error.textContent + '\n' + text : text;
}

function setStatus(text, busy) {
  page.status.textContent = text;
  page.loading.hidden = !text;
  if (busy) page.progress.removeAttribute('value');
}

// What this browser lacks to run the game, or null.
function missingFeature() {
  if (typeof WebAssembly !== 'object') return 'This browser cannot run WebAssembly.';
  if (typeof SharedArrayBuffer !== 'function' || !self.crossOriginIsolated)
    return 'This page needs threads (SharedArrayBuffer): the server must send ' +
           'Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy: require-corp.';
  return null;
}

const query = new URLSearchParams(location.search);
const args = (query.get('args') || '').split(/\s+/).filter((a) => a);
if (query.has('script')) args.push('--script', '/tmp/input.txt');

// The archive, read with a progress bar while it arrives.
async function fetchArchive() {
  const response = await fetch('skorrel.zip');
  if (!response.ok) throw new Error('skorrel.zip: ' + response.status + ' ' + response.statusText);
  const total = Number(response.headers.get('Content-Length')) || 0;
  const reader = response.body.getReader();
  const parts = [];
  let received = 0;
  for (;;) {
    const {done, value} = await reader.read();
    if (done) break;
    parts.push(value);
    received += value.length;
    if (total) page.progress.value = received / total;
  }
  const bytes = new Uint8Array(received);
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
}

function prepareFiles() {
  const FS = Module.FS;
  Module.addRunDependency('archive');
  setStatus('Loading the game', false);
  page.progress.value = 0;
  fetchArchive().then((bytes) => {
    FS.mkdir('/data');
    FS.writeFile('/data/skorrel.zip', bytes);
    Module.removeRunDependency('archive');
  }, (error) => showError('The asset archive could not be loaded (' + error.message + ').'));

  FS.mkdir('/cache');
  FS.mount(FS.filesystems.IDBFS, {}, '/cache');
  Module.addRunDependency('cache');
  FS.syncfs(true, (error) => {
    if (error) console.warn('skorrel: no texture cache: ' + error);
    Module.removeRunDependency('cache');
  });
  if (query.has('script')) FS.writeFile('/tmp/input.txt', query.get('script').split(';').join('\n') + '\n');
}

var Module = {
  arguments: args,
  canvas: page.canvas,
  preRun: [prepareFiles],
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
  setStatus,
  showError,
  started: performance.now(),
  onframe() {
    if (this.firstFrame === undefined) this.firstFrame = performance.now();
  },
  onended(code) {
    this.exitCode = code;
    setStatus(code === 0 ? 'The game has ended. Reload the page to play again.' : '', false);
  },
};

document.getElementById('fullscreen').addEventListener('click', () => {
  page.canvas.requestFullscreen().catch(() => {});
  page.canvas.focus();
});
window.addEventListener('error', (e) => showError('The game stopped: ' + e.message));
window.addEventListener('unhandledrejection', (e) => showError('The game stopped: ' + e.reason));

const missing = missingFeature();
if (missing) {
  showError(missing);
} else {
  const script = document.createElement('script');
  script.src = 'skorrel.js';
  script.onerror = () => showError('The game (skorrel.js) could not be loaded.');
  document.body.appendChild(script);
}
