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

// B(s, d) for 32 channels: four gathers of eight 32-bit words at s * 256 + d (the table carries four
// spare bytes so the last word stays inside it), narrowed back to bytes in order.
inline __m256i lookup32(const uint8_t* table, const uint8_t* d, const uint8_t* s) {
  const int* base = reinterpret_cast<const int*>(table);
  __m256i v[4];
  for (int k = 0; k < 4; ++k) {
    const __m256i sd = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 8 * k)));
    const __m256i dd = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + 8 * k)));
    const __m256i idx = _mm256_or_si256(_mm256_slli_epi32(sd, 8), dd);
    v[k] = _mm256_and_si256(_mm256_i32gather_epi32(base, idx, 1), _mm256_set1_epi32(255));
  }
  const __m256i p = _mm256_packus_epi16(_mm256_packus_epi32(v[0], v[1]), _mm256_packus_epi32(v[2], v[3]));
  return _mm256_permutevar8x32_epi32(p, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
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
  for (; i + 32 <= n; i += 32) store(d + i, lookup32(BlendTables[M].entry, d + i, s + i));
  blend_kernels_portable.opaque[M](d + i, s + i, op, n - i);
}

template <int M>
void with_opacity(uint8_t* d, const uint8_t* s, int op, size_t n) {
  size_t i = 0;
  const __m256i wb = _mm256_set1_epi16(static_cast<short>(op)), wd = _mm256_set1_epi16(static_cast<short>(256 - op));
  for (; i + 32 <= n; i += 32) {
    const __m256i dv = load(d + i), b = lookup32(BlendTables[M].entry, d + i, s + i);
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
    store(d + i, mix_colour(load(d + i), lookup32(BlendTables[M].entry, d + i, s + i), w));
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
    store(d + i, mix_colour(load(d + i), lookup32(BlendTables[M].entry, d + i, s + i), w));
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
    store(d + i, mix_colour(load(d + i), lookup32(BlendTables[M].entry, d + i, s + i), w));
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
