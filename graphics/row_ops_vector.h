// The vector row primitives, written once over a small set of lane operations and instantiated per
// instruction set (row_ops_sse2.cpp with 128-bit lanes, row_ops_avx2.cpp with 256-bit lanes). Both give
// the same bytes: every step works on whole pixels within 128-bit halves, and the end of a run uses the
// per-pixel forms of row_ops_formulas.h. Only those two files include this header, after their target
// selection; T is a traits type with internal linkage there.
//
// All products fit unsigned 16-bit lanes: d (256 - w) + s (w + 1) <= 255 * 257 = 65535.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace row_vector {

using namespace row_formula;

template <class T>
inline typename T::V mul_add_shift8(typename T::V d16, typename T::V wd, typename T::V s16,
                                    typename T::V ws) {
  return T::srli16_8(T::add16(T::mullo16(d16, wd), T::mullo16(s16, ws)));
}

template <class T>
void lerp(uint8_t* dst, const uint8_t* src, int a, size_t n) {
  using V = typename T::V;
  size_t i = 0;
  if (a == 128) {
    for (; i + T::kBytes <= n; i += T::kBytes) T::store(dst + i, T::avg8(T::load(dst + i), T::load(src + i)));
    for (; i < n; ++i) dst[i] = average_rounded(dst[i], src[i]);
    return;
  }
  const V wa = T::set1_16(a), wd = T::set1_16(256 - a), z = T::zero();
  for (; i + T::kBytes <= n; i += T::kBytes) {
    const V d = T::load(dst + i), s = T::load(src + i);
    const V lo = mul_add_shift8<T>(T::unpacklo8(d, z), wd, T::unpacklo8(s, z), wa);
    const V hi = mul_add_shift8<T>(T::unpackhi8(d, z), wd, T::unpackhi8(s, z), wa);
    T::store(dst + i, T::packus16(lo, hi));
  }
  for (; i < n; ++i) dst[i] = row_formula::lerp(dst[i], src[i], static_cast<unsigned>(a));
}

template <class T>
void cross_fade(uint8_t* dst, const uint8_t* pa, const uint8_t* pb, int t, size_t n) {
  using V = typename T::V;
  size_t i = 0;
  if (t == 128) {
    for (; i + T::kBytes <= n; i += T::kBytes) T::store(dst + i, T::avg8(T::load(pa + i), T::load(pb + i)));
    for (; i < n; ++i) dst[i] = average_rounded(pa[i], pb[i]);
    return;
  }
  const V wb = T::set1_16(t), wa = T::set1_16(256 - t), z = T::zero();
  for (; i + T::kBytes <= n; i += T::kBytes) {
    const V a = T::load(pa + i), b = T::load(pb + i);
    const V lo = mul_add_shift8<T>(T::unpacklo8(a, z), wa, T::unpacklo8(b, z), wb);
    const V hi = mul_add_shift8<T>(T::unpackhi8(a, z), wa, T::unpackhi8(b, z), wb);
    T::store(dst + i, T::packus16(lo, hi));
  }
  for (; i < n; ++i) dst[i] = row_formula::lerp(pa[i], pb[i], static_cast<unsigned>(t));
}

// Spreads a per-pixel 16-bit weight (low half of each 32-bit lane, high half zero) over the four
// 16-bit lanes of its pixel in the unpacked low and high halves.
template <class T>
inline void spread_weights(typename T::V w32, typename T::V& lo, typename T::V& hi) {
  const typename T::V both = T::or_(w32, T::slli32_16(w32));
  lo = T::unpacklo32(both, both);
  hi = T::unpackhi32(both, both);
}

// Colour bytes of (d (256 - w) + s (w + 1)) >> 8 with per-pixel weights w (32-bit lanes); alpha of d kept.
template <class T>
inline typename T::V alpha_over_step(typename T::V d, typename T::V s, typename T::V w32) {
  using V = typename T::V;
  const V z = T::zero();
  V wlo, whi;
  spread_weights<T>(w32, wlo, whi);
  const V c256 = T::set1_16(256), c1 = T::set1_16(1);
  const V lo = mul_add_shift8<T>(T::unpacklo8(d, z), T::sub16(c256, wlo), T::unpacklo8(s, z), T::add16(wlo, c1));
  const V hi = mul_add_shift8<T>(T::unpackhi8(d, z), T::sub16(c256, whi), T::unpackhi8(s, z), T::add16(whi, c1));
  const V colour = T::set1_32(0x00FFFFFF);
  return T::or_(T::and_(T::packus16(lo, hi), colour), T::andnot(colour, d));
}

template <class T>
void alpha_over(uint8_t* dst, const uint8_t* src, size_t n) {
  using V = typename T::V;
  const V alpha = T::set1_32(static_cast<int>(0xFF000000u)), colour = T::set1_32(0x00FFFFFF), z = T::zero();
  size_t i = 0;
  for (; i + T::kBytes <= n; i += T::kBytes) {
    const V s = T::load(src + i);
    const V sa = T::and_(s, alpha);
    if (T::all_bytes_set(T::cmpeq32(sa, z))) continue;   // transparent: (256 d + s) >> 8 = d
    const V d = T::load(dst + i);
    if (T::all_bytes_set(T::cmpeq32(sa, alpha))) {      // opaque: (d + 256 s) >> 8 = s
      T::store(dst + i, T::or_(T::and_(s, colour), T::andnot(colour, d)));
      continue;
    }
    T::store(dst + i, alpha_over_step<T>(d, s, T::srli32_24(s)));
  }
  for (; i + 4 <= n; i += 4) alpha_over_pixel(dst + i, src + i, src[i + 3]);
}

template <class T>
void alpha_over_scaled(uint8_t* dst, const uint8_t* src, int a, size_t n) {
  using V = typename T::V;
  const V va = T::set1_32(a), z = T::zero();
  size_t i = 0;
  for (; i + T::kBytes <= n; i += T::kBytes) {
    const V s = T::load(src + i);
    // a * sa <= 65280 fits the low 16-bit half of each 32-bit lane.
    const V w = T::srli32_8(T::mullo16(T::srli32_24(s), va));
    if (T::all_bytes_set(T::cmpeq32(w, z))) continue;
    T::store(dst + i, alpha_over_step<T>(T::load(dst + i), s, w));
  }
  for (; i + 4 <= n; i += 4) alpha_over_pixel(dst + i, src + i, static_cast<unsigned>(a * src[i + 3]) >> 8);
}

// Colour bytes of d - floor(w (d - s) / 256) = (d (256 - w) + s w + 255) >> 8 for w in 2..256; pixels
// whose weight is 0 are left as they are (the formula gives d).
template <class T>
inline typename T::V masked_lerp_step(typename T::V d, typename T::V s, typename T::V w32) {
  using V = typename T::V;
  const V z = T::zero();
  V wlo, whi;
  spread_weights<T>(w32, wlo, whi);
  const V c256 = T::set1_16(256), c255 = T::set1_16(255);
  const V lo = T::srli16_8(T::add16(T::add16(T::mullo16(T::unpacklo8(d, z), T::sub16(c256, wlo)),
                                             T::mullo16(T::unpacklo8(s, z), wlo)), c255));
  const V hi = T::srli16_8(T::add16(T::add16(T::mullo16(T::unpackhi8(d, z), T::sub16(c256, whi)),
                                             T::mullo16(T::unpackhi8(s, z), whi)), c255));
  const V colour = T::set1_32(0x00FFFFFF);
  return T::or_(T::and_(T::packus16(lo, hi), colour), T::andnot(colour, d));
}

// Weights of the mask pixels m (32-bit lanes): 0 where the weight is 1 or less.
template <class T>
inline typename T::V mask_weights(typename T::V mask, int level, int softness) {
  using V = typename T::V;
  const V m = T::and_(mask, T::set1_32(255));
  V w;
  if (softness == 256) {
    w = T::gather_mask_weights(m);
  } else {
    // In 16-bit lanes: (m S) >> 1 <= 32512 and the sum stays within -32640..32640.
    const int base = level + level * (softness >> 1) - 128 * softness;
    V t = T::srli16_1(T::mullo16(m, T::set1_32(softness)));
    t = T::add16(t, T::set1_32(base & 0xFFFF));
    t = T::add16(T::min16(t, T::set1_32(255)), T::set1_32(1));
    w = T::and_(t, T::set1_32(0xFFFF));
    w = T::and_(w, T::cmpgt16(w, T::set1_32(1)));   // the high halves are 0 in both
    return w;
  }
  return T::and_(w, T::cmpgt32(w, T::set1_32(1)));
}

template <class T>
void masked_lerp(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int level, int softness, size_t n) {
  using V = typename T::V;
  size_t i = 0;
  for (; i + T::kBytes <= n; i += T::kBytes) {
    const V w = mask_weights<T>(T::load(mask + i), level, softness);
    if (T::all_bytes_set(T::cmpeq32(w, T::zero()))) continue;
    T::store(dst + i, masked_lerp_step<T>(T::load(dst + i), T::load(src + i), w));
  }
  for (; i + 4 <= n; i += 4) {
    const int w = softness == 256 ? MaskWeights[mask[i]] : soft_mask_weight(level, softness, mask[i]);
    if (w > 1) masked_lerp_pixel(dst + i, src + i, w);
  }
}

template <class T>
void fill32(uint8_t* dst, size_t n, uint32_t value) {
  const typename T::V v = T::set1_32(static_cast<int>(value));
  size_t i = 0;
  for (; i + T::kBytes <= n; i += T::kBytes) T::store(dst + i, v);
  for (; i + 4 <= n; i += 4) std::memcpy(dst + i, &value, 4);
}

// Byte-wise primitives with a single vector operation.
#define ZEPRA_VECTOR_BYTEWISE(name, vector_op, formula)                                   \
  template <class T>                                                                      \
  void name(uint8_t* dst, const uint8_t* src, size_t n) {                                 \
    size_t i = 0;                                                                         \
    for (; i + T::kBytes <= n; i += T::kBytes) {                                          \
      const typename T::V d = T::load(dst + i), s = T::load(src + i);                     \
      T::store(dst + i, vector_op);                                                       \
    }                                                                                     \
    for (; i < n; ++i) dst[i] = formula(dst[i], src[i]);                                  \
  }
ZEPRA_VECTOR_BYTEWISE(add_sat_v, T::adds8(d, s), add_sat)
ZEPRA_VECTOR_BYTEWISE(subtract_v, T::subs8(s, d), subtract)
ZEPRA_VECTOR_BYTEWISE(lighten_v, T::max8(d, s), lighten)
ZEPRA_VECTOR_BYTEWISE(darken_v, T::min8(d, s), darken)
// d - (255 - s), floored at 0: d + s - 255 never exceeds 255.
ZEPRA_VECTOR_BYTEWISE(linear_burn_v, T::subs8(d, T::xor_(s, T::set1_32(-1))), linear_burn)
#undef ZEPRA_VECTOR_BYTEWISE

// Byte-wise primitives in 16-bit lanes: Op::apply<T>(d16, s16) gives the 16-bit result, packed with
// unsigned saturation. (Named operations rather than lambdas: a lambda does not take the file's target.)
template <class T, class Op>
inline void widened(uint8_t* dst, const uint8_t* src, size_t n, uint8_t (*formula)(unsigned, unsigned)) {
  using V = typename T::V;
  const V z = T::zero();
  size_t i = 0;
  for (; i + T::kBytes <= n; i += T::kBytes) {
    const V d = T::load(dst + i), s = T::load(src + i);
    T::store(dst + i, T::packus16(Op::template apply<T>(T::unpacklo8(d, z), T::unpacklo8(s, z)),
                                  Op::template apply<T>(T::unpackhi8(d, z), T::unpackhi8(s, z))));
  }
  for (; i < n; ++i) dst[i] = formula(dst[i], src[i]);
}

struct MultiplyOp {
  template <class T>
  static typename T::V apply(typename T::V d, typename T::V s) {
    return T::srli16_8(T::mullo16(d, T::add16(s, T::set1_16(1))));
  }
};
struct ScreenOp {
  template <class T>
  static typename T::V apply(typename T::V d, typename T::V s) {
    return T::sub16(T::add16(d, s), T::srli16_8(T::mullo16(d, T::add16(s, T::set1_16(1)))));
  }
};
struct LinearLightOp {   // d + 2 s - 256 lies in -256..509; the signed-to-unsigned pack clamps it
  template <class T>
  static typename T::V apply(typename T::V d, typename T::V s) {
    return T::sub16(T::add16(d, T::add16(s, s)), T::set1_16(256));
  }
};

inline uint8_t multiply_formula(unsigned d, unsigned s) { return multiply(d, s); }
inline uint8_t screen_formula(unsigned d, unsigned s) { return screen(d, s); }
inline uint8_t linear_light_formula(unsigned d, unsigned s) { return linear_light(static_cast<int>(d), static_cast<int>(s)); }

template <class T>
void multiply_v(uint8_t* dst, const uint8_t* src, size_t n) { widened<T, MultiplyOp>(dst, src, n, multiply_formula); }
template <class T>
void screen_v(uint8_t* dst, const uint8_t* src, size_t n) { widened<T, ScreenOp>(dst, src, n, screen_formula); }
template <class T>
void linear_light_v(uint8_t* dst, const uint8_t* src, size_t n) { widened<T, LinearLightOp>(dst, src, n, linear_light_formula); }

template <class T>
void add_scaled_v(uint8_t* dst, const uint8_t* src, int a, size_t n) {
  using V = typename T::V;
  const V va = T::set1_16(a), z = T::zero();
  size_t i = 0;
  for (; i + T::kBytes <= n; i += T::kBytes) {
    const V s = T::load(src + i);
    const V part = T::packus16(T::srli16_8(T::mullo16(T::unpacklo8(s, z), va)), T::srli16_8(T::mullo16(T::unpackhi8(s, z), va)));
    T::store(dst + i, T::adds8(T::load(dst + i), part));
  }
  for (; i < n; ++i) dst[i] = add_scaled(dst[i], src[i], static_cast<unsigned>(a));
}

// floor(x / 255) for x <= 65535, exactly: (x * 0x8081) >> 23.
template <class T>
inline typename T::V div255(typename T::V x) { return T::srli16_7(T::mulhi_u16(x, T::set1_16(0x8081))); }

template <class T>
inline typename T::V screen_scaled_half(typename T::V d, typename T::V s, typename T::V va, typename T::V vd) {
  const typename T::V big = T::sub16(T::add16(s, d), div255<T>(T::mullo16(s, d)));   // ScreenTable[s][d]
  return mul_add_shift8<T>(d, vd, big, va);
}

template <class T>
void screen_scaled_v(uint8_t* dst, const uint8_t* src, int a, size_t n) {
  using V = typename T::V;
  const V va = T::set1_16(a), vd = T::set1_16(256 - a), z = T::zero();
  size_t i = 0;
  for (; i + T::kBytes <= n; i += T::kBytes) {
    const V d = T::load(dst + i), s = T::load(src + i);
    T::store(dst + i, T::packus16(screen_scaled_half<T>(T::unpacklo8(d, z), T::unpacklo8(s, z), va, vd),
                                  screen_scaled_half<T>(T::unpackhi8(d, z), T::unpackhi8(s, z), va, vd)));
  }
  for (; i < n; ++i) dst[i] = screen_scaled(dst[i], src[i], static_cast<unsigned>(a));
}

// Rounds up twice: the two rows first, then the two columns.
template <class T>
void halve_2x2(uint8_t* dst, const uint8_t* src, int stride, int count) {
  using V = typename T::V;
  const uint8_t* q = src + static_cast<ptrdiff_t>(stride) * 4;
  constexpr int kOut = static_cast<int>(T::kBytes / 4);   // output pixels per step
  int i = 0;
  for (; i + kOut <= count; i += kOut) {
    const size_t k = static_cast<size_t>(i) * 8;
    const V r0 = T::avg8(T::load(src + k), T::load(q + k));
    const V r1 = T::avg8(T::load(src + k + T::kBytes), T::load(q + k + T::kBytes));
    T::store(dst + static_cast<size_t>(i) * 4, T::halve_order(T::avg8(T::even_pixels(r0, r1), T::odd_pixels(r0, r1))));
  }
  for (; i < count; ++i) {
    for (int c = 0; c < 4; ++c) {
      const int k = 8 * i + c;
      dst[4 * i + c] = average_rounded(average_rounded(src[k], q[k]), average_rounded(src[k + 4], q[k + 4]));
    }
  }
}

}  // namespace row_vector
