// The page around the browser build of the show: fetches the program and the data set as soon
// as it loads, starts the program with the options of the address at the click, wakes it at
// the display's frames and draws its pictures on the canvas, turns keys and taps into scan
// codes, shows the text screen, and plays the music in its own AudioWorklet (music-worklet.js),
// the show's positions coming from the song's timeline at machine time (music-timeline.js),
// heard or not. The program
// talks to it through Module.sfPage (see src/hosts/web/page_bridge.h).
//
// Address options: ?stage=NAME, ?sound=DEVICE (typed into the setup screen as --sound does),
// ?scale=N (a 320N x 240N picture, brought down to fit the window), ?sharp=on|off (the
// picture enlarged by whole factors and filtered down; default: on with a GPU), ?gpu=on|off
// (the picture's colours looked up in a WebGL shader; default: on with a GPU),
// ?keys=SPEC (scripted keys, as --keys), ?volume=N (0 to 100), ?loop=SECONDS, the run's end
// ?max-frames=N and ?until=SECONDS, ?headless (virtual time at full speed, no picture or sound;
// one hash per refresh in window.sfStats.hashes).
// A link to a moment: #t=SECONDS (after the show's first stage began) or #stage=NAME: once the
// setup screen is done, the show goes on from there (?stage= runs a stage alone instead).
// Page keys (they never reach the show): Space pauses, Page Down / Page Up go to the next stage
// / the start of this one (in its first 3 s the one before), . and , go 10 s on / back, F or
// Alt+Enter toggles fullscreen, M mutes, + and - set the volume, H or ? shows the keys. Keys with
// Ctrl, Meta or Alt, Tab and the function keys stay the browser's.
import { makeCode } from './keymap.js';
import { SongClock, loadLib } from './music-timeline.js';

const params = new URLSearchParams(location.search);
const headless = params.has('headless');
const scale = Number.parseInt(params.get('scale') ?? '', 10);

const canvas = document.getElementById('screen');
// A real GPU draws the picture from its colour indexes with the palette in a shader (?gpu=on|off
// to choose); software rendering keeps the 2D canvas, which costs the processor less there.
const hardware = hardwareGraphics();
const glScreen = (params.has('gpu') ? params.get('gpu') !== 'off' : hardware)
  ? makeGlScreen(canvas) : null;
const screen2d = glScreen ? null : canvas.getContext('2d', { alpha: false });
// Where the screen canvas is enlarged by whole factors (see fit), the program's 320 x 200
// picture lands here first.
const picture2d = new OffscreenCanvas(320, 200).getContext('2d', { alpha: false });
const textScreen = document.getElementById('text');
const startButton = document.getElementById('start');
const againButton = document.getElementById('again');
const message = document.getElementById('message');
const status = document.getElementById('status');
const note = document.getElementById('note');
const help = document.getElementById('help');
const stage = document.getElementById('stage');
const pauseButton = document.getElementById('pause');
const muteButton = document.getElementById('mute');
const volumeSlider = document.getElementById('volume');
const seekBar = document.getElementById('seek');
const seekFill = document.getElementById('seek-fill');
const seekTime = document.getElementById('seek-time');
const chapterList = document.getElementById('chapters');
// The player's controls, shown while the show runs.
const playerControls = ['keys', 'pause', 'mute', 'volume', 'player'];
// The rows that hold the controls, out of sight while the show plays unattended.
const controlRows = [document.getElementById('player'), document.getElementById('bar')];

// What the page did, for its readers (the browser tests, a curious person in the console).
const stats = {
  headless,
  started: false,
  clickMs: null,         // performance.now() at the start click (or the virtual-time start)
  startMs: 0,            // performance.now() when the program started
  firstPictureMs: null,  // performance.now() when the first picture was drawn
  framesDrawn: 0,
  wakes: 0,              // the times the page woke the program
  hashes: [],            // virtual time: one hex hash per refresh
  endMs: null,
  exitCode: null,
  text: '',              // everything written to the text screen
  errors: '',            // the program's error lines
  notes: [],             // the notes the page showed, in turn
  trace: [],             // the run trace's events: [refresh, microseconds, text]
  loaded: {},            // bytes fetched of each file
  paused: false,
  // Seeks: how many landed, the latest's first refresh ({ seek: its number, index, hash }), whether one runs, the
  // link last copied, and the chapters (ms after the show's first stage began, null where not
  // yet reached).
  seeks: 0,
  seekMs: null,          // the latest seek's replay, wall ms
  replayFromMs: null,    // where it started, machine ms (a checkpoint's stage begin, or 0)
  landed: null,
  seeking: false,
  link: null,
  chapters: [],
  // The music: the position heard, the orders heard in turn, the output and how it sounds
  // ('worklet' or 'silent').
  // played: the position the player last reported (order * 256 + row), reports: how many.
  // timelineS, timelineMs: the song's position timeline computed so far (s of music) and the
  // page's time it took; timelineAskS: the most of it one position ask of a real-time run had
  // to compute at once (s of music), where the slices at the waits had not got that far.
  music: { order: 0, row: 0, orders: [], playing: false, error: null, rate: null,
           channels: null, interpolation: null, kind: null, reports: 0, played: null,
           state: null, timelineS: 0, timelineMs: 0, timelineAskS: 0 },
};
window.sfStats = stats;

function args() {
  const a = [];
  for (const name of ['stage', 'sound', 'scale', 'keys', 'loop', 'max-frames', 'until'])
    if (params.get(name)) a.push(`--${name}`, params.get(name));
  if (headless) a.push('--headless');
  return a;
}

function showMessage(line) {
  stats.errors += `${line}\n`;
  message.textContent = stats.errors;
  message.hidden = false;
}

// A note in the bar for as long as it holds; null takes it away.
function showNote(text) {
  note.textContent = text ?? '';
  note.hidden = text === null;
  if (text !== null) {
    stats.notes.push(text);
    console.warn(`starfold: ${text}`);
    showControls();
  }
}

// --- The controls out of the way --------------------------------------------------------------
// While the show plays the rows of controls go out of sight 3 s after the last sign of a person
// (a mouse move or a touch over the page, a page key, focus coming or going, a note, a seek's
// landing), unless something keeps them: the setup screen, a pause, a seek replaying, the
// mouse over them, the seek bar held, focus in them (Tab reaches them hidden too), the show's
// end. Out of sight, nothing in them is written (the bar, the time, the chapters, the status):
// what changed meanwhile is written when they come back.

const kControlsShownMs = 3000;
const quiet = { shown: true, lastMs: 0, timer: null, hovered: false, revealing: false };

function controlsKept() {
  return show.onSetup || clock.holds.has('person') || replay !== null ||
         quiet.hovered || dragging || controlRows.some((r) => r.contains(document.activeElement));
}

// A sign of a person: the controls come back (written as they are now) for the delay.
function showControls() {
  quiet.lastMs = performance.now();
  if (!quiet.shown) {
    quiet.shown = true;
    document.body.classList.remove('quiet');
    drawChapters();
    updateControls();
  }
  if (quiet.timer === null) quiet.timer = setTimeout(quieten, kControlsShownMs);
}

function quieten() {
  quiet.timer = null;
  if (!quiet.shown || !running()) return;  // before the show and after it: shown
  const left = quiet.lastMs + kControlsShownMs - performance.now();
  // Kept: looked at again after the delay (what ends a keep also counts as a sign).
  if (left > 0 || controlsKept()) {
    quiet.timer = setTimeout(quieten, Math.max(left, kControlsShownMs));
    return;
  }
  quiet.shown = false;
  document.body.classList.add('quiet');
}

window.addEventListener('pointermove', showControls, { capture: true, passive: true });
// A press that brings them back (a tap: no hover comes first) only does that: the click the
// browser makes of it, hit where the controls now are, goes nowhere.
window.addEventListener('pointerdown', () => {
  quiet.revealing = !quiet.shown;
  showControls();
}, { capture: true, passive: true });
window.addEventListener('click', (e) => {
  if (quiet.revealing && controlRows.some((r) => r.contains(e.target))) {
    e.preventDefault();
    e.stopPropagation();
    e.target.blur?.();  // nor does it leave focus there (Enter and Space belong to the show)
  }
  quiet.revealing = false;
}, { capture: true });
for (const row of controlRows) {
  // A mouse over them; a tap's pointer, which leaves no hover behind, does not count.
  row.addEventListener('pointerover', (e) => {
    quiet.hovered = e.pointerType === 'mouse' && !e.sourceCapabilities?.firesTouchEvents;
    showControls();
  });
  row.addEventListener('pointerleave', () => { quiet.hovered = false; showControls(); });
  row.addEventListener('focusin', showControls);
  row.addEventListener('focusout', showControls);
}

// Writes an element's text only when it changes: the same text written again still costs a
// style and layout pass.
function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

// --- The show's clock ---------------------------------------------------------------------------
// performance.now(), less the time the page held the show (paused by the person, or hidden):
// the program's real-time clock, so a hold stops the show where it is and lets it go on from
// there.

const clock = { offset: 0, heldAt: null, holds: new Set() };

function showNow() { return clock.heldAt ?? performance.now() - clock.offset; }
window.sfShowClock = showNow;

function hold(reason) {
  if (clock.holds.has(reason)) return;
  if (clock.holds.size === 0) {
    clock.heldAt = showNow();
    music?.hold(true);
  }
  clock.holds.add(reason);
  updateControls();
}

function release(reason) {
  if (!clock.holds.delete(reason) || clock.holds.size > 0) {
    updateControls();
    return;
  }
  clock.offset = performance.now() - clock.heldAt;
  clock.heldAt = null;
  music?.hold(false);
  if (wake) askFrameFor(wake.untilMs);
  updateControls();
}

document.addEventListener('visibilitychange', () => {
  if (document.hidden) hold('hidden');
  else release('hidden');
});

// --- Waking the program ---------------------------------------------------------------------
// The program waits for a moment of the show's clock; the display frame that finds the moment
// passed wakes it, and the picture it leaves is drawn in the same frame.

let wake = null;  // { untilMs, resolve, keyWakes }
let frameAsked = false;  // one display frame asked for at a time
let frameTimer = null;   // a long wait's timer, which asks for the display frame near its end
const kLongWaitMs = 50;  // a wait longer than this sleeps on a timer, not the display's frames

function askFrame() {
  if (frameAsked) return;
  frameAsked = true;
  requestAnimationFrame(onFrame);
}

// The display frame that finds the wake's moment, without a frame in each display frame until
// then when the moment is far.
function askFrameFor(untilMs) {
  clearTimeout(frameTimer);
  const ms = untilMs - showNow();
  if (ms > kLongWaitMs) frameTimer = setTimeout(askFrame, ms - kLongWaitMs / 2);
  else askFrame();
}

// A key the person typed (or a seek asked) ends a wait that a key may end.
function wakeNow(forKey) {
  if (!wake || (forKey && !wake.keyWakes)) return;
  clearTimeout(frameTimer);
  const { resolve } = wake;
  wake = null;
  resolve();
}

function onFrame() {
  frameAsked = false;
  if (!wake || clock.heldAt !== null) return;  // a held show waits for its release
  drawSeekBar();
  if (showNow() < wake.untilMs) {
    askFrame();
    return;
  }
  const { resolve } = wake;
  wake = null;
  stats.wakes++;
  resolve();
}

// The page's time a wait may spend on the song's timeline ahead of the music, in ms: at most
// kAheadSliceMs, and never closer to the wait's end than kAheadSpareMs.
const kAheadSliceMs = 2;
const kAheadSpareMs = 2;

function waitFor(untilMs, keyWakes) {
  drawPicture();  // the program has done its work for now
  if (song && !replay) {
    const spare = untilMs - showNow() - kAheadSpareMs;
    if (spare > 0 && song.ahead(Math.min(kAheadSliceMs, spare)) !== null) {
      stats.music.timelineS = song.timeline.known / song.rate;
      stats.music.timelineMs = song.timeline.workMs;
    }
  }
  return new Promise((resolve) => {
    wake = { untilMs, resolve, keyWakes };
    if (clock.heldAt === null) askFrameFor(untilMs);
  });
}

// --- The player: seeks, chapters, links to a moment ---------------------------------------------
// A seek is asked of the program, which takes it at its next wait: it replays the show in
// virtual time from its start to the target (src/hosts/web/web_host.h) and goes on from there.
// Times on the bar are ms after the show's first stage began. The chapters are the stages'
// begin times, noted as the run reaches them, in real time or in a seek's replay (the show is
// deterministic, so a stage begins where any replay found it); the stages not yet reached are
// listed without a time, and seeking to one goes by the stage, not by a time.

// The program's seek kinds (page_bridge.h) and the player's keys (hosts/player/host_keys.h).
const kSeekKey = 1;
const kSeekTime = 2;
const kSeekStage = 3;
const hostKeys = { next: 2, previous: 3, forward: 4, back: 5 };

const show = {
  stages: [],           // the stages after the setup screen, in order
  lastBeginsMs: 0,      // about when the last one begins, 0 when not known
  machineBase: 0,       // showNow() less machine time, in ms
  beginMs: null,        // machine time (ms) when this pass's first stage began; null before
  onSetup: false,       // the setup screen is up
  begunInPass: 0,       // stages begun after the setup screen in this pass
  stage: null,          // the stage the show is in
};
let seekAsked = null;   // { kind, value } for the program to take
let replay = null;      // while a seek replays: { audio, module, began }

// The show's music as a function of machine time (the positions the show asks for, in real time
// and in a seek's replay alike), made when the program opens its sound.
let song = null;

function machineNow() { return showNow() - show.machineBase; }
// The same in whole ns, as the program counts machine time.
function machineNs() { return Math.round(machineNow() * 1e6); }
// Where the show is, in ms after its first stage began; null before it.
function showTime() {
  return show.beginMs === null ? null : Math.max(0, machineNow() - show.beginMs);
}

// A stage began at machine time `ms` (in real time or in a replay).
function stageBegun(name, ms) {
  if (name === 'setup') {
    show.onSetup = true;
    show.beginMs = null;
    show.begunInPass = 0;
    return;
  }
  if (show.onSetup) {
    show.onSetup = false;
    showControls();  // the delay runs from the setup screen's end
  }
  if (show.beginMs === null) show.beginMs = ms;
  const i = show.begunInPass++;
  show.stage = name;
  if (i < show.stages.length && show.stages[i] === name) stats.chapters[i] = ms - show.beginMs;
  drawChapters();
}

function noteEvent(us, event) {
  const m = /^stage (\S+) begin$/.exec(event);
  if (m) stageBegun(m[1], us / 1000);
}

function barLengthMs() {
  const known = stats.chapters.filter((c) => c !== null);
  const last = Math.max(show.lastBeginsMs, ...known, 0);
  return Math.max(last + 30000, (showTime() ?? 0) + 10000);
}

window.sfBarMs = barLengthMs;  // for the tests

function drawChapters() {
  if (!quiet.shown) return;  // drawn when the controls come back
  for (const tick of seekBar.querySelectorAll('.chapter')) tick.remove();
  const length = barLengthMs();
  stats.chapters.forEach((at, i) => {
    const option = chapterList.options[i + 1];
    if (option) option.textContent = at === null ? show.stages[i]
                                                 : `${show.stages[i]} ${clockText(at)}`;
    if (at === null) return;
    const tick = document.createElement('div');
    tick.className = 'chapter';
    tick.style.left = `${(100 * at) / length}%`;
    tick.title = show.stages[i];
    seekBar.appendChild(tick);
  });
}

function clockText(ms) {
  const s = Math.floor(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// Looked at in the display's frames, written only when it moves a step (a quarter second) and
// as a transform, which costs no layout.
const kBarStepMs = 250;
const drawn = { fill: null, text: null, disabled: null };
function fillTo(fraction) {
  const f = Math.max(0, Math.min(1, fraction)).toFixed(4);
  if (f !== drawn.fill) seekFill.style.transform = `scaleX(${(drawn.fill = f)})`;
}
function drawSeekBar() {
  if (dragging || !quiet.shown) return;
  const t = showTime();
  fillTo(t === null ? 0 : (Math.floor(t / kBarStepMs) * kBarStepMs) / barLengthMs());
  const text = replay ? 'seeking' : t === null ? '-:--' : clockText(t);
  if (text !== drawn.text) seekTime.textContent = drawn.text = text;
  const disabled = show.beginMs === null;
  if (disabled !== drawn.disabled) chapterList.disabled = drawn.disabled = disabled;
}

let dragging = false;  // the seek bar is held

// Asks the program for a seek; it is taken at the program's next wait, which a held show
// gets at once. Nothing is asked while a seek runs or before the show's first stage.
function askSeek(kind, value) {
  if (!running() || replay || show.beginMs === null) return false;
  seekAsked = { kind, value };
  wakeNow(false);
  return true;
}
const seekBy = (key) => askSeek(kSeekKey, hostKeys[key]);
function seekTo(ms) { askSeek(kSeekTime, Math.max(0, ms)); }
function seekToStage(i) { askSeek(kSeekStage, i); }

// The seek bar: a press, a drag (mouse or touch) and its release seek to where it ends.
function barMs(e) {
  const box = seekBar.getBoundingClientRect();
  return (Math.max(0, Math.min(1, (e.clientX - box.left) / box.width))) * barLengthMs();
}
seekBar.addEventListener('pointerdown', (e) => {
  if (!running() || show.beginMs === null) return;
  e.preventDefault();
  dragging = true;
  seekBar.setPointerCapture?.(e.pointerId);
  fillTo(barMs(e) / barLengthMs());
});
seekBar.addEventListener('pointermove', (e) => {
  if (!dragging) return;
  const at = barMs(e);
  fillTo(at / barLengthMs());
  seekTime.textContent = clockText(at);
});
seekBar.addEventListener('pointerup', (e) => {
  if (!dragging) return;
  dragging = false;
  seekTo(barMs(e));
});
seekBar.addEventListener('pointercancel', () => { dragging = false; });
chapterList.addEventListener('change', () => {
  const i = chapterList.selectedIndex - 1;
  chapterList.selectedIndex = 0;
  chapterList.blur();
  if (i >= 0) seekToStage(i);
});

// The link to the moment shown, copied where the browser lets the page write the clipboard.
function momentLink() {
  const t = showTime();
  const url = new URL(location.href);
  url.hash = t === null ? '' : `t=${(t / 1000).toFixed(1)}`;
  return url.href;
}
async function copyLink() {
  const link = momentLink();
  stats.link = link;
  try {
    await navigator.clipboard.writeText(link);
    showNote(`link copied: ${link}`);
  } catch {
    showNote(`link: ${link}`);
  }
  setTimeout(() => { if (note.textContent.endsWith(link)) showNote(null); }, 4000);
}

// The address's moment (#t=SECONDS or #stage=NAME), gone to once the show's first stage began.
const moment = (() => {
  const h = new URLSearchParams(location.hash.slice(1));
  if (h.has('t')) {
    const t = Number.parseFloat(h.get('t'));
    return Number.isFinite(t) && t >= 0 ? { t: t * 1000 } : null;
  }
  return h.get('stage') ? { stage: h.get('stage') } : null;
})();
let momentDone = moment === null;
function goToMoment() {
  if (momentDone || show.beginMs === null || !running()) return;
  momentDone = true;
  if (moment.t !== undefined) {
    if (moment.t > 0) seekTo(moment.t);
    return;
  }
  const i = show.stages.indexOf(moment.stage);
  if (i < 0) showNote(`no stage "${moment.stage}" in this run (${show.stages.join(', ')})`);
  else if (i > 0) seekToStage(i);
}

// --- The picture ------------------------------------------------------------------------------

// Whether the browser draws with a real GPU: software rendering (SwiftShader, llvmpipe, no
// WebGL at all) pays for every enlarged pixel on the processor.
function hardwareGraphics() {
  try {
    const gl = document.createElement('canvas').getContext('webgl');
    if (!gl) return false;
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const name = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
    gl.getExtension('WEBGL_lose_context')?.loseContext();
    return !/swiftshader|llvmpipe|softpipe|software/i.test(String(name));
  } catch {
    return false;
  }
}
const sharp = params.has('sharp') ? params.get('sharp') !== 'off' : hardware;

// The GPU path: the picture's page of colour indexes and its DAC go up as two textures, and a
// shader looks each pixel's colour up, widening the DAC's six bits to eight as the 2D path's
// conversion does; null where WebGL does not come up.
function makeGlScreen(target) {
  const gl = target.getContext('webgl', { alpha: false, antialias: false, depth: false,
                                          preserveDrawingBuffer: true });
  if (!gl) return null;
  const shader = (type, text) => {
    const s = gl.createShader(type);
    gl.shaderSource(s, text);
    gl.compileShader(s);
    return s;
  };
  const program = gl.createProgram();
  gl.attachShader(program, shader(gl.VERTEX_SHADER, `attribute vec2 p; varying vec2 uv;
    void main() { uv = vec2(p.x + 1.0, 1.0 - p.y) * 0.5; gl_Position = vec4(p, 0.0, 1.0); }`));
  gl.attachShader(program, shader(gl.FRAGMENT_SHADER, `precision mediump float;
    uniform sampler2D page; uniform sampler2D dac; varying vec2 uv;
    void main() {
      float i = floor(texture2D(page, uv).r * 255.0 + 0.5);
      vec3 c = floor(texture2D(dac, vec2((i + 0.5) / 256.0, 0.5)).rgb * 255.0 + 0.5);
      c = mod(c, 64.0);
      gl_FragColor = vec4((c * 4.0 + floor(c / 16.0)) / 255.0, 1.0);
    }`));
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
  gl.useProgram(program);
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  const corner = gl.getAttribLocation(program, 'p');
  gl.enableVertexAttribArray(corner);
  gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
  for (const [unit, name] of [[0, 'page'], [1, 'dac']]) {
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
    for (const k of [gl.TEXTURE_MIN_FILTER, gl.TEXTURE_MAG_FILTER])
      gl.texParameteri(gl.TEXTURE_2D, k, gl.NEAREST);
    for (const k of [gl.TEXTURE_WRAP_S, gl.TEXTURE_WRAP_T])
      gl.texParameteri(gl.TEXTURE_2D, k, gl.CLAMP_TO_EDGE);
    gl.uniform1i(gl.getUniformLocation(program, name), unit);
  }
  gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
  const redraw = () => {
    gl.viewport(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  };
  return {
    // `page`: 320 x 200 colour indexes, `dac`: 256 x 3 components.
    draw(page, dac) {
      gl.activeTexture(gl.TEXTURE0);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.LUMINANCE, 320, 200, 0, gl.LUMINANCE, gl.UNSIGNED_BYTE,
                    page);
      gl.activeTexture(gl.TEXTURE1);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB, 256, 1, 0, gl.RGB, gl.UNSIGNED_BYTE, dac);
      redraw();
    },
    redraw,
    // The picture as drawn, 320 x 200 RGBA, each pixel read at its middle.
    read() {
      const w = gl.drawingBufferWidth;
      const h = gl.drawingBufferHeight;
      const all = new Uint8Array(w * h * 4);
      gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, all);
      const out = new Uint8Array(320 * 200 * 4);
      for (let y = 0; y < 200; ++y) {
        const row = h - 1 - Math.floor(((y + 0.5) * h) / 200);
        for (let x = 0; x < 320; ++x) {
          const from = (row * w + Math.floor(((x + 0.5) * w) / 320)) * 4;
          out.set(all.subarray(from, from + 4), (y * 320 + x) * 4);
        }
      }
      return out;
    },
  };
}
canvas.style.imageRendering = sharp ? 'auto' : 'pixelated';

function fit() {
  const box = stage.getBoundingClientRect();
  let w = Math.max(1, Math.floor(Math.min(box.width, (box.height * 4) / 3)));
  if (scale > 0) w = Math.min(w, 320 * scale);  // a scale larger than the window fits it
  const h = Math.floor((w * 3) / 4);
  canvas.style.width = `${w}px`;
  canvas.style.height = `${h}px`;
  // With a GPU: whole factors up to at least the pixels shown, so every picture pixel is as
  // wide as the next, which the browser then filters down (the native sharp scaler's way).
  // Without one the browser enlarges the 320 x 200 picture itself, pixel by pixel.
  const ratio = window.devicePixelRatio || 1;
  const sx = sharp ? Math.max(1, Math.ceil((w * ratio) / 320)) : 1;
  const sy = sharp ? Math.max(1, Math.ceil((h * ratio) / 200)) : 1;
  if (canvas.width !== 320 * sx || canvas.height !== 200 * sy) {
    canvas.width = 320 * sx;
    canvas.height = 200 * sy;
    if (glScreen) {
      if (stats.framesDrawn > 0) glScreen.redraw();
    } else {
      screen2d.imageSmoothingEnabled = false;
      if (sharp && stats.framesDrawn > 0)
        screen2d.drawImage(picture2d.canvas, 0, 0, canvas.width, canvas.height);
    }
  }
}
window.addEventListener('resize', fit);
document.addEventListener('fullscreenchange', fit);

let pictureNew = false;  // the program has a picture the canvas does not show yet
let heapImage = null;    // an ImageData over the program's RGBA picture
function drawPicture() {
  if (!pictureNew) return;
  pictureNew = false;
  if (glScreen) {
    const page = Module._sf_picture_page();
    const dac = Module._sf_picture_dac();
    if (!page) return;
    glScreen.draw(Module.HEAPU8.subarray(page, page + 320 * 200),
                  Module.HEAPU8.subarray(dac, dac + 256 * 3));
    pictureDrawn();
    return;
  }
  // Converted in the program now, straight into its memory, which the canvas reads.
  const picture = Module._sf_picture();
  if (!picture) return;
  const buffer = Module.HEAPU8.buffer;
  if (heapImage === null || heapImage.data.buffer !== buffer || heapImage.at !== picture) {
    heapImage = new ImageData(new Uint8ClampedArray(buffer, picture, 320 * 200 * 4), 320, 200);
    heapImage.at = picture;
  }
  if (canvas.width === 320) {
    screen2d.putImageData(heapImage, 0, 0);
  } else {
    picture2d.putImageData(heapImage, 0, 0);
    screen2d.drawImage(picture2d.canvas, 0, 0, canvas.width, canvas.height);
  }
  pictureDrawn();
}
function pictureDrawn() {
  stats.framesDrawn++;
  if (stats.firstPictureMs === null) stats.firstPictureMs = performance.now();
}
stats.gpu = glScreen !== null;
// The picture as the program drew it, 320 x 200 RGBA (for the tests).
window.sfPicture = () => Array.from(glScreen ? glScreen.read()
  : (canvas.width === 320 ? screen2d : picture2d).getImageData(0, 0, 320, 200).data);

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else document.documentElement.requestFullscreen?.().catch(() => {});
}

// --- Keys and taps ----------------------------------------------------------------------------

const keys = [];
function typeKey(code) {
  keys.push(code);
  wakeNow(true);
}
function running() { return stats.started && !headless && stats.exitCode === null; }

function togglePause() {
  if (clock.holds.has('person')) release('person');
  else hold('person');
}

function setVolume(v) {
  volume = Math.max(0, Math.min(100, v));
  muted = false;
  music?.volume(volume, muted);
  updateControls();
}

function toggleMute() {
  muted = !muted;
  music?.volume(volume, muted);
  updateControls();
}

// The page's own keys, by KeyboardEvent.code; they never reach the show.
const pageKeys = {
  Space: togglePause, Pause: togglePause, KeyF: toggleFullscreen, KeyM: toggleMute,
  Equal: () => setVolume(volume + 10), NumpadAdd: () => setVolume(volume + 10),
  Minus: () => setVolume(volume - 10), NumpadSubtract: () => setVolume(volume - 10),
  KeyH: () => { help.hidden = !help.hidden; }, Slash: () => { help.hidden = !help.hidden; },
  MediaPlayPause: togglePause, PageDown: () => seekBy('next'), PageUp: () => seekBy('previous'),
  Period: () => seekBy('forward'), Comma: () => seekBy('back'),
};

// Keys the browser keeps: any with Ctrl, Meta or Alt (but Alt+Enter), Tab, the function keys.
function browsersKey(e) {
  if (e.altKey && (e.code === 'Enter' || e.code === 'NumpadEnter') && !e.ctrlKey && !e.metaKey)
    return false;
  return e.ctrlKey || e.metaKey || e.altKey || e.code === 'Tab' || /^F\d+$/.test(e.code);
}

function onKey(e, down) {
  if (!running() || browsersKey(e)) return;
  if (e.altKey) {  // Alt+Enter
    if (down) toggleFullscreen();
    e.preventDefault();
    return;
  }
  const own = pageKeys[e.code];
  if (own) {
    if (down) showControls();
    if (down && !e.repeat) own();
    e.preventDefault();
    return;
  }
  const make = makeCode(e.code);
  if (make === 0) return;
  e.preventDefault();
  if (clock.heldAt === null) typeKey(down ? make : make | 0x80);
}
window.addEventListener('keydown', (e) => onKey(e, true));
window.addEventListener('keyup', (e) => onKey(e, false));

// On-screen keys for touch (and mouse): a press and its release, as the key would give.
for (const button of document.querySelectorAll('#keys button')) {
  const make = makeCode(button.dataset.code);
  button.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    if (running() && clock.heldAt === null) typeKey(make);
  });
  button.addEventListener('pointerup', () => {
    if (running() && clock.heldAt === null) typeKey(make | 0x80);
  });
  button.addEventListener('click', (e) => e.preventDefault());
}

function pageButton(id, action) {
  document.getElementById(id).addEventListener('click', (e) => {
    action();
    e.currentTarget.blur();  // Enter and Space belong to the show
  });
}
pageButton('fullscreen', toggleFullscreen);
pageButton('pause', togglePause);
pageButton('mute', toggleMute);
pageButton('help-button', () => { help.hidden = !help.hidden; });
pageButton('previous', () => seekBy('previous'));
pageButton('back', () => seekBy('back'));
pageButton('forward', () => seekBy('forward'));
pageButton('next', () => seekBy('next'));
pageButton('link', copyLink);
volumeSlider.addEventListener('input', () => setVolume(Number(volumeSlider.value)));
volumeSlider.addEventListener('change', () => volumeSlider.blur());
againButton.addEventListener('click', () => location.reload());

help.textContent = [
  'Arrows, Enter   the setup screen (or the on-screen keys)',
  'Escape          end the show',
  'Space, Pause    pause and go on (also the media play key; a hidden page pauses too)',
  'Page Down       next stage',
  'Page Up         back to the start of the stage (in its first 3 s: the one before)',
  '. / ,           10 s forward / back',
  'the bar         click, drag or touch to go there; the list: a stage',
  '+ / -           volume up / down',
  'M               mute on/off',
  'F, Alt+Enter    fullscreen on/off',
  'H, ?            these lines on/off',
  'the controls    out of sight 3 s after the last mouse move, tap or page key; Tab reaches them',
  '',
  'A link to a moment: #t=SECONDS or #stage=NAME (the link button copies this one\'s).',
  'Keys with Ctrl, Alt or Meta, Tab and the function keys stay the browser\'s.',
].join('\n');

function updateControls() {
  stats.paused = clock.holds.has('person');
  if (!quiet.shown) return;  // written when the controls come back
  setText(pauseButton, stats.paused ? 'play' : 'pause');
  setText(muteButton, muted ? 'unmute' : 'mute');
  if (volumeSlider.value !== String(volume)) volumeSlider.value = String(volume);
  if (running()) {
    setText(status, replay ? 'seeking' : stats.paused ? 'paused (Space: go on)'
                                                      : `${show.stage ?? ''}  H: keys`);
  }
  drawSeekBar();
}

// --- The music --------------------------------------------------------------------------------

let volume = params.has('volume')
  ? Math.max(0, Math.min(100, Number.parseInt(params.get('volume'), 10) || 0)) : 100;
let muted = false;
let primed = null;  // an AudioContext made and resumed in the start click
let music = null;   // the open output, a MusicOutput

function heardNow(position) {
  stats.music.order = position >> 8;
  stats.music.row = position & 0xff;
  const orders = stats.music.orders;
  if (orders[orders.length - 1] !== stats.music.order) orders.push(stats.music.order);
}

// The music output: the AudioWorklet player where the browser gives sound, else nothing heard
// (the show's positions come from the song's clock either way); a player that comes up later
// (sound allowed at a later gesture) starts where the show's music has got to.
class MusicOutput {
  constructor(rate, channels) {
    this.rate = rate;
    this.mono = channels === 1;
    this.module = null;  // { bytes, interpolation }
    this.playing = false;
    this.order = 0;        // the order last asked for
    this.silent = false;   // no sound can be had: nothing plays
    this.worklet = null;   // true once the player is up and sounding
    this.waiting = [];     // messages for the player before it is there and sounding
    this.closed = false;
    stats.music.rate = rate;
    stats.music.channels = channels;
    this.start();
  }

  start() {
    if (typeof AudioContext === 'undefined' || !('audioWorklet' in AudioContext.prototype)) {
      this.goSilent('this address gives no sound (browsers make it on https and localhost ' +
                    'only): the show plays silently');
      return;
    }
    let context;
    try {
      if (primed && primed.sampleRate === this.rate) context = primed;
      else context = new AudioContext({ sampleRate: this.rate, latencyHint: 'interactive' });
    } catch {
      context = new AudioContext({ latencyHint: 'interactive' });  // a rate it does not offer
    }
    if (context !== primed) primed?.close();
    primed = null;
    this.context = context;
    stats.music.rate = context.sampleRate;
    context.resume().catch(() => {});
    const gain = context.createGain();
    gain.connect(context.destination);
    this.gain = gain;
    this.applyVolume();
    context.audioWorklet.addModule('music-worklet.js').then(() => {
      if (this.closed) return;
      const node = new AudioWorkletNode(context, 'starfold-music',
                                        { numberOfInputs: 0, numberOfOutputs: 1,
                                          outputChannelCount: [2] });
      node.port.onmessage = (e) => this.fromWorklet(e.data);
      node.connect(gain);
      this.node = node;
    }, () => this.goSilent('the module player did not load: the show plays silently'));
    // A browser that holds the sound back keeps the context suspended: the show goes on
    // silently, and the next click or key lets the sound in.
    this.allowTimer = setTimeout(() => {
      if (!this.closed && context.state !== 'running' && clock.heldAt === null)
        this.goSilent('the browser holds the sound back: click or press a key to hear it');
    }, 600);
    stats.music.state = context.state;
    context.addEventListener('statechange', () => {
      if (this.closed) return;
      stats.music.state = context.state;
      this.maybeSound();
      this.flush();
    });
  }

  moduleMessage() {
    return { bytes: this.module.bytes, interpolation: this.module.interpolation,
             mono: this.mono };
  }

  // To the player, in order; those before it is up and its context runs wait for it.
  // `showMs`: for a play or a jump, the show's clock at the moment the music starts from the
  // order and row asked; it becomes the player's `at` on the context's clock as the message
  // goes, so a context that starts late (as a busy machine's may, after the show has asked for
  // the music) renders the time lost unheard and the music keeps to the show's clock.
  post(m, showMs) {
    this.waiting.push({ m, showMs });
    this.flush();
  }

  flush() {
    if (!this.ready || this.context.state !== 'running') return;
    const nowS = this.context.currentTime;
    for (const { m, showMs } of this.waiting.splice(0)) {
      if (showMs !== undefined) m.at = nowS - Math.max(0, showNow() - showMs) / 1000;
      this.node.port.postMessage(m);
    }
  }

  fromWorklet(m) {
    if (m.cmd === 'ready') {
      this.ready = true;
      this.maybeSound();
      this.flush();
    } else if (m.cmd === 'loaded') {
      if (!m.ok) stats.music.error = 'the module player refused the module';
    } else if (m.cmd === 'failed') {
      this.goSilent('the module player did not start: the show plays silently');
    } else if (m.cmd === 'pos' && this.worklet) {
      stats.music.reports++;
      stats.music.played = m.position;
    }
  }

  goSilent(why) {
    if (this.silent || this.closed) return;
    stats.music.kind = 'silent';
    showNote(why);
    this.silent = true;
    this.worklet = null;
  }

  // The player is up and the context sounds: it plays from here on.
  maybeSound() {
    if (this.closed || !this.ready || this.context.state !== 'running' || this.worklet) return;
    if (clock.heldAt !== null) return;  // a held show's suspension, not the browser's
    if (this.silent) {
      // The player goes on from the row the show's music is in, at the moment that row began.
      this.waiting = this.waiting.filter((w) => w.showMs === undefined);  // the handover's now
      this.silent = false;
      showNote(null);
      const at = song?.at(machineNs());
      if (this.playing && at?.playing)
        this.post({ cmd: 'play', order: at.position >> 8, row: at.position & 0xff },
                  showNow() - at.rowMs);
    }
    this.worklet = true;
    stats.music.kind = 'worklet';
  }

  // A later gesture: the browser may let the sound in now.
  gesture() {
    if (!this.closed && this.context && this.context.state !== 'running' && clock.heldAt === null)
      this.context.resume().catch(() => {});
  }

  hold(held) {
    if (!this.context) return;
    if (held) this.context.suspend().catch(() => {});
    else this.context.resume().catch(() => {});
  }

  volume() { this.applyVolume(); }
  applyVolume() {
    if (this.gain) this.gain.gain.value = muted ? 0 : volume / 100;
  }

  load(bytes, interpolation) {
    this.module = { bytes, interpolation };
    this.playing = false;
    stats.music.interpolation = interpolation;
    this.post({ cmd: 'load', ...this.moduleMessage() });
  }

  play(order) {
    this.playing = true;
    this.order = order;
    this.post({ cmd: 'play', order, row: 0 }, showNow());
  }

  // From `position` (order * 256 + row), whose row began `rowMs` ago: where a seek landed.
  playFrom(position, rowMs) {
    const order = position >> 8;
    const row = position & 0xff;
    this.playing = true;
    stats.music.playing = true;
    this.order = order;
    this.post({ cmd: 'play', order, row }, showNow() - rowMs);
  }

  jump(order) {
    this.order = order;
    this.post({ cmd: 'jump', order }, showNow());
  }

  stop() {
    this.playing = false;
    this.post({ cmd: 'stop' });
  }

  unload() {
    this.stop();
    this.module = null;
    this.post({ cmd: 'unload' });
  }

  close() {
    this.closed = true;
    clearTimeout(this.allowTimer);
    this.node?.disconnect();
    this.context?.close().catch(() => {});
  }
}

for (const type of ['pointerdown', 'keydown'])
  window.addEventListener(type, () => music?.gesture(), { capture: true });

// --- The program's side ----------------------------------------------------------------------

const page = {
  clock: showNow,
  wait: waitFor,
  present() { pictureNew = true; },
  drawNow: drawPicture,
  textMode(text) {
    canvas.hidden = text;
    textScreen.hidden = !text;
  },
  console(text) {
    stats.text += text;
    textScreen.textContent = stats.text;
  },
  trace(index, us, event) {
    stats.trace.push([index, us, event]);
    noteEvent(us, event);
    goToMoment();
    updateControls();
  },
  hash(index, high, low) {
    stats.hashes.push(((BigInt(high) << 32n) | BigInt(low)).toString(16));
  },
  nextKey() { return keys.length ? keys.shift() : -1; },

  stages(names, lastBeginsMs) {
    show.stages = names ? names.split(',') : [];
    show.lastBeginsMs = lastBeginsMs;
    stats.chapters = show.stages.map(() => null);
    for (const name of show.stages) chapterList.add(new Option(name));
    drawChapters();
  },
  machineAt(ms) { show.machineBase = showNow() - ms; },
  takeSeek() {
    const s = seekAsked;
    seekAsked = null;
    return s;
  },
  held() { return clock.heldAt !== null; },
  // A replay's music is the song's clock at the replay's machine time, nothing heard; the
  // output the run had stays open meanwhile. libopenmpt is up before the replay starts, so
  // every position it asks for is the timeline's.
  async replayBegin() {
    stats.seeking = true;
    const r = { audio: music ? { rate: music.rate, channels: music.mono ? 1 : 2 } : null,
                module: null, began: performance.now() };
    replay = r;
    song = null;
    updateControls();
    // Quiet while the replay runs: the music goes on from the target's position after it.
    music?.stop();
    if (music) await loadLib();
  },
  // The replay goes on from a stage begin of the pass (a checkpoint) or the program's start:
  // the pass's stages are counted from there.
  replayFrom(fromMs, begun, beginMs) {
    stats.replayFromMs = fromMs;
    show.begunInPass = begun;
    show.beginMs = beginMs < 0 ? null : beginMs;
  },
  replayEvent(us, event) { noteEvent(us, event); },
  // The sound goes on from the song's position at the target, in the output the run has.
  replayEnd(ms) {
    const r = replay;
    replay = null;
    stats.seeking = false;
    stats.seeks++;
    stats.seekMs = performance.now() - r.began;
    if (!r.audio) {
      page.audioClose();
    } else {
      if (!music || music.rate !== r.audio.rate || music.mono !== (r.audio.channels === 1)) {
        const kept = song;
        page.audioClose();
        song = kept;
        music = new MusicOutput(r.audio.rate, r.audio.channels);
      }
      if (r.module) music.load(r.module.bytes, r.module.interpolation);
      const at = song?.at(Math.round(ms * 1e6));
      if (at?.playing) {
        music.playFrom(at.position, at.rowMs);
        heardNow(at.position);
      } else {
        music.stop();
      }
    }
    updateControls();
    showControls();  // where it landed
  },
  landed(index, high, low) {
    stats.landed = { seek: stats.seeks, index,
                     hash: ((BigInt(high) << 32n) | BigInt(low)).toString(16) };
  },
  exit(code) {
    stats.exitCode = code;
    stats.endMs = performance.now();
    drawPicture();
    page.audioClose();
    wake = null;
    help.hidden = true;
    showControls();  // for good: the show is over
    for (const id of playerControls) document.getElementById(id).hidden = true;
    fit();
    status.textContent = `the show ended (exit code ${code})`;
    if (headless) status.textContent += ` after ${stats.hashes.length} refreshes`;
    else againButton.hidden = false;
  },

  // Always opens: where the browser gives no sound the show's music keeps its timing all the
  // same. In a replay the output is only noted (the run's own stays open).
  audioOpen(rate, channels) {
    if (replay) {
      song = new SongClock(rate);
      replay.audio = { rate, channels };
      return true;
    }
    page.audioClose();
    song = new SongClock(rate);
    music = new MusicOutput(rate, channels);
    return true;
  },
  audioClose() {
    song = null;
    if (replay) {
      replay.audio = null;
      return;
    }
    music?.close();
    music = null;
  },
  musicLoad(bytes, taps) {
    if (!song) return false;
    song.load(bytes);
    if (replay) {
      replay.module = { bytes, interpolation: taps };
      return true;
    }
    if (!music) return false;
    music.load(bytes, taps);
    return true;
  },
  musicPlay(order, ns) {
    heardNow(order << 8);
    song?.play(order, ns);
    if (replay) return;
    stats.music.playing = true;
    music?.play(order);
  },
  musicJump(order, ns) {
    heardNow(order << 8);
    song?.jump(order, ns);
    if (!replay) music?.jump(order);
  },
  musicStop(ns) {
    song?.stop(ns);
    if (replay) return;
    stats.music.playing = false;
    music?.stop();
  },
  musicUnload() {
    song?.unload();
    if (replay) return;
    stats.music.playing = false;
    music?.unload();
  },
  // The position at machine time `ns`, from the song's clock.
  musicHeard(ns) {
    if (song) {
      const known = song.timeline?.known ?? 0;
      heardNow(song.heard(ns));
      if (!replay && song.timeline) {
        const askS = (song.timeline.known - known) / song.rate;
        if (askS > stats.music.timelineAskS) stats.music.timelineAskS = askS;
      }
    }
    const position = (stats.music.order << 8) | stats.music.row;
    if (!replay && music?.silent) stats.music.played = position;
    return position;
  },
  // A checkpoint taken back: the music plays from `order` since machine time `sinceNs`.
  musicResume(order, sinceNs, untilNs) {
    song?.play(order, sinceNs, untilNs);
    if (replay || !music || untilNs >= 0) return;
    const at = song.at(machineNs());
    music.playFrom(at.position, at.rowMs);
  },
};

// --- Loading ----------------------------------------------------------------------------------
// Everything is fetched as the page loads, before the click, with its progress shown.

const files = ['starfold.js', 'starfold.wasm', 'starfold.dat'];
if (!headless) files.push('chiptune3/libopenmpt.worklet.js');

function showProgress() {
  let got = 0;
  let total = 0;
  let known = true;
  for (const name of files) {
    const f = stats.loaded[name];
    got += f?.got ?? 0;
    if (f?.total) total += f.total;
    else known = false;
  }
  const kb = (n) => `${(n / 1024).toFixed(0)} KB`;
  status.textContent = known && total > 0 ? `loading: ${kb(got)} of ${kb(total)}`
                                          : `loading: ${kb(got)}`;
}

// The bytes of `name`, or null when the server has none; progress as they come.
async function fetchFile(name) {
  const entry = { got: 0, total: 0 };
  stats.loaded[name] = entry;
  let response;
  try {
    response = await fetch(name);
  } catch {
    return null;
  }
  if (!response.ok) return null;
  // A compressed response's length is not the length of what it gives.
  if (!response.headers.get('content-encoding'))
    entry.total = Number(response.headers.get('content-length') ?? 0);
  if (!response.body) return new Uint8Array(await response.arrayBuffer());
  const parts = [];
  const reader = response.body.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(value);
    entry.got += value.length;
    if (!headless) showProgress();
  }
  const all = new Uint8Array(entry.got);
  let at = 0;
  for (const p of parts) {
    all.set(p, at);
    at += p.length;
  }
  return all;
}

const loading = Promise.all(files.map(fetchFile));

async function start() {
  stats.clickMs = performance.now();
  startButton.hidden = true;
  if (!headless) {
    // Sound starts only in a gesture's own call: the context is made and resumed here.
    // It waits suspended (an idle running context costs the processor) until the show opens
    // its output; a show without sound never wakes it.
    try {
      const context = new AudioContext({ latencyHint: 'interactive' });
      primed = context;
      context.resume().then(() => { if (primed === context) return context.suspend(); })
        .catch(() => {});
    } catch {
      primed = null;
    }
  }
  const [script, wasm, data] = await loading;
  if (!script || !wasm) {
    const missing = !script ? 'starfold.js' : 'starfold.wasm';
    showMessage(`starfold: cannot load ${missing} from the server`);
    status.textContent = 'cannot start';
    return;
  }
  window.Module = {
    noInitialRun: true,
    wasmBinary: wasm,
    sfPage: page,
    print: (line) => page.console(`${line}\n`),
    printErr: showMessage,
    onRuntimeInitialized() {
      // Without the data set the program runs anyway and says what the native one says.
      if (data) Module.FS.writeFile('/starfold.dat', data);
      stats.started = true;
      stats.startMs = performance.now();
      canvas.hidden = headless;
      if (!headless) {
        for (const id of playerControls)
          document.getElementById(id).hidden = false;
        fit();
        updateControls();
        showControls();
      } else {
        status.textContent = 'virtual time';
      }
      Module.callMain(args());
    },
  };
  const element = document.createElement('script');
  element.src = URL.createObjectURL(new Blob([script], { type: 'text/javascript' }));
  element.onerror = () => showMessage('starfold: cannot run starfold.js');
  document.body.appendChild(element);
}

fit();
if (headless) {
  start();
} else {
  // Browsers let a page make sound only after a gesture: one click starts the show.
  startButton.hidden = false;
  loading.then(() => { if (!stats.clickMs) status.textContent = 'click to start'; });
  startButton.addEventListener('click', () => {
    if (!stats.clickMs) start();
  }, { once: true });
}
