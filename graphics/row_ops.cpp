// The row primitives: the portable level (level 1, the reference every vector level is tested
// against), the table that the engine uses, and the choice of level at start-up.
//
// Who calls it: init_row_ops / select_row_ops once during start-up on the main thread; the routines
// run on any thread.
#include "graphics/row_ops.h"

#include <cstring>

#include "graphics/row_ops_formulas.h"
#include "graphics/row_ops_levels.h"
#include "shell/engine_state.h"

namespace {

using namespace row_formula;

// Walks runs of bytes or pixels with scalar loops, leaving most of the arithmetic to row_formula,
// and gathers the routines in a table. init_row_ops copies the table of the chosen level over
// row_ops, which callers go through; until then row_ops holds level 1. Saturating, masked and
// alpha-compositing routines read the lookup tables, so build_arithmetic_tables has to run before
// they are used.
void zero_ref(uint8_t* dst, size_t n) { std::memset(dst, 0, n); }
void fill8_ref(uint8_t* dst, size_t n, uint32_t value) { std::memset(dst, static_cast<int>(value & 255), n); }
void fill32_ref(uint8_t* dst, size_t n, uint32_t value) {
  // Splitting by shifts fixes the memory order whatever the host's byte order: 0xFF102030 is
  // stored as 30 20 10 FF.
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  for (size_t i = 0; i + 4 <= n; i += 4) std::memcpy(dst + i, b, 4);
}
// memmove, so the two runs may overlap.
void copy_ref(uint8_t* dst, const uint8_t* src, size_t n) { std::memmove(dst, src, n); }

void lerp_ref(uint8_t* dst, const uint8_t* src, int a, size_t n) {
  // Halving each byte before adding drops both low bits: 255 and 255 give 127 + 127 = 254, where
  // the general formula would give 255.
  if (a == 128) {
    for (size_t i = 0; i < n; ++i) dst[i] = average_truncated(dst[i], src[i]);
    return;
  }
  for (size_t i = 0; i < n; ++i) dst[i] = lerp(dst[i], src[i], static_cast<unsigned>(a));
}

void alpha_over_ref(uint8_t* dst, const uint8_t* src, size_t n) {
  // Both ends are exact: alpha 0 gives (256 d + s) >> 8 = d, and alpha 255 gives (d + 256 s) >> 8
  // = s.
  for (size_t i = 0; i + 4 <= n; i += 4) alpha_over_pixel(dst + i, src + i, src[i + 3]);
}
void alpha_over_scaled_ref(uint8_t* dst, const uint8_t* src, int a, size_t n) {
  for (size_t i = 0; i + 4 <= n; i += 4) {
    // Opacity 256 keeps the source alpha; 128 turns alpha 255 into 32640 >> 8 = 127.
    alpha_over_pixel(dst + i, src + i, static_cast<unsigned>(a * src[i + 3]) >> 8);
  }
}
// Level and softness go unused because build_mask_weights has already folded them into
// MaskWeights, which must therefore match the current layer. The mask advances four bytes per
// pixel and only the first of them is read.
void masked_lerp_ref(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int, int, size_t n) {
  for (size_t i = 0; i + 4 <= n; i += 4) {
    const int w = MaskWeights[mask[i]];
    // A closed soft mask yields weight 1 or less, not 0. Blending with 1 would still move d = 0
    // towards s = 255 by one step, and a negative weight would push the colour away from the
    // source.
    if (w > 1) masked_lerp_pixel(dst + i, src + i, w);
  }
}
void cross_fade_ref(uint8_t* dst, const uint8_t* a, const uint8_t* b, int t, size_t n) {
  if (t == 128) {
    for (size_t i = 0; i < n; ++i) dst[i] = average_truncated(a[i], b[i]);
    return;
  }
  for (size_t i = 0; i < n; ++i) dst[i] = lerp(a[i], b[i], static_cast<unsigned>(t));
}

// Applies the formula to all four channels, alpha included. The destination is the first argument,
// which matters for subtract and multiply, where swapping the operands changes the result.
#define ZEPRA_BYTEWISE(name, formula)                                              \
  void name(uint8_t* dst, const uint8_t* src, size_t n) {                          \
    for (size_t i = 0; i < n; ++i) dst[i] = formula(dst[i], src[i]);               \
  }
ZEPRA_BYTEWISE(add_sat_ref, add_sat)
ZEPRA_BYTEWISE(subtract_ref, subtract)
ZEPRA_BYTEWISE(multiply_ref, multiply)
ZEPRA_BYTEWISE(screen_ref, screen)
ZEPRA_BYTEWISE(lighten_ref, lighten)
ZEPRA_BYTEWISE(darken_ref, darken)
ZEPRA_BYTEWISE(linear_burn_ref, linear_burn)
ZEPRA_BYTEWISE(linear_light_ref, linear_light)
#undef ZEPRA_BYTEWISE

void add_scaled_ref(uint8_t* dst, const uint8_t* src, int a, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = add_scaled(dst[i], src[i], static_cast<unsigned>(a));
}
void screen_scaled_ref(uint8_t* dst, const uint8_t* src, int a, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = screen_scaled(dst[i], src[i], static_cast<unsigned>(a));
}

void halve_2x2_ref(uint8_t* dst, const uint8_t* src, int stride, int count) {
  // The stride counts pixels; it is widened before the multiplication so that the byte offset is
  // not computed in int.
  const uint8_t* q = src + static_cast<ptrdiff_t>(stride) * 4;
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < 4; ++c) {
      const int k = 8 * i + c;
      dst[4 * i + c] = static_cast<uint8_t>((src[k] + src[k + 4] + q[k] + q[k + 4]) >> 2);
    }
  }
}

}  // namespace

// One implementation for every level: these are table-driven and run only in the image effects.
void row_alpha_composite(uint8_t* dst, const uint8_t* src, size_t n) {
  // Opaque destination, source alpha 128: the out alpha is 255 + 128 - 128 = 255 and the colour
  // weight 256 * 128 / 255 = 128, so the colour moves halfway.
  for (size_t i = 0; i + 4 <= n; i += 4) alpha_composite_pixel(dst + i, src + i);
}
void row_alpha_composite_scaled(uint8_t* dst, const uint8_t* src, int a, size_t n) {
  for (size_t i = 0; i + 4 <= n; i += 4) alpha_composite_scaled_pixel(dst + i, src + i, a);
}
void row_alpha_composite_dimmed(uint8_t* dst, const uint8_t* src, int k, size_t n) {
  for (size_t i = 0; i + 4 <= n; i += 4) {
    // Must come first, since alpha_composite_pixel reads this alpha as the destination's share.
    // The dimming stays even where the source is fully transparent: k = 128 turns 255 into 127.
    dst[i + 3] = static_cast<uint8_t>((k * dst[i + 3]) >> 8);
    alpha_composite_pixel(dst + i, src + i);
  }
}
void row_alpha_composite_dimmed_scaled(uint8_t* dst, const uint8_t* src, int k, int a, size_t n) {
  for (size_t i = 0; i + 4 <= n; i += 4) {
    dst[i + 3] = static_cast<uint8_t>((k * dst[i + 3]) >> 8);
    alpha_composite_scaled_pixel(dst + i, src + i, a);
  }
}

// Filled by position, so the order must follow the members of RowOps. Neighbours such as lighten
// and darken share a signature, and swapping them would compile without complaint.
const RowOps row_ops_level1 = {
    zero_ref,        fill8_ref,       fill32_ref,       copy_ref,           lerp_ref,
    alpha_over_ref,  alpha_over_scaled_ref, masked_lerp_ref, cross_fade_ref, add_sat_ref,
    add_scaled_ref,  subtract_ref,    multiply_ref,     screen_ref,         screen_scaled_ref,
    lighten_ref,     darken_ref,      linear_burn_ref,  linear_light_ref,   halve_2x2_ref,
    row_alpha_composite, row_alpha_composite_scaled, row_alpha_composite_dimmed,
    row_alpha_composite_dimmed_scaled,
};

RowOps row_ops = row_ops_level1;
int row_ops_level = 0;

bool row_level_supported(int level) {
  switch (level) {
    case 1: return true;
#if defined(__x86_64__) || defined(__i386__)
    case 2: return __builtin_cpu_supports("sse2");
    case 3: return __builtin_cpu_supports("avx2");
#endif
    default: return false;
  }
}

// Checks the processor first, so a caller is not handed routines it cannot execute.
const RowOps* row_ops_for_level(int level) {
  if (!row_level_supported(level)) return nullptr;
  switch (level) {
    case 1: return &row_ops_level1;
#if defined(__x86_64__) || defined(__i386__)
    case 2: return &row_ops_level2;
    case 3: return &row_ops_level3;
#endif
    default: return nullptr;
  }
}

void init_row_ops(bool use_sse, bool use_sse2) {
#if defined(__x86_64__) || defined(__i386__)
  // Prepares the data that __builtin_cpu_supports reads, so it precedes the level checks.
  __builtin_cpu_init();
#endif
  int level = 1;
  if (use_sse && row_level_supported(2)) level = 2;
  // The SSE2 switch is enough on its own: its level gives the results of level 2, so a machine without
  // the 256-bit routines runs the 128-bit ones.
  if (use_sse2 && row_level_supported(2)) level = row_level_supported(3) ? 3 : 2;
  // Not null here: level is 1 or has passed row_level_supported. The whole table is overwritten,
  // so this belongs before other threads start calling through it.
  row_ops = *row_ops_for_level(level);
  row_ops_level = level;
}

void select_row_ops() { init_row_ops(engine.machine.allow_sse != 0, engine.machine.allow_sse2 != 0); }
