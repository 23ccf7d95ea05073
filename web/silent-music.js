// The music's timing where the page cannot make sound (no AudioWorklet on a plain-http address,
// or a browser that holds the sound back): the module is rendered unheard on the page's thread,
// as far as the show's clock has gone each time the show asks for the position, as the native
// window's sound kit renders a silent device's music. libopenmpt comes as the worklet's copy.
import { ModuleRender, kBlockFrames } from './music-render.js';

let libPromise = null;
export function loadLib() {
  libPromise ??= import('./chiptune3/libopenmpt.worklet.js').then((m) => m.default());
  return libPromise;
}

export class SilentMusic {
  // `clock()`: the show's clock in ms; `render`: a ModuleRender to play on (its module is
  // replaced at the first load), or null for a new one once libopenmpt is up.
  constructor(rate, clock, render = null) {
    this.rate = rate;
    this.clock = clock;
    this.render = render;
    this.module = null;  // { bytes, interpolation, mono } to load once libopenmpt is up
    this.playing = false;
    this.startMs = 0;    // the show's clock at the last play or jump
    this.frames = 0;     // frames rendered since
    this.position = 0;   // order * 256 + row reached
    this.rowFrame = 0;   // the frame (since the last play or jump) in whose block that row began
    this.ready = render ? Promise.resolve() : loadLib().then((lib) => {
      this.render = new ModuleRender(lib);
      if (this.module) this.render.load(this.module.bytes, this.module.interpolation,
                                        this.module.mono);
    });
  }

  load(bytes, interpolation, mono) {
    this.module = { bytes, interpolation, mono };
    this.playing = false;
    this.render?.load(bytes, interpolation, mono);
  }

  // From `row` of `order`, which began `agoMs` ago on the show's clock.
  play(order, row = 0, agoMs = 0) {
    this.render?.moveTo(order, row);
    this.pendingOrder = order;
    this.pendingRow = row;
    this.playing = true;
    this.startMs = this.clock() - agoMs;
    this.frames = 0;
    this.position = (order << 8) | row;
    this.rowFrame = 0;
  }

  jump(order) {
    if (!this.playing) {
      this.render?.moveTo(order);
      this.pendingOrder = order;
      this.pendingRow = 0;
      this.position = order << 8;
      return;
    }
    this.play(order);
  }

  stop() { this.catchUp(); this.playing = false; }
  unload() { this.playing = false; this.module = null; this.render?.unload(); }

  // Renders up to the show's clock; the position reached (order * 256 + row).
  heard() {
    this.catchUp();
    return this.position;
  }

  // For a player that takes over: the position reached, and how long ago (ms of the show's
  // clock) its row began.
  handover() {
    this.catchUp();
    return { position: this.position, rowMs: ((this.frames - this.rowFrame) * 1000) / this.rate };
  }

  catchUp() {
    if (!this.playing || !this.render) return;
    if (this.pendingOrder !== undefined) {
      this.render.moveTo(this.pendingOrder, this.pendingRow);  // asked before libopenmpt was up
      this.pendingOrder = undefined;
    }
    const due = Math.floor(((this.clock() - this.startMs) * this.rate) / 1000);
    while (this.frames < due) {
      const got = this.render.render(this.rate, Math.min(kBlockFrames, due - this.frames));
      if (got === 0) {
        this.playing = false;
        return;
      }
      const position = this.render.position();
      if (position !== this.position) {
        this.position = position;
        this.rowFrame = this.frames;
      }
      this.frames += got;
    }
  }
}
