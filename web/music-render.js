// One music module in libopenmpt (the WebAssembly build chiptune3 carries): loaded from its
// bytes, moved to an order, rendered block by block, its position told. The page's AudioWorklet
// (music-worklet.js) plays it.
const kRenderParamStereoSeparation = 2;  // openmpt_module_render_param
const kRenderParamInterpolation = 3;
export const kBlockFrames = 128;  // the frames of one render call (an AudioWorklet's quantum)

export class ModuleRender {
  constructor(lib) {
    this.lib = lib;
    this.module = 0;
    this.loaded = null;   // { bytes, interpolation, mono } of the module
    this.fresh = false;   // the module is as it was loaded: never moved nor rendered
    this.left = lib._malloc(4 * kBlockFrames);
    this.right = lib._malloc(4 * kBlockFrames);
  }

  // `bytes`: the module file; `interpolation`: filter taps (1, 2 or 4); `mono`: both sides the
  // same. False when libopenmpt refuses the module. A fresh module of the same file and
  // settings is kept as it is: it is what a new one would be, without libopenmpt's set-up.
  load(bytes, interpolation, mono) {
    const l = this.loaded;
    if (this.module !== 0 && this.fresh && l.interpolation === interpolation &&
        l.mono === mono && sameBytes(l.bytes, bytes))
      return true;
    this.unload();
    const lib = this.lib;
    const at = lib._malloc(bytes.byteLength);
    lib.HEAPU8.set(bytes, at);
    this.module = lib._openmpt_module_create_from_memory(at, bytes.byteLength, 0, 0, 0);
    lib._free(at);
    if (this.module === 0) return false;
    lib._openmpt_module_set_repeat_count(this.module, -1);
    lib._openmpt_module_set_render_param(this.module, kRenderParamStereoSeparation,
                                         mono ? 0 : 100);
    lib._openmpt_module_set_render_param(this.module, kRenderParamInterpolation, interpolation);
    this.loaded = { bytes, interpolation, mono };
    this.fresh = true;
    return true;
  }

  unload() {
    if (this.module !== 0) this.lib._openmpt_module_destroy(this.module);
    this.module = 0;
    this.loaded = null;
    this.fresh = false;
  }

  moveTo(order, row = 0) {
    this.fresh = false;
    if (this.module !== 0) this.lib._openmpt_module_set_position_order_row(this.module, order, row);
  }

  // Renders up to kBlockFrames frames at `rate`; their samples are left at this.left and
  // this.right (float32 in libopenmpt's memory). The frames rendered (0: the song ended).
  render(rate, frames) {
    this.fresh = false;
    if (this.module === 0) return 0;
    return this.lib._openmpt_module_read_float_stereo(this.module, rate, frames, this.left,
                                                      this.right);
  }

  // order * 256 + row of the position reached.
  position() {
    if (this.module === 0) return 0;
    const lib = this.lib;
    return (lib._openmpt_module_get_current_order(this.module) << 8) |
           (lib._openmpt_module_get_current_row(this.module) & 0xff);
  }
}

function sameBytes(a, b) {
  if (a === b) return true;
  if (a.byteLength !== b.byteLength) return false;
  for (let i = 0; i < a.byteLength; i++) if (a[i] !== b[i]) return false;
  return true;
}
