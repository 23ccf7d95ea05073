// The song's position timeline: every frame at which the position changes, from a start
// (order, row) on, found exactly by a renderer of its own in libopenmpt (mono, without
// interpolation: the position after n frames depends on the rate and n alone, not on how the
// frames are split into reads nor on the output's channels or filter). The page answers the
// show's position asks from it at machine time, in real time and in a seek's replay alike, so a
// page run with music goes through the states a replay goes through; the AudioWorklet only
// plays the sound.
//
// The method: a scout reads in pieces shorter than any row, frame by frame either side of the
// frame where the next row is due (the last row's length on); a change that still falls inside
// a longer piece is found by a second renderer that lags behind and replays that piece frame by
// frame. It is computed ahead in slices (ahead()) and, where an ask gets further than it has
// got, up to the frame asked at once.
//
// Thread rules: the page's main thread.

// Frames of one scout read: shorter than any row (a row is at least one tick, 216 frames at
// 22,050 Hz and 255 BPM), so one read holds at most one change.
const kScoutPiece = 128;
// Frames read one at a time either side of the frame where the next row is due.
const kDueWindow = 32;
// The resolver's reads while it catches up with the scout.
const kCatchUpPiece = 4096;

function makeModule(lib, bytes, order, row) {
  const at = lib._malloc(bytes.byteLength);
  lib.HEAPU8.set(bytes, at);
  const module = lib._openmpt_module_create_from_memory(at, bytes.byteLength, 0, 0, 0);
  lib._free(at);
  if (module === 0) return 0;
  lib._openmpt_module_set_repeat_count(module, -1);
  lib._openmpt_module_set_render_param(module, 3, 1);  // interpolation filter: none
  lib._openmpt_module_set_position_order_row(module, order, row);
  return module;
}

function positionOf(lib, module) {
  return (lib._openmpt_module_get_current_order(module) << 8) |
         (lib._openmpt_module_get_current_row(module) & 0xff);
}

export class MusicTimeline {
  // The timeline of `bytes` played from `row` of `order` at `rate` Hz; ok is false when
  // libopenmpt refuses the module.
  constructor(lib, bytes, rate, order, row = 0) {
    this.lib = lib;
    this.bytes = bytes;
    this.rate = rate;
    this.order = order;
    this.row = row;
    this.scout = makeModule(lib, bytes, order, row);
    this.ok = this.scout !== 0;
    this.resolver = 0;
    this.buffer = lib._malloc(2 * kCatchUpPiece);
    this.changeFrames = [0];  // the frames of every change, oldest first ...
    this.changes = [this.ok ? positionOf(lib, this.scout) : (order << 8) | row];  // ... and where
    this.known = 0;           // the position is known up to this frame
    this.end = this.ok ? -1 : 0;  // where the song ended, or -1
    this.last = this.changes[0];
    this.lastChange = -1;     // the frame of the last change seen, or -1
    this.rowFrames = 0;       // frames between the last two changes, or 0
    this.resolverFrame = 0;
    this.workMs = 0;          // the page's time spent on it
  }

  free() {
    const lib = this.lib;
    if (this.scout !== 0) lib._openmpt_module_destroy(this.scout);
    if (this.resolver !== 0) lib._openmpt_module_destroy(this.resolver);
    lib._free(this.buffer);
    this.scout = this.resolver = 0;
    this.end = Math.max(this.end, this.known);
  }

  // The position after `frames` frames of music (order * 256 + row), the frame its row began
  // at, and whether the music plays there (a song that ended stays where it ended).
  at(frames) {
    if (this.known < frames && this.end < 0) {
      const from = performance.now();
      while (this.known < frames && this.end < 0) this.step();
      this.workMs += performance.now() - from;
    }
    const playing = this.end < 0 || this.end >= frames;
    const f = playing ? frames : this.end;
    let lo = 0;
    let hi = this.changeFrames.length - 1;
    while (lo < hi) {  // the last change at or before f
      const mid = (lo + hi + 1) >> 1;
      if (this.changeFrames[mid] <= f) lo = mid;
      else hi = mid - 1;
    }
    return { position: this.changes[lo], rowFrame: this.changeFrames[lo], playing };
  }

  // Computes on for up to `budgetMs` of the page's time while the timeline is short of
  // `toFrames`; whether it still is.
  ahead(toFrames, budgetMs) {
    const from = performance.now();
    const until = from + budgetMs;
    while (this.known < toFrames && this.end < 0) {
      for (let i = 0; i < 16 && this.known < toFrames && this.end < 0; i++) this.step();
      if (performance.now() >= until) break;
    }
    this.workMs += performance.now() - from;
    return this.known < toFrames && this.end < 0;
  }

  // Replays (from, from + n] frame by frame on the resolver; the changes found, or null.
  resolve(from, n) {
    const lib = this.lib;
    if (this.resolver === 0) this.resolver = makeModule(lib, this.bytes, this.order, this.row);
    if (this.resolver === 0) return null;
    while (this.resolverFrame < from) {
      const want = Math.min(from - this.resolverFrame, kCatchUpPiece);
      if (lib._openmpt_module_read_mono(this.resolver, this.rate, want, this.buffer) !== want)
        return null;
      this.resolverFrame += want;
    }
    let last = positionOf(lib, this.resolver);
    const found = [];
    for (let i = 0; i < n; i++) {
      if (lib._openmpt_module_read_mono(this.resolver, this.rate, 1, this.buffer) !== 1)
        return null;
      this.resolverFrame++;
      const p = positionOf(lib, this.resolver);
      if (p !== last) found.push([this.resolverFrame, p]);
      last = p;
    }
    return found;
  }

  // One scout read.
  step() {
    const lib = this.lib;
    let n = 1;
    if (this.rowFrames > 0) {
      const due = this.lastChange + this.rowFrames;
      if (this.known + 1 < due - kDueWindow)
        n = Math.min(due - kDueWindow - 1 - this.known, kScoutPiece);
      else if (this.known >= due + kDueWindow)
        n = kScoutPiece;  // a longer row: read on in pieces
    }
    const got = lib._openmpt_module_read_mono(this.scout, this.rate, n, this.buffer);
    const p = positionOf(lib, this.scout);
    let found = [];
    if (p !== this.last) {
      const resolved = got === 1 ? null : this.resolve(this.known, got);
      found = resolved && resolved.length ? resolved : [[this.known + got, p]];
    }
    for (const [frame, position] of found) {
      if (this.lastChange >= 0) this.rowFrames = frame - this.lastChange;
      this.lastChange = frame;
      this.changeFrames.push(frame);
      this.changes.push(position);
    }
    this.known += got;
    this.last = p;
    if (got < n) this.end = this.known;
  }
}

// Frames of music `ns` after the music started, at `rate` Hz: exact for whole nanoseconds.
export function framesAfter(ns, rate) {
  if (ns <= 0) return 0;
  const s = Math.floor(ns / 1e9);
  return s * rate + Math.floor(((ns - s * 1e9) * rate) / 1e9);
}

let libPromise = null;
let libUp = null;
// libopenmpt on the page's thread (the worklet's copy), started once.
export function loadLib() {
  libPromise ??= import('./chiptune3/libopenmpt.worklet.js').then((m) => m.default())
    .then((lib) => (libUp = lib));
  return libPromise;
}

// The timelines made, the latest last: a replay and every pass of a loop play the same song
// from the same start and take its timeline up again.
const kKeptTimelines = 4;
const timelines = [];
function timelineOf(lib, bytes, rate, order, row) {
  const i = timelines.findIndex((t) => t.rate === rate && t.order === order && t.row === row &&
                                       sameBytes(t.bytes, bytes));
  if (i >= 0) return timelines.splice(i, 1)[0];
  const t = new MusicTimeline(lib, bytes, rate, order, row);
  return t;
}
function keep(timeline) {
  if (!timelines.includes(timeline)) timelines.push(timeline);
  while (timelines.length > kKeptTimelines) timelines.shift().free();
}

function sameBytes(a, b) {
  if (a === b) return true;
  if (a.byteLength !== b.byteLength) return false;
  for (let i = 0; i < a.byteLength; i++) if (a[i] !== b[i]) return false;
  return true;
}

// The show's music as a function of machine time: the module loaded, where and when it started
// and stopped, and the position at any machine time from the song's timeline.
export class SongClock {
  constructor(rate) {
    this.rate = rate;
    loadLib();
    this.bytes = null;
    this.playing = false;
    this.order = 0;         // where the music last started (or was moved to)
    this.sinceNs = 0;       // the machine time it started at
    this.untilNs = -1;      // where it stopped, -1 while it plays
    this.timeline = null;
    this.stoppedAt = 0;     // the position where it stopped (or was moved to, not playing)
  }

  makeTimeline() {
    if (this.timeline || !libUp || !this.bytes || this.sinceNs === null) return;
    this.timeline = timelineOf(libUp, this.bytes, this.rate, this.order, 0);
    keep(this.timeline);
  }

  load(bytes) {
    this.bytes = bytes;
    this.playing = false;
    this.timeline = null;
    this.sinceNs = null;
    this.stoppedAt = 0;
  }

  unload() { this.load(null); }

  // From the start of `order` at machine time `ns` (untilNs: where it stopped, -1: it plays).
  play(order, ns, untilNs = -1) {
    this.order = order;
    this.sinceNs = ns;
    this.untilNs = untilNs;
    this.playing = untilNs < 0;
    this.timeline = null;
    this.makeTimeline();
    if (!this.playing) this.stoppedAt = this.at(untilNs).position;
  }

  jump(order, ns) {
    if (this.playing) {
      this.play(order, ns);
      return;
    }
    this.order = order;
    this.sinceNs = null;
    this.timeline = null;
    this.stoppedAt = order << 8;
  }

  stop(ns) {
    if (!this.playing) return;
    this.stoppedAt = this.at(ns).position;
    this.playing = false;
    this.untilNs = ns;
  }

  // At machine time `ns`: the position (order * 256 + row), how long ago (ms) its row began,
  // and whether the music plays there.
  at(ns) {
    if (!this.playing && this.untilNs >= 0 && ns > this.untilNs) ns = this.untilNs;
    const frames = framesAfter(ns - this.sinceNs, this.rate);
    this.makeTimeline();
    if (!this.timeline) {
      // libopenmpt is not up yet: the start's row
      return { position: this.order << 8, rowMs: (frames * 1000) / this.rate,
               playing: this.playing };
    }
    const r = this.timeline.at(frames);
    if (r.playing) this.asked = Math.max(this.asked ?? 0, frames);
    return { position: r.position, rowMs: ((frames - r.rowFrame) * 1000) / this.rate,
             playing: this.playing && r.playing };
  }

  heard(ns) { return this.playing ? this.at(ns).position : this.stoppedAt; }

  // Computes the timeline on for up to `budgetMs`: up to kAheadS of music from its start, then
  // kLeadS ahead of the furthest frame asked; whether there is more to do (null: no timeline
  // runs).
  ahead(budgetMs) {
    this.makeTimeline();  // once libopenmpt is up, if the show has not asked yet
    const t = this.timeline;
    if (!t || !this.playing) return null;
    const to = Math.max(kAheadS * this.rate, (this.asked ?? 0) + kLeadS * this.rate);
    return t.ahead(to, budgetMs);
  }
}

const kAheadS = 300;  // a pass is about 237 s
const kLeadS = 60;
