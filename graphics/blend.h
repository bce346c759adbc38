// Blend modes: the 19 per-channel tables B(s, d) and the four routine tables the compositor picks from,
// one entry per mode and variant. Built once at start-up after the arithmetic tables and the row
// primitives (the routines of mode 0 and of the primitive-backed modes come from row_ops).
//
// Who calls it: composition (one routine per child layer, once per row) on the row workers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

enum BlendMode : uint8_t {
  kBlendNormal,        // s
  kBlendAdd,           // min(s + d, 255)
  kBlendSubtract,      // max(s - d, 0): source minus destination
  kBlendMultiply,      // floor(s d / 255)
  kBlendDivide,        // source over destination, saturated
  kBlendScreen,        // s + d - floor(s d / 255)
  kBlendLighten,       // max
  kBlendDarken,        // min
  kBlendDifference,    // |s - d|
  kBlendExclusion,     // s + d - 2 floor(s d / 255)
  kBlendOverlay,       // by d, with 512 and 257
  kBlendColourDodge,   // min(255, floor(256 d / (256 - s)))
  kBlendColourBurn,    // max(0, 255 - floor(256 (255 - d) / (s + 1)))
  kBlendLinearBurn,    // max(0, s + d - 255)
  kBlendHardLight,     // by s, with 512 and 257
  kBlendSoftLight,     // square-root curve
  kBlendVividLight,    // burn below 128, dodge above
  kBlendLinearLight,   // clamp(d + 2 s - 256)
  kBlendPinLight,      // min / max with 2 s
  kBlendModeCount
};

constexpr std::array<const char*, kBlendModeCount> blend_mode_names = {
    "normal",      "add",         "subtract",    "multiply",   "divide",     "screen",   "lighten",
    "darken",      "difference",  "exclusion",   "overlay",    "colourDodge", "colourBurn",
    "linearBurn",  "hardLight",   "softLight",   "vividLight", "linearLight", "pinLight"};
static_assert(blend_mode_names.size() == kBlendModeCount);

// BlendTables[m].entry[s * 256 + d] = B(s, d) of mode m (4 spare bytes after the entries).
struct alignas(64) BlendTable { uint8_t entry[65536 + 4]; };
extern BlendTable BlendTables[kBlendModeCount];

// Row routines. Plain and alpha: (dst, src, opacity, bytes). Masked: (dst, src, mask row, mask level,
// mask softness, bytes); the weights come from MaskWeights, which already hold the opacity.
using BlendRoutine = void (*)(uint8_t* dst, const uint8_t* src, int opacity, size_t n);
using MaskedBlendRoutine = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int level,
                                    int softness, size_t n);

// Entry [m][opacity >> 8]: index 1 only at opacity 256.
//   PlainBlendOps:       0 with opacity (all bytes: d + floor((B - d) op / 256)), 1 opaque (B)
//   AlphaBlendOps:       0 source alpha and opacity, 1 source alpha (colour bytes; alpha kept)
//   MaskedBlendOps:      0 masked, 1 masked at full opacity (mode 0: maskedLerp)
//   MaskedAlphaBlendOps: 0 masked with source alpha, 1 the same routine
extern BlendRoutine PlainBlendOps[kBlendModeCount][2];
extern BlendRoutine AlphaBlendOps[kBlendModeCount][2];
extern MaskedBlendRoutine MaskedBlendOps[kBlendModeCount][2];
extern MaskedBlendRoutine MaskedAlphaBlendOps[kBlendModeCount][2];

// Builds the arithmetic tables if needed, the 19 blend tables, and the routine tables from row_ops
// (call again after row_ops changes level).
void build_blend_tables();

// B(s, d) of mode m by its formula (what the table holds); for tests and the table builder.
int blend_formula(int mode, int s, int d);
