// Level 3 of the row primitives: 256-bit vector routines (AVX2), with the results of level 2.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstring>

#include "graphics/row_ops_formulas.h"
#include "graphics/row_ops_levels.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

struct Avx2 {
  using V = __m256i;
  static constexpr size_t kBytes = 32;
  static V load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  static void store(void* p, V v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
  static V zero() { return _mm256_setzero_si256(); }
  static V set1_16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
  static V set1_32(int v) { return _mm256_set1_epi32(v); }
  static V unpacklo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
  static V unpackhi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
  static V unpacklo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
  static V unpackhi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
  static V packus16(V a, V b) { return _mm256_packus_epi16(a, b); }
  static V add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static V sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
  static V mullo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
  static V mulhi_u16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
  static V srli16_8(V a) { return _mm256_srli_epi16(a, 8); }
  static V srli16_7(V a) { return _mm256_srli_epi16(a, 7); }
  static V srli16_1(V a) { return _mm256_srli_epi16(a, 1); }
  static V srli32_24(V a) { return _mm256_srli_epi32(a, 24); }
  static V srli32_8(V a) { return _mm256_srli_epi32(a, 8); }
  static V slli32_16(V a) { return _mm256_slli_epi32(a, 16); }
  static V avg8(V a, V b) { return _mm256_avg_epu8(a, b); }
  static V adds8(V a, V b) { return _mm256_adds_epu8(a, b); }
  static V subs8(V a, V b) { return _mm256_subs_epu8(a, b); }
  static V max8(V a, V b) { return _mm256_max_epu8(a, b); }
  static V min8(V a, V b) { return _mm256_min_epu8(a, b); }
  static V min16(V a, V b) { return _mm256_min_epi16(a, b); }
  static V cmpgt16(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
  static V cmpgt32(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
  static V cmpeq32(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
  static V and_(V a, V b) { return _mm256_and_si256(a, b); }
  static V or_(V a, V b) { return _mm256_or_si256(a, b); }
  static V xor_(V a, V b) { return _mm256_xor_si256(a, b); }
  static V andnot(V a, V b) { return _mm256_andnot_si256(a, b); }
  static bool all_bytes_set(V a) { return _mm256_movemask_epi8(a) == -1; }
  static V gather_mask_weights(V m) { return _mm256_i32gather_epi32(MaskWeights, m, 4); }
  // Within each 128-bit half, as the 128-bit level does; halve_order puts the halves back in order.
  static V even_pixels(V a, V b) {
    return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
  }
  static V odd_pixels(V a, V b) {
    return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
  }
  static V halve_order(V a) { return _mm256_permute4x64_epi64(a, _MM_SHUFFLE(3, 1, 2, 0)); }
};

}  // namespace

#include "graphics/row_ops_vector.h"

namespace {

// alphaOver with byte multiply-adds: with d' = d - 128 and s' = s - 128 (signed bytes),
//   d (256 - sa) + s (sa + 1) = [(255 - sa) d' + sa s'] + [d' + s'] + 32896,
// where the first bracket stays within +-32640 (no saturation) and the whole within 0..65535.
// Weight 0 on the alpha channel keeps the destination's alpha: (256 d + s) >> 8 = d.
// 23 operations per 8 pixels against 33 for the 16-bit form; the same bytes.
struct OverConstants {
  __m256i bias, lo_pattern, hi_pattern, flip, ones, offset;
  OverConstants() {
    bias = _mm256_set1_epi8(static_cast<char>(0x80));
    // The alpha channel gets weight 0, that is the pair (255, 0), which gives back d exactly.
    lo_pattern = _mm256_setr_epi8(3, 3, 3, 3, 3, 3, -128, -128, 7, 7, 7, 7, 7, 7, -128, -128,
                                  3, 3, 3, 3, 3, 3, -128, -128, 7, 7, 7, 7, 7, 7, -128, -128);
    hi_pattern = _mm256_setr_epi8(11, 11, 11, 11, 11, 11, -128, -128, 15, 15, 15, 15, 15, 15, -128, -128,
                                  11, 11, 11, 11, 11, 11, -128, -128, 15, 15, 15, 15, 15, 15, -128, -128);
    flip = _mm256_set1_epi16(0x00FF);
    ones = _mm256_set1_epi8(1);
    offset = _mm256_set1_epi16(32896 - 65536);
  }
};

// w: per pixel weight in byte 3 of each pixel, spread as (255 - w, w) pairs over the colour channels.
inline __m256i over_bytes(__m256i d, __m256i s, __m256i w, const OverConstants& k) {
  const __m256i dx = _mm256_xor_si256(d, k.bias), sx = _mm256_xor_si256(s, k.bias);
  const __m256i wlo = _mm256_xor_si256(_mm256_shuffle_epi8(w, k.lo_pattern), k.flip);
  const __m256i whi = _mm256_xor_si256(_mm256_shuffle_epi8(w, k.hi_pattern), k.flip);
  const __m256i plo = _mm256_unpacklo_epi8(dx, sx), phi = _mm256_unpackhi_epi8(dx, sx);
  const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(wlo, plo),
                                                                         _mm256_maddubs_epi16(k.ones, plo)), k.offset), 8);
  const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(whi, phi),
                                                                         _mm256_maddubs_epi16(k.ones, phi)), k.offset), 8);
  return _mm256_packus_epi16(lo, hi);
}

inline __m256i over_block(__m256i d, __m256i s, const OverConstants& k, __m256i alpha) {
  if (_mm256_testc_si256(s, alpha)) return _mm256_blendv_epi8(s, d, alpha);   // opaque: s
  return over_bytes(d, s, s, k);
}

void alpha_over_avx2(uint8_t* dst, const uint8_t* src, size_t n) {
  const OverConstants k;
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    if (_mm256_testz_si256(s, alpha)) continue;
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), over_block(d, s, k, alpha));
  }
  for (; i + 4 <= n; i += 4) row_formula::alpha_over_pixel(dst + i, src + i, src[i + 3]);
}

void alpha_over_scaled_avx2(uint8_t* dst, const uint8_t* src, int a, size_t n) {
  const OverConstants k;
  const __m256i va = _mm256_set1_epi32(a);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    // (a sa) >> 8 into byte 3 of each pixel, where over_bytes takes its weight.
    const __m256i w = _mm256_slli_epi32(_mm256_srli_epi32(_mm256_mullo_epi16(_mm256_srli_epi32(s, 24), va), 8), 24);
    if (_mm256_testz_si256(w, w)) continue;
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), over_bytes(d, s, w, k));
  }
  for (; i + 4 <= n; i += 4) row_formula::alpha_over_pixel(dst + i, src + i, static_cast<unsigned>(a * src[i + 3]) >> 8);
}

void zero_v(uint8_t* dst, size_t n) { std::memset(dst, 0, n); }
void fill8_v(uint8_t* dst, size_t n, uint32_t value) { std::memset(dst, static_cast<int>(value & 255), n); }
void copy_v(uint8_t* dst, const uint8_t* src, size_t n) { std::memmove(dst, src, n); }

}  // namespace

const RowOps row_ops_level3 = {
    zero_v,
    fill8_v,
    row_vector::fill32<Avx2>,
    copy_v,
    row_vector::lerp<Avx2>,
    alpha_over_avx2,
    alpha_over_scaled_avx2,
    row_vector::masked_lerp<Avx2>,
    row_vector::cross_fade<Avx2>,
    row_vector::add_sat_v<Avx2>,
    row_vector::add_scaled_v<Avx2>,
    row_vector::subtract_v<Avx2>,
    row_vector::multiply_v<Avx2>,
    row_vector::screen_v<Avx2>,
    row_vector::screen_scaled_v<Avx2>,
    row_vector::lighten_v<Avx2>,
    row_vector::darken_v<Avx2>,
    row_vector::linear_burn_v<Avx2>,
    row_vector::linear_light_v<Avx2>,
    row_vector::halve_2x2<Avx2>,
    row_alpha_composite,
    row_alpha_composite_scaled,
    row_alpha_composite_dimmed,
    row_alpha_composite_dimmed_scaled,
};

#pragma GCC pop_options

#endif
