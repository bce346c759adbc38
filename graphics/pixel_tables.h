// Arithmetic tables of the pixel routines, built once at start-up and read-only afterwards, except
// MaskWeights, which the composition thread rewrites between jobs for each masked layer.
#pragma once

#include <cstdint>

extern uint8_t SatAddTable[511];             // min(i, 255)
extern uint8_t SatSubTable[511];             // max(i - 255, 0); used as SatSubTable[s - d + 255]
extern uint8_t MulTable[256][256];           // floor(j k / 255)
extern uint8_t ScreenTable[256][256];        // j + k - floor(j k / 255)
extern int16_t SignedMulTable[257][512];     // [a][x + 255] = trunc(a x / 255), x = -255..256
extern int16_t SignedMul256Table[257][512];  // [a][x + 255] = trunc(a x / 256)
extern uint16_t RecipTable[256][256];        // [i][k] = floor(256 k / i); row 0 zero
extern int32_t MaskWeights[256];             // weight per mask value of the layer being composed

// Fills every table above (MaskWeights with the weights of no mask). Idempotent.
void build_arithmetic_tables();
// The start-up entry of the pixel side: the arithmetic tables (the blend tables follow separately).
void build_pixel_tables();
bool pixel_tables_built();

// MaskWeights for mask level L, softness S and opacity op: hard edge (S = 256) opens mask values
// >= 256 - L; otherwise min(L + L(S >> 1) - 128 S + ((v S) >> 1), 255) + 1; then (w op) >> 8.
void build_mask_weights(int level, int softness, int opacity);
// The same weight for one mask value without the table (what levels 2-3 of maskedLerp compute).
inline int soft_mask_weight(int level, int softness, int v) {
  int w = level + level * (softness >> 1) - 128 * softness + ((v * softness) >> 1);
  return (w < 255 ? w : 255) + 1;
}
