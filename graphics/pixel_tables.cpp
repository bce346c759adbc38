// The arithmetic tables of the pixel routines. See pixel_tables.h.
#include "graphics/pixel_tables.h"

#include <cstdlib>

// Replaces byte arithmetic in the pixel loops with lookups. build_arithmetic_tables fills the
// fixed tables once and leaves MaskWeights fully open; after that build_mask_weights may rewrite
// MaskWeights alone as often as layers change. Until the first build every entry is zero, so
// routines that use the tables must run after it. Signed operands are stored at x + 255.
alignas(64) uint8_t SatAddTable[511];
alignas(64) uint8_t SatSubTable[511];
alignas(64) uint8_t MulTable[256][256];
alignas(64) uint8_t ScreenTable[256][256];
alignas(64) int16_t SignedMulTable[257][512];
alignas(64) int16_t SignedMul256Table[257][512];
alignas(64) uint16_t RecipTable[256][256];
alignas(64) int32_t MaskWeights[256];

static bool tables_built = false;

void build_arithmetic_tables() {
  // A repeated call returns before build_mask_weights, so weights set since then survive.
  if (tables_built) return;
  for (int i = 0; i < 511; ++i) {
    SatAddTable[i] = static_cast<uint8_t>(i < 255 ? i : 255);
    SatSubTable[i] = static_cast<uint8_t>(i > 255 ? i - 255 : 0);
  }
  for (int j = 0; j < 256; ++j) {
    for (int k = 0; k < 256; ++k) {
      MulTable[j][k] = static_cast<uint8_t>(j * k / 255);
      ScreenTable[j][k] = static_cast<uint8_t>(j + k - j * k / 255);
      // Row 0 avoids a division by zero; the largest entry, 256 * 255 / 1 = 65280, still fits 16
      // bits.
      RecipTable[j][k] = static_cast<uint16_t>(j == 0 ? 0 : 256 * k / j);
    }
  }
  for (int a = 0; a <= 256; ++a) {
    for (int x = -255; x <= 256; ++x) {
      // C++ integer division truncates toward zero, which is what both tables want.
      SignedMulTable[a][x + 255] = static_cast<int16_t>(a * x / 255);
      SignedMul256Table[a][x + 255] = static_cast<int16_t>(a * x / 256);
    }
  }
  build_mask_weights(256, 256, 256);
  tables_built = true;
}

void build_pixel_tables() { build_arithmetic_tables(); }

bool pixel_tables_built() { return tables_built; }

void build_mask_weights(int level, int softness, int opacity) {
  for (int v = 0; v < 256; ++v) {
    int w;
    if (softness == 256) {
      // Level 64 opens values from 192 up, level 0 none, level 256 all.
      w = v >= 256 - level ? 256 : 0;
    } else {
      w = soft_mask_weight(level, softness, v);
    }
    // An arithmetic shift: a negative (closed) weight stays at or below 1.
    MaskWeights[v] = (w * opacity) >> 8;
  }
}
