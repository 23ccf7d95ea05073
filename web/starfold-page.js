// The page around the browser build of the show: fetches the data set, starts the program
// with the options of the address, draws its pictures on the canvas at the monitor's rate,
// turns keys into scan codes, shows the text screen, and plays the music in chiptune3's
// AudioWorklet player. The program talks to it through Module.sfPage (see
// src/hosts/web/page_bridge.h).
//
// Address options: ?stage=NAME, ?sound=DEVICE (typed into the setup screen as --sound does),
// ?scale=N (a 320N x 240N picture instead of one fitted to the window), ?keys=SPEC (scripted
// keys, as --keys), ?headless (virtual time at full speed, no picture or sound; one hash per
// refresh in window.sfStats.hashes) with its limits ?max-frames=N and ?until=SECONDS.
// Page keys: F or Alt+Enter toggles fullscreen; neither reaches the show.
import { ChiptuneJsPlayer } from './chiptune3/chiptune3.js';
import { makeCode } from './keymap.js';

const params = new URLSearchParams(location.search);
const headless = params.has('headless');
const scale = Number.parseInt(params.get('scale') ?? '', 10);

const canvas = document.getElementById('screen');
const context2d = canvas.getContext('2d', { alpha: false });
const image = context2d.createImageData(320, 200);
const textScreen = document.getElementById('text');
const startButton = document.getElementById('start');
const message = document.getElementById('message');
const status = document.getElementById('status');
const stage = document.getElementById('stage');

// What the page did, for its readers (the browser tests, a curious person in the console).
const stats = {
  headless,
  started: false,
  clickMs: null,         // performance.now() at the start click (or the virtual-time start)
  startMs: 0,            // performance.now() when the program started
  firstPictureMs: null,  // performance.now() when the first picture was drawn
  framesDrawn: 0,
  hashes: [],            // virtual time: one hex hash per refresh
  endMs: null,
  exitCode: null,
  text: '',              // everything written to the text screen
  errors: '',            // the program's error lines
  trace: [],             // the run trace's events: [refresh, microseconds, text]
  // The page's player: the position heard, the orders heard in turn, and the output it opened.
  music: { order: 0, row: 0, reports: 0, orders: [], playing: false, error: null,
           rate: null, channels: null, interpolation: null },
};
window.sfStats = stats;

function args() {
  const a = [];
  if (params.get('stage')) a.push('--stage', params.get('stage'));
  if (params.get('sound')) a.push('--sound', params.get('sound'));
  if (params.get('scale')) a.push('--scale', params.get('scale'));
  if (params.get('keys')) a.push('--keys', params.get('keys'));
  if (headless) a.push('--headless');
  if (params.get('max-frames')) a.push('--max-frames', params.get('max-frames'));
  if (params.get('until')) a.push('--until', params.get('until'));
  return a;
}

// --- The picture ----------------------------------------------------------------------------

function fit() {
  let w, h;
  if (scale > 0) {
    w = 320 * scale;
    h = 240 * scale;
  } else {
    const box = stage.getBoundingClientRect();
    w = Math.max(1, Math.floor(Math.min(box.width, (box.height * 4) / 3)));
    h = Math.floor((w * 3) / 4);
  }
  canvas.style.width = `${w}px`;
  canvas.style.height = `${h}px`;
}
window.addEventListener('resize', fit);
document.addEventListener('fullscreenchange', fit);

let picture = 0;  // address of the latest picture in the program's memory, 0 when none is new
function draw() {
  if (picture !== 0) {
    image.data.set(Module.HEAPU8.subarray(picture, picture + 320 * 200 * 4));
    picture = 0;
    context2d.putImageData(image, 0, 0);
    stats.framesDrawn++;
    if (stats.firstPictureMs === null) stats.firstPictureMs = performance.now();
  }
  if (stats.exitCode === null) requestAnimationFrame(draw);
}

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else document.documentElement.requestFullscreen?.().catch(() => {});
}
document.getElementById('fullscreen').addEventListener('click', (e) => {
  toggleFullscreen();
  e.currentTarget.blur();  // Enter and Space belong to the show
});

// --- Keys -----------------------------------------------------------------------------------

const keys = [];
function onKey(e, down) {
  if (!stats.started || headless) return;
  if (down && (e.code === 'KeyF' || (e.code === 'Enter' && e.altKey))) {
    toggleFullscreen();
    e.preventDefault();
    return;
  }
  if (e.code === 'KeyF') return;
  const make = makeCode(e.code);
  if (make === 0) return;
  keys.push(down ? make : make | 0x80);
  e.preventDefault();
}
window.addEventListener('keydown', (e) => onKey(e, true));
window.addEventListener('keyup', (e) => onKey(e, false));

// --- The music --------------------------------------------------------------------------------

let audio = null;      // { context, player, ready, channels }
let moduleBytes = null;
let interpolation = 1;
let jumpTarget = -1;   // an order asked for, whose reports have not come yet
let watchdog = 0;

function heardNow(order, row) {
  stats.music.order = order;
  stats.music.row = row;
  const orders = stats.music.orders;
  if (orders[orders.length - 1] !== order) orders.push(order);
}

// The player reports the position it has rendered; it is heard once the output's latency has
// passed. Reports wait here until then, oldest first.
const reported = [];
function catchUpHeard() {
  const c = audio?.context;
  const latencyMs = c ? ((c.baseLatency ?? 0) + (c.outputLatency ?? 0)) * 1000 : 0;
  const now = performance.now();
  while (reported.length && reported[0].t + latencyMs <= now) {
    const r = reported.shift();
    heardNow(r.order, r.row);
  }
}

function playerConfig() {
  return {
    repeatCount: -1,
    stereoSeparation: audio.channels === 1 ? 0 : 100,  // a mono device: both sides the same
    interpolationFilter: interpolation,
  };
}

// Plays from `order` once the worklet is up; asks again when no report follows (the worklet
// compiles its player after it reports itself ready).
function startPlayer(order) {
  const a = audio;
  if (!a || !moduleBytes) return;
  if (!a.ready) {
    a.pending = order;
    return;
  }
  a.player.postMsg('config', playerConfig());
  a.player.play(moduleBytes.slice().buffer);
  if (order !== 0) a.player.setOrderRow(order, 0);
  const reports = stats.music.reports;
  clearTimeout(watchdog);
  watchdog = setTimeout(() => {
    if (stats.music.playing && stats.music.reports === reports && audio === a) startPlayer(order);
  }, 700);
}

const page = {
  present(address) { picture = address; },
  textMode(text) {
    canvas.hidden = text;
    textScreen.hidden = !text;
  },
  console(text) {
    stats.text += text;
    textScreen.textContent = stats.text;
  },
  trace(index, us, event) { stats.trace.push([index, us, event]); },
  hash(index, high, low) {
    stats.hashes.push(((BigInt(high) << 32n) | BigInt(low)).toString(16));
  },
  nextKey() { return keys.length ? keys.shift() : -1; },
  exit(code) {
    stats.exitCode = code;
    stats.endMs = performance.now();
    if (audio) page.audioClose();
    status.textContent = `the show ended (exit code ${code})`;
    if (headless) status.textContent += ` after ${stats.hashes.length} refreshes`;
  },

  audioOpen(rate, channels, bits) {
    page.audioClose();
    let context, player;
    try {
      try {
        context = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
      } catch {
        context = new AudioContext();  // a rate this browser does not offer
      }
      if (!context.audioWorklet) throw new Error('no AudioWorklet');  // not a secure origin
      player = new ChiptuneJsPlayer({ context });
      player.gain.connect(context.destination);
    } catch {
      context?.close();
      return false;
    }
    const a = { context, player, ready: false, pending: -1, channels, bits };
    audio = a;
    stats.music.rate = context.sampleRate;
    stats.music.channels = channels;
    const late = setTimeout(() => {
      if (audio !== a || a.ready) return;
      stats.music.error = 'the module player did not start';
      showMessage(`starfold: ${stats.music.error} (chiptune3/ missing or blocked?)`);
    }, 8000);
    player.onInitialized(() => {
      clearTimeout(late);
      a.ready = true;
      if (a.pending >= 0 && audio === a) startPlayer(a.pending);
    });
    player.onProgress((p) => {
      if (audio !== a || !stats.music.playing) return;
      stats.music.reports++;
      if (jumpTarget >= 0 && p.order !== jumpTarget) return;  // a report from before the jump
      jumpTarget = -1;
      reported.push({ t: performance.now(), order: p.order, row: p.row });
      if (reported.length > 1000) reported.shift();
    });
    player.onError((e) => { stats.music.error = e?.type ?? 'error'; });
    context.resume?.();
    return true;
  },
  audioClose() {
    if (!audio) return;
    audio.player.stop();
    audio.context.close();
    audio = null;
  },
  musicLoad(bytes, taps) {
    if (!audio) return false;
    moduleBytes = bytes;
    interpolation = taps;
    stats.music.interpolation = taps;
    return true;
  },
  musicPlay(order) {
    stats.music.playing = true;
    jumpTarget = order;
    reported.length = 0;
    heardNow(order, 0);
    startPlayer(order);
  },
  musicJump(order) {
    jumpTarget = order;
    reported.length = 0;
    heardNow(order, 0);
    if (audio?.ready && stats.music.playing) audio.player.setOrderRow(order, 0);
    else if (audio) audio.pending = order;
  },
  musicStop() {
    stats.music.playing = false;
    clearTimeout(watchdog);
    audio?.player.stop();
  },
  musicUnload() {
    page.musicStop();
    moduleBytes = null;
  },
  musicHeard() {
    catchUpHeard();
    return (stats.music.order << 8) | stats.music.row;
  },
};

// --- Start-up ---------------------------------------------------------------------------------

function showMessage(line) {
  stats.errors += `${line}\n`;
  message.textContent = stats.errors;
  message.hidden = false;
}

async function start() {
  stats.clickMs = performance.now();
  startButton.hidden = true;
  status.textContent = 'loading the data set';
  // Without the data set the program runs anyway and says what the native one says.
  let data = null;
  try {
    const response = await fetch('starfold.dat');
    if (response.ok) data = new Uint8Array(await response.arrayBuffer());
  } catch { /* reported by the program */ }
  window.Module = {
    noInitialRun: true,
    sfPage: page,
    print: (line) => page.console(`${line}\n`),
    printErr: showMessage,
    onRuntimeInitialized() {
      if (data) Module.FS.writeFile('/starfold.dat', data);
      stats.started = true;
      stats.startMs = performance.now();
      status.textContent = headless ? 'virtual time' : 'F: fullscreen, Escape: end the show';
      canvas.hidden = headless;
      if (!headless) requestAnimationFrame(draw);
      Module.callMain(args());
    },
  };
  const script = document.createElement('script');
  script.src = 'starfold.js';
  script.onerror = () => showMessage('starfold: cannot load starfold.js');
  document.body.appendChild(script);
}

fit();
if (headless) {
  start();
} else {
  // Browsers let a page make sound only after a gesture: one click starts the show.
  status.textContent = 'click to start';
  startButton.hidden = false;
  startButton.addEventListener('click', start, { once: true });
}
