// Per-byte and per-pixel forms of the row primitives, shared by the portable level and by the ends of
// runs in the vector levels, so that every level gives a pixel the same bytes wherever its run starts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/pixel_tables.h"

namespace row_formula {

inline uint8_t lerp(unsigned d, unsigned s, unsigned a) {   // a in 0..256
  return static_cast<uint8_t>((d * (256 - a) + s * a) >> 8);
}
inline uint8_t average_truncated(unsigned d, unsigned s) { return static_cast<uint8_t>((d >> 1) + (s >> 1)); }
inline uint8_t average_rounded(unsigned d, unsigned s) { return static_cast<uint8_t>((d + s + 1) >> 1); }

// alphaOver of one pixel with weight w (the source alpha, or the scaled one): colour bytes only.
inline void alpha_over_pixel(uint8_t* d, const uint8_t* s, unsigned w) {
  for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((d[c] * (256 - w) + s[c] * (w + 1)) >> 8);
}

// maskedLerp of one pixel with weight w > 1: d - floor(w (d - s) / 256), colour bytes only.
inline void masked_lerp_pixel(uint8_t* d, const uint8_t* s, int w) {
  for (int c = 0; c < 3; ++c) {
    const int x = w * (d[c] - s[c]);
    d[c] = static_cast<uint8_t>(d[c] - (x >> 8));   // arithmetic shift = floor
  }
}

inline uint8_t add_sat(unsigned d, unsigned s) { return SatAddTable[d + s]; }
inline uint8_t add_scaled(unsigned d, unsigned s, unsigned a) {
  const unsigned v = d + ((s * a) >> 8);
  return static_cast<uint8_t>(v < 255 ? v : 255);
}
inline uint8_t subtract(unsigned d, unsigned s) { return SatSubTable[s - d + 255]; }
inline uint8_t multiply(unsigned d, unsigned s) { return static_cast<uint8_t>((d * (s + 1)) >> 8); }
inline uint8_t screen(unsigned d, unsigned s) {
  const unsigned v = d + s - ((d * (s + 1)) >> 8);
  return static_cast<uint8_t>(v < 255 ? v : 255);
}
inline uint8_t screen_scaled(unsigned d, unsigned s, unsigned a) {
  const unsigned big = ScreenTable[s][d];   // never below d
  return static_cast<uint8_t>((d * (256 - a) + big * a) >> 8);
}
inline uint8_t lighten(unsigned d, unsigned s) { return static_cast<uint8_t>(d > s ? d : s); }
inline uint8_t darken(unsigned d, unsigned s) { return static_cast<uint8_t>(d < s ? d : s); }
inline uint8_t linear_burn(int d, int s) {
  const int v = d + s - 255;
  return static_cast<uint8_t>(v < 0 ? 0 : v);
}
inline uint8_t linear_light(int d, int s) {
  const int v = d + 2 * s - 256;
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// alphaComposite of one pixel (dst alpha da already dimmed by the caller where asked).
inline void alpha_composite_pixel(uint8_t* d, const uint8_t* s) {
  const int da = d[3], sa = s[3];
  const int oa = da + sa - SignedMulTable[da][sa + 255];
  const int c = RecipTable[oa][sa];   // floor(256 sa / oa), 0 when oa = 0; at most 256 since sa <= oa
  for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(d[k] + ((s[k] - d[k]) * c >> 8));
  d[3] = static_cast<uint8_t>(oa);
}

// alphaCompositeScaled of one pixel with opacity a. The weight is held at 65536 (the whole source): the
// floored out alpha can fall a little below the source's share, and a larger weight would overshoot the
// source value and wrap the byte.
inline void alpha_composite_scaled_pixel(uint8_t* d, const uint8_t* s, int a) {
  const int da = d[3], sa = s[3];
  const int oa = da + ((a * (sa - SignedMulTable[da][sa + 255])) >> 8);
  int64_t c = static_cast<int64_t>(a) * RecipTable[oa][sa];
  if (c > 65536) c = 65536;
  for (int k = 0; k < 3; ++k) {
    d[k] = static_cast<uint8_t>(d[k] + ((static_cast<int64_t>(s[k] - d[k]) * c) >> 16));
  }
  d[3] = static_cast<uint8_t>(oa);
}

}  // namespace row_formula
