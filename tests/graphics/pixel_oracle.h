// Slow per-pixel forms of the blend modes and of the routine variants, written from their rules, for
// the blend and composition tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <algorithm>

namespace oracle {

// Computes, with slow and plain arithmetic, the bytes that the fast blend code must produce.
// expected_blend gives the result B of a mode for one source and one destination byte, and
// expected_pixel mixes B into a pixel in place by the rule of its variant. For masked variants the
// caller first gets the weight from mask_weight, with opacity already included. The functions keep
// no state.
inline int clamp255(double v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v)); }

// The formulas as written for the modes, in floating point with explicit floors.
inline int expected_blend(int m, int s, int d) {
  auto fl = [](double x) { return std::floor(x); };
  switch (m) {
    case 0: return s;
    case 1: return std::min(s + d, 255);
    case 2: return std::max(s - d, 0);
    case 3: return static_cast<int>(fl(s * d / 255.0));
    // Division by zero is settled first: 0 over 0 gives 0, and any other source gives 255.
    case 4: return d >= 1 ? std::min(255, static_cast<int>(fl(255.0 * s / d))) : (s == 0 ? 0 : 255);
    case 5: return s + d - static_cast<int>(fl(s * d / 255.0));
    case 6: return std::max(s, d);
    case 7: return std::min(s, d);
    case 8: return std::abs(s - d);
    case 9: return s + d - 2 * static_cast<int>(fl(s * d / 255.0));
    case 10:
      if (d < 128) return static_cast<int>(fl(2.0 * s * d / 255.0));
      if (d == 128) return s;
      // Example: s 100, d 200 gives 400 - 257 + floor(43.9) = 186.
      return clamp255(2 * d - 257 + fl(s * (512.0 - 2 * d) / 255.0));
    // The divisor runs from 1 to 256 and is never zero; s 255 with d 1 gives 256, which is capped.
    case 11: return std::min(255, static_cast<int>(fl(256.0 * d / (256 - s))));
    case 12: return std::max(0, 255 - static_cast<int>(fl(256.0 * (255 - d) / (s + 1))));
    case 13: return std::max(0, s + d - 255);
    case 14:
      if (s < 128) return static_cast<int>(fl(2.0 * s * d / 255.0));
      if (s == 128) return d;
      return clamp255(2 * s - 257 + fl(d * (512.0 - 2 * s) / 255.0));
    case 15: {
      double b;
      // The factor s - 128 is negative here and the floor rounds away from zero: s 0, d 100 gives
      // 100 - 64 = 36.
      if (s < 128) b = d + fl((s - 128) * std::trunc(16384 - std::sqrt(256.0 - d)) / 32768.0);
      else if (d <= 32) b = d + fl((s - 128) * std::trunc(16384 - (768 - 8.0 * d) * std::sqrt(256.0 - d)) / 32768.0);
      else b = d + fl((s - 128) * std::trunc(16384 - std::sqrt(256.0 - d)) / 65536.0);
      return clamp255(b);
    }
    case 16:
      if (s == 0) return 0;
      if (s <= 127) return std::max(0, static_cast<int>(std::trunc((510.0 * s - 65025 + 255.0 * d) / (2.0 * s))));
      // The divisor falls to 2 at s 254 and would be 0 at 255, so that source is handled
      // separately.
      if (s <= 254) return std::min(255, static_cast<int>(fl(255.0 * d / (510 - 2 * s))));
      return 255;
    case 17: return clamp255(d + 2.0 * s - 256);
    case 18: return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
  }
  return -1;
}

// C++ division drops toward zero, so negative x needs its own form: -1 over 256 gives -1, not 0.
// The divisor must be positive.
inline int floor_div(int x, int d) { return x >= 0 ? x / d : -((-x + d - 1) / d); }

enum Variant { kOpaque, kOpacity, kAlpha, kAlphaOpacity, kMasked, kMaskedFull, kMaskedAlpha };

// One pixel of a routine by the rules of the modes; B from the formula; w the mask weight of the
// masked variants. level decides lerp at 128.
inline void expected_pixel(int m, Variant v, uint8_t* d, const uint8_t* s, int w, int op, int level) {
  const int sa = s[3];
  auto b = [&](int c) { return expected_blend(m, s[c], d[c]); };
  switch (v) {
    case kOpaque:
      for (int c = 0; c < 4; ++c) {
        // This differs from the table formula: s 1, d 128 gives 256 >> 8 = 1, where the formula
        // gives 0.
        if (m == 3) d[c] = static_cast<uint8_t>((d[c] * (s[c] + 1)) >> 8);            // the multiply primitive
        else if (m == 5) d[c] = static_cast<uint8_t>(std::min(255, d[c] + s[c] - ((d[c] * (s[c] + 1)) >> 8)));
        else d[c] = static_cast<uint8_t>(b(c));
      }
      return;
    case kOpacity:
      for (int c = 0; c < 4; ++c) {
        int x;
        // Level 1 halves each byte before adding, so 3 and 5 give 3; the other levels round the
        // sum up and give 4.
        if (m == 0 && op == 128) x = level == 1 ? d[c] / 2 + s[c] / 2 : (d[c] + s[c] + 1) / 2;
        else if (m == 1) x = std::min(255, d[c] + s[c] * op / 256);
        else if (m == 5) x = d[c] + floor_div(op * (s[c] + d[c] - s[c] * d[c] / 255 - d[c]), 256);
        else if (m == 8) x = d[c] + (b(c) - d[c]) * op / 256;   // toward zero
        else x = d[c] + floor_div((b(c) - d[c]) * op, 256);
        d[c] = static_cast<uint8_t>(x);
      }
      return;
    case kAlpha:
    case kAlphaOpacity: {
      if (m == 0) {
        const int w = v == kAlpha ? sa : (op * sa) >> 8;
        // Exact at both ends: alpha 0 returns d and alpha 255 returns s.
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((d[c] * (256 - w) + s[c] * (w + 1)) >> 8);
        return;
      }
      // Alpha 0 still leaves weight 1 at full opacity, so the floor can lower a byte by one.
      const int w = v == kAlpha ? sa + 1 : (op * sa + op) / 256;
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(d[c] + floor_div((b(c) - d[c]) * w, 256));
      return;
    }
    case kMasked:
    case kMaskedFull: {
      // Weights of 1 and below, negative ones included, leave the pixel untouched.
      if (w <= 1) return;
      for (int c = 0; c < 3; ++c) {
        // Subtracting a floor rounds up: d 10, s 11, w 128 gives 11, where the general form gives
        // 10.
        if (m == 0 && v == kMaskedFull) d[c] = static_cast<uint8_t>(d[c] - floor_div(w * (d[c] - s[c]), 256));
        else d[c] = static_cast<uint8_t>(d[c] + floor_div((b(c) - d[c]) * w, 256));
      }
      return;
    }
    case kMaskedAlpha: {
      if (w <= 1) return;
      // Both weights are multiplied before one division. In mode 0 alpha 255 is not quite full:
      // 255 over 0 at w 256 gives 254.
      const long long w2 = static_cast<long long>(w) * (m == 0 ? sa : sa + 1);
      for (int c = 0; c < 3; ++c) {
        const long long x = (b(c) - d[c]) * w2;
        d[c] = static_cast<uint8_t>(d[c] + (x >= 0 ? x / 65536 : -((-x + 65535) / 65536)));
      }
      return;
    }
  }
}

// The mask weight of mask value v for level L, softness S and opacity op.
inline int mask_weight(int level, int softness, int op, int v) {
  int w;
  if (softness == 256) {
    w = v >= 256 - level ? 256 : 0;
  } else {
    w = level + level * (softness >> 1) - 128 * softness + ((v * softness) >> 1);
    // Only the top is limited: level 128 and softness 128 give 256 for v 130 but -63 for v 125.
    w = (w < 255 ? w : 255) + 1;
  }
  return static_cast<int>(std::floor(static_cast<double>(w) * op / 256.0));
}

}  // namespace oracle
