// Speed of the pixel side: every row primitive at every level, the table-driven blend routines, a full
// composed frame and a moving sprite, with memcpy and (when available) pixman's OVER as yardsticks.
//
// BM_RowOp/<slot>/<level>/<rows>: rows = 1 is one 1280-pixel row in cache, rows = 720 a 1280 x 720
// surface. Items are pixels (frames for the composition benchmarks).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/blend.h"
#include "graphics/blend_routines.h"
#include "graphics/layers.h"
#include "graphics/pixel_tables.h"
#include "graphics/row_ops.h"
#include "graphics/row_workers.h"
#include "script/object_tree.h"

#ifdef ZEPRA_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

// Times pixel routines on two kinds of input. The row, blend, memcpy and pixman benchmarks share
// one set of random buffers and write into the same destination, so its bytes carry over from one
// benchmark to the next. The composition benchmarks build a Scene instead, and start the row
// workers before it and stop them after it is gone. Whatever runs the engine's kernels calls
// ready() first, and masked routines also need build_mask_weights before the timed loop. The row
// and blend cases are registered by a static initializer at the end, the others by the BENCHMARK
// macro.
constexpr int kWidth = 1280, kHeight = 720;

struct Buffers {
  std::vector<uint8_t> dst, src, src2, mask;
  Buffers() {
    // Room for halve2x2, which reads two 2560-pixel rows per output row.
    const size_t n = static_cast<size_t>(kWidth) * 2 * (kHeight * 2 + 2) * 4;
    // The fixed seed gives the same bytes in every run, so timings of data-dependent routines stay
    // comparable between runs.
    std::mt19937 rng(42);
    for (auto* v : {&dst, &src, &src2, &mask}) {
      v->resize(n);
      for (auto& b : *v) b = static_cast<uint8_t>(rng());
    }
  }
};
Buffers& buffers() {
  static Buffers b;
  return b;
}

// One-time setup that the engine benchmarks call before their timed loop, so that table building
// is never measured. The flag is a plain bool: call this from the main benchmark thread only.
void ready() {
  static bool done = false;
  if (done) return;
  select_row_ops();
  build_blend_tables();
  done = true;
}

// Calls one primitive by slot number, with constant opacities and levels. n counts bytes, not
// pixels. A slot without a case falls through silently, so a primitive added to the table but not
// here would be timed as an empty loop.
void run_slot(const RowOps& o, int slot, uint8_t* d, const uint8_t* s, const uint8_t* s2, const uint8_t* m, size_t n) {
  switch (slot) {
    case kRowZero: o.zero(d, n); break;
    case kRowFill8: o.fill8(d, n, 0x5A); break;
    case kRowFill32: o.fill32(d, n, 0x80FF8040u); break;
    case kRowCopy: o.copy(d, s, n); break;
    case kRowLerp: o.lerp(d, s, 100, n); break;
    case kRowAlphaOver: o.alphaOver(d, s, n); break;
    case kRowAlphaOverScaled: o.alphaOverScaled(d, s, 192, n); break;
    // The 128 and 32 repeat the pair BM_RowOp gives to build_mask_weights; change both places
    // together.
    case kRowMaskedLerp: o.maskedLerp(d, s, m, 128, 32, n); break;
    case kRowCrossFade: o.crossFade(d, s, s2, 100, n); break;
    case kRowAddSat: o.addSat(d, s, n); break;
    case kRowAddScaled: o.addScaled(d, s, 100, n); break;
    case kRowSubtract: o.subtract(d, s, n); break;
    case kRowMultiply: o.multiply(d, s, n); break;
    case kRowScreen: o.screen(d, s, n); break;
    case kRowScreenScaled: o.screenScaled(d, s, 100, n); break;
    case kRowLighten: o.lighten(d, s, n); break;
    case kRowDarken: o.darken(d, s, n); break;
    case kRowLinearBurn: o.linearBurn(d, s, n); break;
    case kRowLinearLight: o.linearLight(d, s, n); break;
    // The one case that ignores n: it passes pixel counts, 2560 for the source and 1280 for the
    // output.
    case kRowHalve2x2: o.halve2x2(d, s, kWidth * 2, kWidth); break;
    case kRowAlphaComposite: o.alphaComposite(d, s, n); break;
    case kRowAlphaCompositeScaled: o.alphaCompositeScaled(d, s, 192, n); break;
    case kRowAlphaCompositeDimmed: o.alphaCompositeDimmed(d, s, 200, n); break;
    case kRowAlphaCompositeDimmedScaled: o.alphaCompositeDimmedScaled(d, s, 200, 192, n); break;
  }
}

void BM_RowOp(benchmark::State& state, int slot, int level) {
  ready();
  const RowOps* o = row_ops_for_level(level);
  if (!o) {
    state.SkipWithError("level not supported by this processor");
    return;
  }
  // Built outside the timed loop. BM_BlendMode builds the weights with 192 where this passes 256,
  // so neither benchmark can rely on what the other left behind.
  build_mask_weights(128, 32, 256);
  Buffers& b = buffers();
  const int rows = static_cast<int>(state.range(0));
  const size_t row_bytes = static_cast<size_t>(kWidth) * 4;
  for (auto _ : state) {
    for (int y = 0; y < rows; ++y) {
      const size_t at = static_cast<size_t>(y) * row_bytes;
      // Halving consumes two source rows of twice the width per output row, so the source advances
      // four times as fast. For y = 2 the output is at byte 10240 and the source at 40960, which
      // is four rows of 10240 bytes.
      if (slot == kRowHalve2x2) {
        run_slot(*o, slot, b.dst.data() + at, b.src.data() + at * 4, nullptr, nullptr, row_bytes);
      } else {
        run_slot(*o, slot, b.dst.data() + at, b.src.data() + at, b.src2.data() + at, b.mask.data() + at, row_bytes);
      }
    }
    // Makes the compiler assume the written pixels are read, so it cannot drop or merge the writes
    // of successive passes.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows) * kWidth);
}

// The argument is a row count: 1 copies 5120 bytes, 720 copies 3686400. No engine kernel is
// involved, so ready() is not needed.
void BM_Memcpy(benchmark::State& state) {
  Buffers& b = buffers();
  const size_t bytes = static_cast<size_t>(state.range(0)) * kWidth * 4;
  for (auto _ : state) {
    std::memcpy(b.dst.data(), b.src.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * kWidth);
}
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(kHeight);

// The table-driven blend routines of one mode and variant over a 1280 x 720 surface, from the kernel set
// of a level (1 portable, 3 AVX2). Mode 0 and the modes with row primitives of their own are in BM_RowOp.
void BM_BlendMode(benchmark::State& state, int mode, int variant, int level) {
  ready();
  // Any level other than 3 measures the portable set, so registering another level here would give
  // a misleading name rather than an error.
  const BlendKernels* k = &blend_kernels_portable;
  if (level == 3) {
    // Must come before any AVX2 kernel is called, since a processor without those instructions
    // would stop the program.
    if (!row_level_supported(3)) {
      state.SkipWithError("level not supported by this processor");
      return;
    }
    k = &blend_kernels_avx2;
  }
  build_mask_weights(128, 32, 192);
  Buffers& b = buffers();
  const size_t n = static_cast<size_t>(kWidth) * 4;
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* d = b.dst.data() + y * n;
      const uint8_t* s = b.src.data() + y * n;
      const uint8_t* m = b.mask.data() + y * n;
      // The case numbers are positions in kVariants at the registration below, so both lists must
      // keep the same order. Variants without an opacity of their own pass 256, the others 192.
      switch (variant) {
        case 0: k->opaque[mode](d, s, 256, n); break;
        case 1: k->with_opacity[mode](d, s, 192, n); break;
        case 2: k->alpha[mode](d, s, 256, n); break;
        case 3: k->alpha_with_opacity[mode](d, s, 192, n); break;
        case 4: k->masked[mode](d, s, m, 128, 32, n); break;
        case 5: k->masked_alpha[mode](d, s, m, 128, 32, n); break;
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

#ifdef ZEPRA_HAVE_PIXMAN
// The two images wrap the shared buffers without copying, so the unref calls at the end free only
// the image objects. The source format carries alpha in its top byte, while the destination's top
// byte is ignored.
void BM_PixmanOver(benchmark::State& state) {
  Buffers& b = buffers();
  const int rows = static_cast<int>(state.range(0));
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, rows, reinterpret_cast<uint32_t*>(b.src.data()), kWidth * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, rows, reinterpret_cast<uint32_t*>(b.dst.data()), kWidth * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, rows);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows) * kWidth);
}
BENCHMARK(BM_PixmanOver)->Arg(1)->Arg(kHeight);
#endif

// A layer tree for the composition benchmarks, installed as the engine's layer tree.
struct Scene {
  ObjectNode* root = nullptr;
  ObjectNode* w0 = nullptr;
  // Runs on from picture to picture, so leaves differ from each other, yet each new Scene starts
  // from the same seed and gets the same pixels.
  std::mt19937 rng{7};

  Scene(int width, int height) {
    root = static_cast<ObjectNode*>(new_record(sizeof(ObjectNode)));
    trees.layer_root = root;
    std::strcpy(trees.layer_base, "W0");
    w0 = add(root, "W0", true, width, height, 1, false);
  }
  // Tears down from the leaves up. The loop ends only because release_layer unlinks the node it is
  // given from first_child. The root never received a LayerRecord, so it goes through free_node,
  // and the global pointer is cleared so that it does not dangle.
  ~Scene() {
    while (w0->first_child) release_layer(w0->first_child);
    release_layer(w0);
    free_node(root);
    trees.layer_root = nullptr;
  }
  // Creates a node with a surface of its own and hands the layer to the node as payload. Only
  // leaves are filled with pixels; a canvas is left as allocated because composition writes it. An
  // allocation failure aborts, since there would be nothing to measure.
  ObjectNode* add(ObjectNode* parent, const char* name, bool canvas, int w, int h, int64_t order, bool alpha) {
    ObjectNode* node = create_named_node(parent, name, static_cast<int>(std::strlen(name)), canvas ? kGroupNode : kLeafNode, order);
    LayerRecord* layer = new_layer_record();
    if (allocate_surface(layer->surface, w, h, true) != 0) std::abort();
    node->payload = layer;
    if (!canvas) {
      uint8_t* p = layer->surface.pixels;
      for (size_t i = 0; i < static_cast<size_t>(w) * h * 4; ++i) p[i] = static_cast<uint8_t>(rng());
      // Pictures with alpha: an opaque body, a transparent surround and a soft edge between.
      if (alpha) {
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            // Distance to the nearest border decides the alpha: 0 up to 16 pixels in, then a ramp
            // of 8 per pixel, then 255. Distance 17 gives 8, 47 gives 248 and 48 gives 255.
            const int edge = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y));
            p[(static_cast<size_t>(y) * w + x) * 4 + 3] = static_cast<uint8_t>(edge < 16 ? 0 : (edge < 48 ? (edge - 16) * 8 : 255));
          }
        }
      }
      layer->surface.has_alpha = alpha;
    }
    return node;
  }
};

void BM_ComposeTypicalFrame(benchmark::State& state) {
  ready();
  if (start_row_workers(static_cast<int>(state.range(0))) != 0) return;
  {
    // The inner block destroys the scene before stop_row_workers is called.
    Scene scene(kWidth, kHeight);
    scene.add(scene.w0, "bg", false, kWidth, kHeight, 0, false);
    // At 400 pixels wide, neighbours overlap by 40 columns (80 + 400 = 480, past 440), and 80 +
    // 640 ends exactly at the bottom of the frame.
    const int positions[3] = {80, 440, 800};
    for (int i = 0; i < 3; ++i) {
      const std::string name = "ch" + std::to_string(i);
      LayerRecord* c = layer_of(scene.add(scene.w0, name.c_str(), false, 400, 640, 10, true));
      c->x = positions[i];
      c->y = 80;
    }
    // Never shown itself: it is made invisible and serves only as the picture that the transition
    // names in mask_path.
    ObjectNode* mask = scene.add(scene.w0, "wipe", false, kWidth, kHeight, -1, false);
    layer_of(mask)->visible = 0;
    uint8_t* m = layer_of(mask)->surface.pixels;
    // Only byte 0 of each pixel is replaced, giving a left-to-right ramp: x = 0 gives 0, x = 640
    // gives 127, x = 1279 gives 254. The mask level of 128 set below is first reached at x = 643.
    for (int y = 0; y < kHeight; ++y) for (int x = 0; x < kWidth; ++x) m[(static_cast<size_t>(y) * kWidth + x) * 4] = static_cast<uint8_t>(x * 255 / kWidth);
    LayerRecord* transition = layer_of(scene.add(scene.w0, "next", false, kWidth, kHeight, 20, false));
    std::strcpy(transition->mask_path, "wipe");
    transition->mask_level = 128;
    transition->mask_softness = 32;
    LayerRecord* window = layer_of(scene.add(scene.w0, "message", false, 1200, 200, 30, true));
    window->x = 40;
    window->y = 500;
    window->opacity = 192;
    for (auto _ : state) {
      // The marks are cleared at the end of each pass, so the whole canvas has to be marked again
      // to make every pass a full composition.
      mark_layer_dirty(scene.w0);
      if (compose_layer(scene.w0, 0) != 0) std::abort();
      clear_dirty_marks_below(scene.root);
    }
  }
  stop_row_workers();
  state.SetItemsProcessed(state.iterations());
}
// Wall time is used because work done on row worker threads would not show in the main thread's
// CPU time.
BENCHMARK(BM_ComposeTypicalFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ComposeSpriteMove(benchmark::State& state) {
  ready();
  if (start_row_workers(1) != 0) return;
  {
    Scene scene(640, 480);
    scene.add(scene.w0, "bg", false, 640, 480, 0, false);
    ObjectNode* sprite = scene.add(scene.w0, "sprite", false, 640, 480, 1, true);
    // The first full composition happens before timing, so the loop measures only updates caused
    // by the move.
    mark_layer_dirty(scene.w0);
    if (compose_layer(scene.w0, 0) != 0) std::abort();
    clear_dirty_marks_below(scene.root);
    int64_t step = 0;
    for (auto _ : state) {
      LayerRecord* s = layer_of(sprite);
      // Marked once before and once after the move, so that both the area the sprite leaves and
      // the one it enters are redrawn. Without the first call the old position would keep stale
      // pixels.
      mark_rect_dirty(sprite);
      // x runs from -32 to 31 and y from -24 to 21 in steps of 3, so the canvas-sized sprite
      // regularly hangs over the edges and clipping is part of the work.
      s->x = (step % 64) - 32;
      s->y = ((step * 3) % 48) - 24;
      ++step;
      mark_rect_dirty(sprite);
      if (compose_layer(scene.w0, 0) != 0) std::abort();
      clear_dirty_marks_below(scene.root);
    }
  }
  stop_row_workers();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeSpriteMove)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Exists only for its initializer, which registers the generated names before main runs. Row
// levels the processor lacks are registered too and report themselves as skipped when run.
const bool registered = [] {
  for (int slot = 0; slot < kRowOpCount; ++slot) {
    for (int level = 1; level <= kRowLevelCount; ++level) {
      const std::string name = std::string("BM_RowOp/") + row_op_names[slot] + "/" + std::to_string(level);
      benchmark::RegisterBenchmark(name.c_str(), BM_RowOp, slot, level)->Arg(1)->Arg(kHeight);
    }
  }
  static const char* kVariants[] = {"opaque", "opacity", "alpha", "alphaOpacity", "masked", "maskedAlpha"};
  for (int mode = 0; mode < kBlendModeCount; ++mode) {
    for (int variant = 0; variant < 6; ++variant) {
      for (int level : {1, 3}) {
        const std::string name = std::string("BM_BlendMode/") + blend_mode_names[mode] + "/" + kVariants[variant] + "/" + std::to_string(level);
        benchmark::RegisterBenchmark(name.c_str(), BM_BlendMode, mode, variant, level);
      }
    }
  }
  return true;
}();

}  // namespace
