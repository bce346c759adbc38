// Blend modes: the 19 per-channel tables and the routine tables of the compositor. See blend.h.
//
// Built once on the main thread during start-up (after the arithmetic tables and the choice of row
// primitives); the routines run on the row workers and only read the tables.
#include "graphics/blend.h"

#include <cmath>
#include <utility>

#include "graphics/blend_routines.h"
#include "graphics/pixel_tables.h"
#include "graphics/row_ops.h"

// Evaluates each blend mode as integer arithmetic on one source and one destination channel, keeps
// the results in lookup tables, and fills the routine tables from which composition takes its row
// functions. build_blend_tables runs blend_formula over every pair, installs the general kernels
// for every mode, then replaces some entries with adapters to row_ops. The arrays are shared
// global state without locks, so they must be complete before a row is blended and must not be
// rebuilt while rows are running.
BlendTable BlendTables[kBlendModeCount];
// Stores 2q so that the high half of a 16-bit multiply by s - 128 is the offset itself: d = 0
// holds 8192, and s = 255 gives 127 * 8192 / 65536 = 15. The AVX2 code reads it with aligned
// 16-byte loads, which need this alignment.
alignas(16) uint16_t soft_light_dark_q2[40];
BlendRoutine PlainBlendOps[kBlendModeCount][2];
BlendRoutine AlphaBlendOps[kBlendModeCount][2];
MaskedBlendRoutine MaskedBlendOps[kBlendModeCount][2];
MaskedBlendRoutine MaskedAlphaBlendOps[kBlendModeCount][2];

namespace {

int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// Rounds down where plain division rounds toward zero: floor_div(-1, 32768) is -1, not 0. Soft
// light depends on it for sources below 128, whose offsets are negative.
int floor_div(int x, int divisor) {   // divisor > 0
  return x >= 0 ? x / divisor : -((-x + divisor - 1) / divisor);
}

// Used for d up to 32 only; q rises from 4096 at d = 0 to 8721 at d = 32.
int soft_light_dark_q(int d) { return static_cast<int>(16384.0 - (768.0 - 8.0 * d) * std::sqrt(256.0 - d)); }

int soft_light(int s, int d) {
  int b;
  if (s < 128) {
    const int q = static_cast<int>(16384.0 - std::sqrt(256.0 - d));
    // With s = 0 and d = 100, q is 16371 and the offset floor(-63.95) = -64, so b is 36.
    b = d + floor_div((s - 128) * q, 32768);
  } else if (d <= 32) {
    b = d + floor_div((s - 128) * soft_light_dark_q(d), 32768);
  } else {
    const int q = static_cast<int>(16384.0 - std::sqrt(256.0 - d));
    // The doubled divisor makes the offset about a quarter of s - 128, against about half of it
    // for sources below 128.
    b = d + floor_div((s - 128) * q, 65536);
  }
  return clamp255(b);
}

}  // namespace

// Expects s and d in 0..255 and stays in that range, since the table builder narrows the result to
// a byte. The AVX2 kernels have their own form of these formulas but leave the ends of runs to the
// tables, so a change here must be matched there or pixels within one row would differ.
int blend_formula(int mode, int s, int d) {
  switch (mode) {
    case kBlendNormal: return s;
    case kBlendAdd: return s + d < 255 ? s + d : 255;
    case kBlendSubtract: return s > d ? s - d : 0;
    case kBlendMultiply: return s * d / 255;
    case kBlendDivide:
      if (d == 0) return s == 0 ? 0 : 255;
      return 255 * s / d < 255 ? 255 * s / d : 255;
    case kBlendScreen: return s + d - s * d / 255;
    case kBlendLighten: return s > d ? s : d;
    case kBlendDarken: return s < d ? s : d;
    case kBlendDifference: return s > d ? s - d : d - s;
    case kBlendExclusion: return s + d - 2 * (s * d / 255);
    case kBlendOverlay:
      if (d < 128) return 2 * s * d / 255;
      // The formula below would yield s - 1 here for s under 255: s = 100 gives -1 + 100 = 99.
      if (d == 128) return s;
      return clamp255(2 * d - 257 + s * (512 - 2 * d) / 255);
    case kBlendColourDodge: {
      // The divisor runs from 256 down to 1, so s = 255 needs no special case.
      const int v = 256 * d / (256 - s);
      return v < 255 ? v : 255;
    }
    case kBlendColourBurn: return clamp255(255 - 256 * (255 - d) / (s + 1));
    case kBlendLinearBurn: return s + d > 255 ? s + d - 255 : 0;
    case kBlendHardLight:
      if (s < 128) return 2 * s * d / 255;
      if (s == 128) return d;
      return clamp255(2 * s - 257 + d * (512 - 2 * s) / 255);
    case kBlendSoftLight: return soft_light(s, d);
    case kBlendVividLight:
      // Both ends of the source range are handled apart because the divisors, 2 s here and 510 - 2
      // s further down, would be zero there.
      if (s == 0) return 0;
      if (s <= 127) {
        const int v = (510 * s - 65025 + 255 * d) / (2 * s);   // truncates toward zero
        return v > 0 ? v : 0;
      }
      if (s <= 254) {
        const int v = 255 * d / (510 - 2 * s);
        return v < 255 ? v : 255;
      }
      return 255;
    case kBlendLinearLight: return clamp255(d + 2 * s - 256);
    case kBlendPinLight:
      if (s < 128) return d < 2 * s ? d : 2 * s;
      return d > 2 * s - 255 ? d : 2 * s - 255;
    default: return s;
  }
}

namespace {

// Adapters from the row primitives to the routine signature of the tables.
void plain_copy(uint8_t* d, const uint8_t* s, int, size_t n) { row_ops.copy(d, s, n); }
void plain_lerp(uint8_t* d, const uint8_t* s, int op, size_t n) { row_ops.lerp(d, s, op, n); }
void plain_add(uint8_t* d, const uint8_t* s, int, size_t n) { row_ops.addSat(d, s, n); }
void plain_add_scaled(uint8_t* d, const uint8_t* s, int op, size_t n) { row_ops.addScaled(d, s, op, n); }
void plain_subtract(uint8_t* d, const uint8_t* s, int, size_t n) { row_ops.subtract(d, s, n); }
void plain_multiply(uint8_t* d, const uint8_t* s, int, size_t n) { row_ops.multiply(d, s, n); }
void plain_screen(uint8_t* d, const uint8_t* s, int, size_t n) { row_ops.screen(d, s, n); }
void plain_screen_scaled(uint8_t* d, const uint8_t* s, int op, size_t n) { row_ops.screenScaled(d, s, op, n); }
void plain_lighten(uint8_t* d, const uint8_t* s, int, size_t n) { row_ops.lighten(d, s, n); }
void plain_darken(uint8_t* d, const uint8_t* s, int, size_t n) { row_ops.darken(d, s, n); }
void plain_linear_burn(uint8_t* d, const uint8_t* s, int, size_t n) { row_ops.linearBurn(d, s, n); }
void plain_linear_light(uint8_t* d, const uint8_t* s, int, size_t n) { row_ops.linearLight(d, s, n); }
void alpha_over(uint8_t* d, const uint8_t* s, int, size_t n) { row_ops.alphaOver(d, s, n); }
void alpha_over_scaled(uint8_t* d, const uint8_t* s, int op, size_t n) { row_ops.alphaOverScaled(d, s, op, n); }
// Passes level and softness on to the primitive; the table-driven masked routines ignore both and
// take their weights from MaskWeights.
void masked_lerp(uint8_t* d, const uint8_t* s, const uint8_t* m, int level, int softness, size_t n) {
  row_ops.maskedLerp(d, s, m, level, softness, n);
}

template <size_t... M>
void fill_generic(std::index_sequence<M...>) {
  // Copies routine addresses out of the set chosen at this moment, so a later change of
  // row_ops_level has no effect on them until the tables are rebuilt.
  const BlendKernels& k = blend_kernels();
  ((PlainBlendOps[M][1] = k.opaque[M], PlainBlendOps[M][0] = k.with_opacity[M],
    AlphaBlendOps[M][1] = k.alpha[M], AlphaBlendOps[M][0] = k.alpha_with_opacity[M],
    MaskedBlendOps[M][0] = MaskedBlendOps[M][1] = k.masked[M],
    MaskedAlphaBlendOps[M][0] = MaskedAlphaBlendOps[M][1] = k.masked_alpha[M]), ...);
}

}  // namespace

void build_blend_tables() {
  build_arithmetic_tables();
  for (int m = 0; m < kBlendModeCount; ++m) {
    for (int s = 0; s < 256; ++s) {
      for (int d = 0; d < 256; ++d) BlendTables[m].entry[s * 256 + d] = static_cast<uint8_t>(blend_formula(m, s, d));
    }
  }
  // Entries 33 to 39 are padding that fills the last group of eight.
  for (int d = 0; d < 40; ++d) soft_light_dark_q2[d] = static_cast<uint16_t>(d <= 32 ? 2 * soft_light_dark_q(d) : 0);
  // Must come before the assignments below, which it would otherwise overwrite. A mode given only
  // an opaque primitive, such as multiply, keeps its general routine at index 0.
  fill_generic(std::make_index_sequence<kBlendModeCount>{});

  // The modes that have a row primitive of their own.
  PlainBlendOps[kBlendNormal][1] = plain_copy;
  PlainBlendOps[kBlendNormal][0] = plain_lerp;
  PlainBlendOps[kBlendAdd][1] = plain_add;
  PlainBlendOps[kBlendAdd][0] = plain_add_scaled;
  PlainBlendOps[kBlendSubtract][1] = plain_subtract;
  PlainBlendOps[kBlendMultiply][1] = plain_multiply;
  PlainBlendOps[kBlendScreen][1] = plain_screen;
  PlainBlendOps[kBlendScreen][0] = plain_screen_scaled;
  PlainBlendOps[kBlendLighten][1] = plain_lighten;
  PlainBlendOps[kBlendDarken][1] = plain_darken;
  PlainBlendOps[kBlendLinearBurn][1] = plain_linear_burn;
  PlainBlendOps[kBlendLinearLight][1] = plain_linear_light;
  AlphaBlendOps[kBlendNormal][1] = alpha_over;
  AlphaBlendOps[kBlendNormal][0] = alpha_over_scaled;
  // Only the full-opacity entry changes; index 0 keeps the kernel whose weights already include
  // the opacity.
  MaskedBlendOps[kBlendNormal][1] = masked_lerp;
}
