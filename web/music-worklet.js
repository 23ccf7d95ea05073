// The page's music player, an AudioWorklet processor around ModuleRender: it only makes the
// sound (the show's positions come from the song's timeline on the page, music-timeline.js).
// Messages in, in order (those sent before libopenmpt is up wait for it): {cmd:'load', bytes,
// interpolation, mono} (the module waits, silent, at its start), {cmd:'play', order, row, at},
// {cmd:'jump', order, at}, {cmd:'stop'}, {cmd:'unload'}. `at` is the context's time when the
// row asked for began: a command taken later (after a module load, libopenmpt's start, or a
// seek that lands inside a row) renders the time lost unheard, so the sound keeps to the show's
// clock. Messages out: {cmd:'ready'} once libopenmpt is up, {cmd:'loaded', ok}, and {cmd:'pos',
// position, frame} whenever the position rendered changes (frame: the context's frame at the
// start of the block that reached it), for the page's readers.
import libopenmpt from './chiptune3/libopenmpt.worklet.js';
import { ModuleRender, kBlockFrames } from './music-render.js';

const kMaxCatchUpS = 2;  // a command later than this starts late rather than stall the output

const lib = libopenmpt();

class MusicProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.render = null;
    this.playing = false;
    this.reported = -1;
    this.waiting = [];
    this.port.onmessage = (e) => {
      if (this.render) this.take(e.data);
      else this.waiting.push(e.data);
    };
    lib.then((l) => {
      this.render = new ModuleRender(l);
      this.port.postMessage({ cmd: 'ready' });
      for (const m of this.waiting.splice(0)) this.take(m);
    }, (e) => this.port.postMessage({ cmd: 'failed', why: String(e) }));
  }

  take(m) {
    switch (m.cmd) {
      case 'load':
        this.playing = false;
        this.port.postMessage({ cmd: 'loaded',
                                ok: this.render.load(m.bytes, m.interpolation, m.mono) });
        break;
      case 'play':
        this.render.moveTo(m.order, m.row ?? 0);
        this.playing = true;
        this.reported = -1;
        this.catchUp(m.at);
        break;
      case 'jump':
        this.render.moveTo(m.order);
        this.reported = -1;
        if (this.playing) this.catchUp(m.at);
        break;
      case 'stop':
        this.playing = false;
        break;
      case 'unload':
        this.playing = false;
        this.render.unload();
        break;
      default:
        break;
    }
  }

  catchUp(at) {
    const lost = Math.min(kMaxCatchUpS, currentTime - (at ?? currentTime));
    for (let frames = Math.floor(lost * sampleRate); frames > 0;) {
      const got = this.render.render(sampleRate, Math.min(kBlockFrames, frames));
      if (got === 0) break;
      frames -= got;
    }
  }

  process(inputs, outputs) {
    if (!this.playing) return true;
    const [left, right] = outputs[0];
    const got = this.render.render(sampleRate, left.length);
    if (got === 0) {
      this.playing = false;  // the song ended: silence from here
      return true;
    }
    const heap = this.render.lib.HEAPF32;
    left.set(heap.subarray(this.render.left / 4, this.render.left / 4 + got));
    right.set(heap.subarray(this.render.right / 4, this.render.right / 4 + got));
    const position = this.render.position();
    if (position !== this.reported) {
      this.reported = position;
      this.port.postMessage({ cmd: 'pos', position, frame: currentFrame });
    }
    return true;
  }
}

registerProcessor('starfold-music', MusicProcessor);
