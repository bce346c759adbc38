// The blend routines of every mode with AVX2, 32 channels per step. B(s, d) is computed from the mode's
// formula in vector lanes rather than read from the table: closed forms in 16-bit lanes for most modes,
// single-precision quotients for the dividing modes (exact for these operand sizes; vivid light through
// a refined reciprocal), and for soft light closed forms plus a 33-entry shuffle lookup. Measured here
// the table needs four gathers per 8 pixels and ran at about 400 Mpixel/s; the formulas run at 0.5 to
// 8 Gpixel/s. Same results as the portable set (blend_routines.cpp), which also handles the ends of
// runs; the blend tests compare every pair.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <utility>

#include "graphics/blend_routines.h"
#include "graphics/pixel_tables.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

inline __m256i times255(__m256i x) { return _mm256_sub_epi32(_mm256_slli_epi32(x, 8), x); }   // no 32-bit multiply
inline __m256i quotient(__m256i num, __m256i den) {
  return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(num), _mm256_cvtepi32_ps(den)));
}

template <int M>
inline __m256i divide_family8(__m256i d, __m256i s) {
  const __m256i zero = _mm256_setzero_si256(), c255 = _mm256_set1_epi32(255);
  if constexpr (M == kBlendDivide) {
    const __m256i dz = _mm256_cmpeq_epi32(d, zero);
    const __m256i q = _mm256_min_epi32(quotient(times255(s), _mm256_or_si256(d, _mm256_and_si256(dz, _mm256_set1_epi32(1)))), c255);
    const __m256i at_zero = _mm256_andnot_si256(_mm256_cmpeq_epi32(s, zero), c255);   // d = 0: 0 or 255
    return _mm256_blendv_epi8(q, at_zero, dz);
  } else if constexpr (M == kBlendColourDodge) {
    return _mm256_min_epi32(quotient(_mm256_slli_epi32(d, 8), _mm256_sub_epi32(_mm256_set1_epi32(256), s)), c255);
  } else {
    static_assert(M == kBlendColourBurn);
    const __m256i q = quotient(_mm256_slli_epi32(_mm256_sub_epi32(c255, d), 8), _mm256_add_epi32(s, _mm256_set1_epi32(1)));
    return _mm256_max_epi32(_mm256_sub_epi32(c255, q), zero);
  }
}

template <int M>
inline __m256i divide_family32(const uint8_t* dp, const uint8_t* sp) {
  __m256i v[4];
  for (int k = 0; k < 4; ++k) {
    v[k] = divide_family8<M>(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dp + 8 * k))),
                             _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sp + 8 * k))));
  }
  const __m256i p = _mm256_packus_epi16(_mm256_packus_epi32(v[0], v[1]), _mm256_packus_epi32(v[2], v[3]));
  return _mm256_permutevar8x32_epi32(p, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Vivid light as one quotient for both halves of the source range. With k = min(s, 255 - s) and
// x = max(0, d - max(0, 255 - 2 s)) (two saturating byte subtractions), B = min(255, floor(127.5 x / k)):
// below 128 the numerator 255 (d + 2 s - 255) is that of 255 x, and trunc of a negative quotient is
// clamped to 0 anyway; from 128 up x = d and 2 k = 510 - 2 s. s = 0 gives x = 0; s = 255 is set to 255
// afterwards. The quotient is x (127.5 r) with r a reciprocal of k refined by one Newton step: the
// processor's estimate is within 1.5 * 2^-12, so r is within about 3e-7 and a result below 256 is off
// by under 1e-4, while a true quotient is an integer or at least 1/254 below one (its denominator is at
// most 254); adding 2^-10 before truncating therefore gives the exact floor on every processor, and
// anything from 256 up saturates in the pack. Measured on a 1280 x 720 surface (opaque / alpha
// variants): the single-precision division of the selected numerator and denominator in 32-bit lanes
// 507 / 417 Mpixel/s, this form 1075 / 749 (885 / 640 when the compiler kept the four channels as a
// loop with variable shifts, hence channel32 per channel).
// Channel C of eight pixels in 32-bit lanes (written per channel so that the shifts stay immediate).
template <int C>
inline __m256i channel32(__m256i v) {
  if constexpr (C == 3) return _mm256_srli_epi32(v, 24);
  else return _mm256_and_si256(_mm256_srli_epi32(v, 8 * C), _mm256_set1_epi32(255));
}

template <int C>
inline __m256i vivid_quotient(__m256i k, __m256i x) {
  const __m256 kf = _mm256_cvtepi32_ps(channel32<C>(k));
  const __m256 r = _mm256_rcp_ps(kf);
  const __m256 r127 = _mm256_mul_ps(_mm256_mul_ps(r, _mm256_set1_ps(127.5f)), _mm256_sub_ps(_mm256_set1_ps(2.0f), _mm256_mul_ps(kf, r)));
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(channel32<C>(x)), r127), _mm256_set1_ps(1.0f / 1024)));
}

inline __m256i vivid_light32(__m256i d, __m256i s) {
  const __m256i ones = _mm256_set1_epi32(-1);
  const __m256i ns = _mm256_xor_si256(s, ones);
  const __m256i k = _mm256_max_epu8(_mm256_min_epu8(s, ns), _mm256_set1_epi8(1));   // s = 0, 255: any k
  const __m256i x = _mm256_subs_epu8(d, _mm256_subs_epu8(ns, s));
  // Saturating packs give channel-major bytes within each 128-bit half; one shuffle puts the channels of
  // each pixel back together.
  const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(vivid_quotient<0>(k, x), vivid_quotient<1>(k, x)),
                                             _mm256_packus_epi32(vivid_quotient<2>(k, x), vivid_quotient<3>(k, x)));
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                         0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  return _mm256_or_si256(_mm256_shuffle_epi8(packed, order), _mm256_cmpeq_epi8(s, ones));
}

// floor(x / 255) for x <= 65535 in 16-bit lanes.
inline __m256i div255(__m256i x) { return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(0x8081))), 7); }

// B(s, d) of mode M in 16-bit lanes (d, s in 0..255), for the modes whose formula is cheaper than the
// table; the results equal the table's (the blend tests compare them for every pair).
template <int M>
inline __m256i formula16(__m256i d, __m256i s) {
  const __m256i c128 = _mm256_set1_epi16(128), c255 = _mm256_set1_epi16(255);
  if constexpr (M == kBlendMultiply) {
    return div255(_mm256_mullo_epi16(s, d));
  } else if constexpr (M == kBlendScreen) {
    return _mm256_sub_epi16(_mm256_add_epi16(s, d), div255(_mm256_mullo_epi16(s, d)));
  } else if constexpr (M == kBlendExclusion) {
    const __m256i q = div255(_mm256_mullo_epi16(s, d));
    return _mm256_sub_epi16(_mm256_add_epi16(s, d), _mm256_add_epi16(q, q));
  } else if constexpr (M == kBlendLinearLight) {
    return _mm256_sub_epi16(_mm256_add_epi16(d, _mm256_add_epi16(s, s)), _mm256_set1_epi16(256));   // clamped by the pack
  } else if constexpr (M == kBlendPinLight) {
    const __m256i twice = _mm256_add_epi16(s, s);
    const __m256i low = _mm256_min_epi16(d, twice), high = _mm256_max_epi16(d, _mm256_sub_epi16(twice, c255));
    return _mm256_blendv_epi8(high, low, _mm256_cmpgt_epi16(c128, s));
  } else if constexpr (M == kBlendSoftLight) {
    // Closed forms of the curve (the square-root terms only decide the rounding): below 128
    // B = d + ((s - 128) >> 1); at or above 128 with d > 32, B = d + max((s - 129) >> 2, 0); with d <= 32
    // B = d + floor((s - 128) 2q / 65536) with 2q from soft_light_dark_q2. The pack clamps to 0..255.
    const __m256i m = _mm256_sub_epi16(s, c128);
    const __m256i low = _mm256_add_epi16(d, _mm256_srai_epi16(m, 1));
    const __m256i high = _mm256_add_epi16(d, _mm256_max_epi16(_mm256_srai_epi16(_mm256_sub_epi16(m, _mm256_set1_epi16(1)), 2),
                                                              _mm256_setzero_si256()));
    __m256i r = _mm256_blendv_epi8(high, low, _mm256_cmpgt_epi16(c128, s));
    const __m256i dark = _mm256_and_si256(_mm256_cmpgt_epi16(_mm256_set1_epi16(33), d), _mm256_cmpgt_epi16(s, _mm256_set1_epi16(127)));
    if (!_mm256_testz_si256(dark, dark)) {
      // 2q(d) by byte shuffles: each 16-byte table holds eight 16-bit entries; d >> 3 picks the table.
      const __m256i e = _mm256_slli_epi16(_mm256_and_si256(d, _mm256_set1_epi16(7)), 1);
      const __m256i idx = _mm256_add_epi16(_mm256_or_si256(e, _mm256_slli_epi16(e, 8)), _mm256_set1_epi16(0x0100));
      const __m256i group = _mm256_srli_epi16(d, 3);
      __m256i q2 = _mm256_setzero_si256();
      for (int g = 0; g <= 4; ++g) {
        const __m256i table = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(soft_light_dark_q2 + 8 * g)));
        q2 = _mm256_blendv_epi8(q2, _mm256_shuffle_epi8(table, idx), _mm256_cmpeq_epi16(group, _mm256_set1_epi16(static_cast<short>(g))));
      }
      r = _mm256_blendv_epi8(r, _mm256_add_epi16(d, _mm256_mulhi_epu16(m, q2)), dark);
    }
    return r;
  } else {
    // Overlay (by d) and hard light (the same with s and d exchanged): below 128 floor(2 a b / 255),
    // at 128 the other value, above 2 a - 257 + floor(b (512 - 2 a) / 255).
    const __m256i a = M == kBlendOverlay ? d : s, b = M == kBlendOverlay ? s : d;
    const __m256i below = div255(_mm256_mullo_epi16(b, _mm256_add_epi16(a, a)));   // 2ab <= 64770 when a < 128
    const __m256i above = _mm256_add_epi16(_mm256_sub_epi16(_mm256_add_epi16(a, a), _mm256_set1_epi16(257)),
                                           div255(_mm256_mullo_epi16(b, _mm256_sub_epi16(_mm256_set1_epi16(512), _mm256_add_epi16(a, a)))));
    __m256i r = _mm256_blendv_epi8(above, below, _mm256_cmpgt_epi16(c128, a));
    return _mm256_blendv_epi8(r, b, _mm256_cmpeq_epi16(a, c128));
  }
}

// B(s, d) of mode M for 32 channels.
template <int M>
inline __m256i blend32(const uint8_t* dp, const uint8_t* sp, __m256i d, __m256i s) {
  if constexpr (M == kBlendNormal) return s;
  else if constexpr (M == kBlendAdd) return _mm256_adds_epu8(s, d);
  else if constexpr (M == kBlendSubtract) return _mm256_subs_epu8(s, d);
  else if constexpr (M == kBlendLighten) return _mm256_max_epu8(s, d);
  else if constexpr (M == kBlendDarken) return _mm256_min_epu8(s, d);
  else if constexpr (M == kBlendDifference) return _mm256_or_si256(_mm256_subs_epu8(s, d), _mm256_subs_epu8(d, s));
  else if constexpr (M == kBlendLinearBurn) return _mm256_subs_epu8(d, _mm256_xor_si256(s, _mm256_set1_epi32(-1)));
  else if constexpr (M == kBlendMultiply || M == kBlendScreen || M == kBlendExclusion || M == kBlendLinearLight ||
                     M == kBlendPinLight || M == kBlendOverlay || M == kBlendHardLight || M == kBlendSoftLight) {
    const __m256i z = _mm256_setzero_si256();
    return _mm256_packus_epi16(formula16<M>(_mm256_unpacklo_epi8(d, z), _mm256_unpacklo_epi8(s, z)),
                               formula16<M>(_mm256_unpackhi_epi8(d, z), _mm256_unpackhi_epi8(s, z)));
  } else if constexpr (M == kBlendVividLight) {
    return vivid_light32(d, s);
  } else {
    static_assert(M == kBlendDivide || M == kBlendColourDodge || M == kBlendColourBurn);
    return divide_family32<M>(dp, sp);
  }
}

inline __m256i load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// (d (256 - w) + b w) >> 8 with one weight for every channel.
inline __m256i mix_all(__m256i d, __m256i b, __m256i wd, __m256i wb) {
  const __m256i z = _mm256_setzero_si256();
  const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, z), wd),
                                                        _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, z), wb)), 8);
  const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, z), wd),
                                                        _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, z), wb)), 8);
  return _mm256_packus_epi16(lo, hi);
}

// Colour bytes of (d (256 - w) + b w) >> 8 with per-pixel weights w (0..256, 32-bit lanes); alpha kept.
inline __m256i mix_colour(__m256i d, __m256i b, __m256i w32) {
  const __m256i both = _mm256_or_si256(w32, _mm256_slli_epi32(w32, 16));
  const __m256i wlo = _mm256_unpacklo_epi32(both, both), whi = _mm256_unpackhi_epi32(both, both);
  const __m256i c256 = _mm256_set1_epi16(256), z = _mm256_setzero_si256();
  const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, z), _mm256_sub_epi16(c256, wlo)),
                                                        _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, z), wlo)), 8);
  const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, z), _mm256_sub_epi16(c256, whi)),
                                                        _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, z), whi)), 8);
  const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
  return _mm256_or_si256(_mm256_and_si256(_mm256_packus_epi16(lo, hi), colour), _mm256_andnot_si256(colour, d));
}

// (x op) >> 8 per byte.
inline __m256i scale_bytes(__m256i x, __m256i op) {
  const __m256i z = _mm256_setzero_si256();
  return _mm256_packus_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(x, z), op), 8),
                             _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(x, z), op), 8));
}

template <int M>
void opaque(uint8_t* d, const uint8_t* s, int op, size_t n) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) store(d + i, blend32<M>(d + i, s + i, load(d + i), load(s + i)));
  blend_kernels_portable.opaque[M](d + i, s + i, op, n - i);
}

template <int M>
void with_opacity(uint8_t* d, const uint8_t* s, int op, size_t n) {
  size_t i = 0;
  const __m256i wb = _mm256_set1_epi16(static_cast<short>(op)), wd = _mm256_set1_epi16(static_cast<short>(256 - op));
  for (; i + 32 <= n; i += 32) {
    const __m256i dv = load(d + i), b = blend32<M>(d + i, s + i, dv, load(s + i));
    if constexpr (M == kBlendDifference) {
      // Toward zero: d + ((b - d) op >> 8) above d, d - ((d - b) op >> 8) below.
      const __m256i up = _mm256_subs_epu8(b, dv), down = _mm256_subs_epu8(dv, b);
      store(d + i, _mm256_sub_epi8(_mm256_add_epi8(dv, scale_bytes(up, wb)), scale_bytes(down, wb)));
    } else {
      store(d + i, mix_all(dv, b, wd, wb));
    }
  }
  blend_kernels_portable.with_opacity[M](d + i, s + i, op, n - i);
}

template <int M>
void alpha(uint8_t* d, const uint8_t* s, int op, size_t n) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i sv = load(s + i);
    const __m256i w = _mm256_add_epi32(_mm256_srli_epi32(sv, 24), _mm256_set1_epi32(1));
    const __m256i dv = load(d + i);
    store(d + i, mix_colour(dv, blend32<M>(d + i, s + i, dv, sv), w));
  }
  blend_kernels_portable.alpha[M](d + i, s + i, op, n - i);
}

template <int M>
void alpha_with_opacity(uint8_t* d, const uint8_t* s, int op, size_t n) {
  size_t i = 0;
  const __m256i vop = _mm256_set1_epi32(op);
  for (; i + 32 <= n; i += 32) {
    const __m256i sv = load(s + i);
    const __m256i sa = _mm256_srli_epi32(sv, 24);
    const __m256i w = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_add_epi32(sa, _mm256_set1_epi32(1)), vop), 8);
    const __m256i dv = load(d + i);
    store(d + i, mix_colour(dv, blend32<M>(d + i, s + i, dv, sv), w));
  }
  blend_kernels_portable.alpha_with_opacity[M](d + i, s + i, op, n - i);
}

template <int M>
void masked(uint8_t* d, const uint8_t* s, const uint8_t* mask, int level, int softness, size_t n) {
  size_t i = 0;
  const __m256i one = _mm256_set1_epi32(1);
  for (; i + 32 <= n; i += 32) {
    const __m256i m = _mm256_and_si256(load(mask + i), _mm256_set1_epi32(255));
    __m256i w = _mm256_i32gather_epi32(MaskWeights, m, 4);
    w = _mm256_and_si256(w, _mm256_cmpgt_epi32(w, one));   // 1 or less: unchanged
    if (_mm256_testz_si256(w, w)) continue;
    const __m256i dv = load(d + i);
    store(d + i, mix_colour(dv, blend32<M>(d + i, s + i, dv, load(s + i)), w));
  }
  blend_kernels_portable.masked[M](d + i, s + i, mask + i, level, softness, n - i);
}

// Masked with source alpha: d + floor((B - d) w2 / 65536) with w2 = w (sa + 1) (mode 0: w sa) up to
// 65536, which needs 32-bit lanes: two pixels (eight channels) per step, the alpha channel weighted 0.
template <int M>
void masked_alpha(uint8_t* d, const uint8_t* s, const uint8_t* mask, int level, int softness, size_t n) {
  size_t i = 0;
  const __m256i one = _mm256_set1_epi32(1), colour = _mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0);
  for (; i + 32 <= n; i += 32) {
    const __m256i m = _mm256_and_si256(load(mask + i), _mm256_set1_epi32(255));
    __m256i w = _mm256_i32gather_epi32(MaskWeights, m, 4);
    w = _mm256_and_si256(w, _mm256_cmpgt_epi32(w, one));
    if (_mm256_testz_si256(w, w)) continue;
    const __m256i sv = load(s + i), dv = load(d + i);
    const __m256i sa = _mm256_srli_epi32(sv, 24);
    const __m256i w2 = _mm256_mullo_epi32(w, M == kBlendNormal ? sa : _mm256_add_epi32(sa, one));
    alignas(32) uint8_t b[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(b), blend32<M>(d + i, s + i, dv, sv));
    __m256i v[4];
    for (int k = 0; k < 4; ++k) {
      const __m256i d32 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i + 8 * k)));
      const __m256i b32 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + 8 * k)));
      const __m256i pair = _mm256_setr_epi32(2 * k, 2 * k, 2 * k, 2 * k, 2 * k + 1, 2 * k + 1, 2 * k + 1, 2 * k + 1);
      const __m256i wk = _mm256_and_si256(_mm256_permutevar8x32_epi32(w2, pair), colour);
      v[k] = _mm256_add_epi32(d32, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(b32, d32), wk), 16));
    }
    const __m256i p = _mm256_packus_epi16(_mm256_packus_epi32(v[0], v[1]), _mm256_packus_epi32(v[2], v[3]));
    store(d + i, _mm256_permutevar8x32_epi32(p, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
  }
  blend_kernels_portable.masked_alpha[M](d + i, s + i, mask + i, level, softness, n - i);
}

template <size_t... M>
constexpr BlendKernels make_kernels(std::index_sequence<M...>) {
  return BlendKernels{{opaque<M>...}, {with_opacity<M>...}, {alpha<M>...}, {alpha_with_opacity<M>...},
                      {masked<M>...}, {masked_alpha<M>...}};
}

}  // namespace

// Constant-initialised (routine addresses only), so nothing here runs before the processor is checked.
constinit const BlendKernels blend_kernels_avx2 = make_kernels(std::make_index_sequence<kBlendModeCount>{});

#pragma GCC pop_options

#endif
