// The table-driven blend routines with AVX2: the blend table is read with vector gathers, eight
// channels per gather, and the weighting is done in 16-bit lanes. Same results as the portable set
// (blend_routines.cpp), which also handles the ends of runs and the masked-alpha routines.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <utility>

#include "graphics/blend_routines.h"
#include "graphics/pixel_tables.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

// B(s, d) for 32 channels from the table: the indices s * 256 + d are formed in vector lanes, then the
// entries are read one by one. Measured here, 32 plain loads beat four vector gathers of eight by half.
inline __m256i lookup32(const uint8_t* table, __m256i d, __m256i s) {
  const __m256i z = _mm256_setzero_si256();
  alignas(32) uint16_t idx[32];
  alignas(32) uint8_t out[32];
  _mm256_store_si256(reinterpret_cast<__m256i*>(idx), _mm256_or_si256(_mm256_unpacklo_epi8(d, z), _mm256_unpacklo_epi8(z, s)));
  _mm256_store_si256(reinterpret_cast<__m256i*>(idx + 16), _mm256_or_si256(_mm256_unpackhi_epi8(d, z), _mm256_unpackhi_epi8(z, s)));
  // idx holds the channels in the lane order of the unpacks: 0-7, 16-23 | 8-15, 24-31.
  static constexpr uint8_t kChannel[32] = {0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23,
                                           8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31};
  for (int k = 0; k < 32; ++k) out[kChannel[k]] = table[idx[k]];
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(out));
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
  if constexpr (M == kBlendAdd) return _mm256_adds_epu8(s, d);
  else if constexpr (M == kBlendSubtract) return _mm256_subs_epu8(s, d);
  else if constexpr (M == kBlendLighten) return _mm256_max_epu8(s, d);
  else if constexpr (M == kBlendDarken) return _mm256_min_epu8(s, d);
  else if constexpr (M == kBlendDifference) return _mm256_or_si256(_mm256_subs_epu8(s, d), _mm256_subs_epu8(d, s));
  else if constexpr (M == kBlendLinearBurn) return _mm256_subs_epu8(d, _mm256_xor_si256(s, _mm256_set1_epi32(-1)));
  else if constexpr (M == kBlendMultiply || M == kBlendScreen || M == kBlendExclusion || M == kBlendLinearLight ||
                     M == kBlendPinLight || M == kBlendOverlay || M == kBlendHardLight) {
    const __m256i z = _mm256_setzero_si256();
    return _mm256_packus_epi16(formula16<M>(_mm256_unpacklo_epi8(d, z), _mm256_unpacklo_epi8(s, z)),
                               formula16<M>(_mm256_unpackhi_epi8(d, z), _mm256_unpackhi_epi8(s, z)));
  } else {
    return lookup32(BlendTables[M].entry, d, s);   // divide, dodge, burn, soft and vivid light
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
      const __m256i z = _mm256_setzero_si256();
      auto scale = [&](__m256i x) {
        return _mm256_packus_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(x, z), wb), 8),
                                   _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(x, z), wb), 8));
      };
      store(d + i, _mm256_sub_epi8(_mm256_add_epi8(dv, scale(up)), scale(down)));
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

template <size_t... M>
constexpr BlendKernels make_kernels(std::index_sequence<M...>) {
  return BlendKernels{{opaque<M>...}, {with_opacity<M>...}, {alpha<M>...}, {alpha_with_opacity<M>...},
                      {masked<M>...}, {blend_kernels_portable.masked_alpha[M]...}};
}

}  // namespace

const BlendKernels blend_kernels_avx2 = make_kernels(std::make_index_sequence<kBlendModeCount>{});

#pragma GCC pop_options

#endif
