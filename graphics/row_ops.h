// The 24 row primitives every pixel loop of the engine goes through, reached through one table
// (`row_ops`) filled once at start-up with the level that suits the processor.
//
// Levels: 1 is the portable reference; 2 the 128-bit vector routines (SSE2: the SSE switch of zscfg.dat,
// or the SSE2 switch without AVX2); 3 the 256-bit routines (AVX2, the SSE2 switch). Level 3 gives exactly
// the results of level 2. Levels 1 and 2 differ only where stated below (lerp and crossFade at 128, halve2x2).
//
// Counts are bytes (a run of k pixels is 4k bytes) except for halve2x2. A pixel's result depends only on
// that pixel's inputs, never on where its run starts or how long it is: a dirty rectangle redrawn later
// gives the same bytes as the full frame did.
//
// Who calls it: composition, blend routines, decoders, text and image effects; any thread, disjoint rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "graphics/pixel_tables.h"
#include "graphics/surface.h"

enum RowOpSlot : int {
  kRowZero,                        // d = 0
  kRowFill8,                       // d = value & 255
  kRowFill32,                      // every pixel = value (0xAARRGGBB)
  kRowCopy,                        // d = s
  kRowLerp,                        // d = (d(256-a) + s a) >> 8, all bytes; a = 128: see below
  kRowAlphaOver,                   // colour: (d(256-sa) + s(sa+1)) >> 8; alpha byte kept
  kRowAlphaOverScaled,             // as alphaOver with w = (a sa) >> 8 for sa
  kRowMaskedLerp,                  // w = MaskWeights[mask]; w > 1: colour d = d - floor(w(d-s)/256)
  kRowCrossFade,                   // d = (x(256-t) + y t) >> 8 of the two sources; t = 128 as lerp
  kRowAddSat,                      // d = min(d + s, 255)
  kRowAddScaled,                   // d = min(255, d + (s a >> 8))
  kRowSubtract,                    // d = max(s - d, 0)
  kRowMultiply,                    // d = (d(s+1)) >> 8
  kRowScreen,                      // d = d + s - ((d(s+1)) >> 8)
  kRowScreenScaled,                // d = d + floor(a(ScreenTable[s][d] - d)/256)
  kRowLighten,                     // d = max(d, s)
  kRowDarken,                      // d = min(d, s)
  kRowLinearBurn,                  // d = clamp(d + s - 255)
  kRowLinearLight,                 // d = clamp(d + 2s - 256)
  kRowHalve2x2,                    // mean of 2 x 2 source pixels per output pixel
  kRowAlphaComposite,              // source with alpha onto a destination with alpha
  kRowAlphaCompositeScaled,        // the same with opacity a
  kRowAlphaCompositeDimmed,        // destination alpha first becomes (k da) >> 8
  kRowAlphaCompositeDimmedScaled,  // both
  kRowOpCount
};

// Slot names, in slot order (also the benchmark names).
constexpr std::array<const char*, kRowOpCount> row_op_names = {
    "zero",        "fill8",       "fill32",       "copy",       "lerp",
    "alphaOver",   "alphaOverScaled", "maskedLerp", "crossFade", "addSat",
    "addScaled",   "subtract",    "multiply",     "screen",     "screenScaled",
    "lighten",     "darken",      "linearBurn",   "linearLight", "halve2x2",
    "alphaComposite", "alphaCompositeScaled", "alphaCompositeDimmed", "alphaCompositeDimmedScaled"};
static_assert(row_op_names.size() == kRowOpCount);

// The table, in slot order. dst/src point at the first byte of the run; n is a byte count.
struct RowOps {
  void (*zero)(uint8_t* dst, size_t n);
  void (*fill8)(uint8_t* dst, size_t n, uint32_t value);
  void (*fill32)(uint8_t* dst, size_t n, uint32_t value);   // n multiple of 4
  void (*copy)(uint8_t* dst, const uint8_t* src, size_t n);
  // a in 0..256. a = 128 averages: level 1 floor(d/2) + floor(s/2), levels 2-3 (d + s + 1) >> 1.
  void (*lerp)(uint8_t* dst, const uint8_t* src, int a, size_t n);
  void (*alphaOver)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*alphaOverScaled)(uint8_t* dst, const uint8_t* src, int a, size_t n);
  // Reads MaskWeights (level 1, and any level with softness 256); levels 2-3 compute the weight from
  // level and softness otherwise, which equals MaskWeights built with opacity 256.
  void (*maskedLerp)(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int level, int softness,
                     size_t n);
  void (*crossFade)(uint8_t* dst, const uint8_t* src_a, const uint8_t* src_b, int t, size_t n);
  void (*addSat)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*addScaled)(uint8_t* dst, const uint8_t* src, int a, size_t n);
  void (*subtract)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*multiply)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*screen)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*screenScaled)(uint8_t* dst, const uint8_t* src, int a, size_t n);
  void (*lighten)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*darken)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*linearBurn)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*linearLight)(uint8_t* dst, const uint8_t* src, size_t n);
  // count output pixels from source rows p = src and q = src + stride pixels. Level 1 truncates the sum
  // of four; levels 2-3 round up twice (rows first, then columns).
  void (*halve2x2)(uint8_t* dst, const uint8_t* src, int stride, int count);
  void (*alphaComposite)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*alphaCompositeScaled)(uint8_t* dst, const uint8_t* src, int a, size_t n);
  void (*alphaCompositeDimmed)(uint8_t* dst, const uint8_t* src, int k, size_t n);
  void (*alphaCompositeDimmedScaled)(uint8_t* dst, const uint8_t* src, int k, int a, size_t n);
};
static_assert(sizeof(RowOps) == kRowOpCount * sizeof(void (*)()));

// The table every caller uses, and its level (0 before selection).
extern RowOps row_ops;
extern int row_ops_level;

constexpr int kRowLevelCount = 3;   // levels 1..3

// Fills row_ops: level 1; 2 if use_sse; with use_sse2 (whatever use_sse says) 3 where the processor has
// AVX2, else 2.
void init_row_ops(bool use_sse, bool use_sse2);
// init_row_ops with the SSE and SSE2 switches of engine.machine.
void select_row_ops();
// Whether the processor can run a level, and that level's table (nullptr when it cannot). For tests and
// the benchmarks; the engine uses row_ops.
bool row_level_supported(int level);
const RowOps* row_ops_for_level(int level);

// Reference implementations of the level-1 routines, defined in row_ops.cpp.
extern const RowOps row_ops_level1;
