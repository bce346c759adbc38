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

// alphaOver in 16-bit lanes through the identity
//   d (256 - w) + s (w + 1) = (256 d + s) + (s - d) w,
// whose left side lies in 0..65535, so the right side may wrap in 16-bit lanes and still give the exact
// sum. 256 d + s is one byte unpack of (s, d); s - d is one multiply-add of that pair with (1, -1); the
// weight is one byte shuffle per register. Weight 0 on the alpha channel gives (256 d + s) >> 8 = d, so
// the destination's alpha is kept. 13 vector operations per 8 pixels against 23 for a signed-byte
// multiply-add form (d - 128, s - 128 against (255 - w, w)); measured on a 1280 x 720 surface with
// random alpha, that form 3.37 Gpixel/s, this kernel 4.57 with the same per-block tests.
struct OverConstants {
  __m256i lo_weight, hi_weight, plus_minus;
  OverConstants() {
    // Byte 3 of each pixel (its weight) into the 16-bit lanes of its colour channels; -128 gives 0.
    lo_weight = _mm256_setr_epi8(3, -128, 3, -128, 3, -128, -128, -128, 7, -128, 7, -128, 7, -128, -128, -128,
                                 3, -128, 3, -128, 3, -128, -128, -128, 7, -128, 7, -128, 7, -128, -128, -128);
    hi_weight = _mm256_setr_epi8(11, -128, 11, -128, 11, -128, -128, -128, 15, -128, 15, -128, 15, -128, -128, -128,
                                 11, -128, 11, -128, 11, -128, -128, -128, 15, -128, 15, -128, 15, -128, -128, -128);
    plus_minus = _mm256_set1_epi16(static_cast<short>(0xFF01));   // bytes (1, -1)
  }
};

// w: per pixel weight in byte 3 of each pixel.
inline __m256i over_bytes(__m256i d, __m256i s, __m256i w, const OverConstants& k) {
  const __m256i plo = _mm256_unpacklo_epi8(s, d), phi = _mm256_unpackhi_epi8(s, d);   // 256 d + s
  const __m256i wlo = _mm256_shuffle_epi8(w, k.lo_weight), whi = _mm256_shuffle_epi8(w, k.hi_weight);
  const __m256i lo = _mm256_add_epi16(plo, _mm256_mullo_epi16(_mm256_maddubs_epi16(plo, k.plus_minus), wlo));
  const __m256i hi = _mm256_add_epi16(phi, _mm256_mullo_epi16(_mm256_maddubs_epi16(phi, k.plus_minus), whi));
  return _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8));
}

// One block of 8 pixels with its runs of whole opacity: transparent leaves d, opaque copies s.
inline void over_block(uint8_t* dst, __m256i s, const OverConstants& k, __m256i alpha) {
  if (_mm256_testz_si256(s, alpha)) return;
  const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
  const __m256i r = _mm256_testc_si256(s, alpha) ? _mm256_blendv_epi8(s, d, alpha) : over_bytes(d, s, s, k);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), r);
}

// Two blocks per step, and one cheap test per 16 pixels for runs of whole opacity: the top bits of the
// 16 alpha bytes (two byte-sign masks). Unless they are all clear or all set, the blocks are mixed and
// go straight to the blend; otherwise each block is classified exactly (transparent: skipped, opaque:
// copied). Measured on a 1280 x 720 surface with random alpha: two vector tests per 8 pixels 4.57
// Gpixel/s, one vector test per 16 pixels 4.6 (the compiler reloads its constant every step), this
// form 4.8 to 5.2 (5.5 to 5.9 on one row in cache), no tests at all 5.65.
void alpha_over_avx2(uint8_t* dst, const uint8_t* src, size_t n) {
  const OverConstants k;
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32));
    // The top bits of the 16 alpha bytes; mixed unless all clear or all set.
    const unsigned top = (static_cast<unsigned>(_mm256_movemask_epi8(s0)) & 0x88888888u) >> 3 |
                         (static_cast<unsigned>(_mm256_movemask_epi8(s1)) & 0x88888888u);
    if (top - 1u < 0x99999998u) {
      const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
      const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i + 32));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), over_bytes(d0, s0, s0, k));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 32), over_bytes(d1, s1, s1, k));
    } else {
      over_block(dst + i, s0, k, alpha);
      over_block(dst + i + 32, s1, k, alpha);
    }
  }
  if (i + 32 <= n) {
    over_block(dst + i, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), k, alpha);
    i += 32;
  }
  for (; i + 4 <= n; i += 4) row_formula::alpha_over_pixel(dst + i, src + i, src[i + 3]);
}

// w = (a sa) >> 8 lands in byte 3 of each pixel as the high byte of one unsigned 16-bit product,
// (256 sa) (256 a) >> 16 = a sa; byte 2 then holds its low byte, which over_bytes never reads. a = 256
// gives w = sa, which is alphaOver itself (256 a would not fit the lane). Blocks whose 16 weights are
// all 0 are left as they are. Measured on a 1280 x 720 surface (opacity 192): 3.01 Gpixel/s with the
// signed-byte kernel and four shifts and a multiply for the weight, 3.9 with the new kernel, this form 4.8.
void alpha_over_scaled_avx2(uint8_t* dst, const uint8_t* src, int a, size_t n) {
  if (a >= 256) {
    alpha_over_avx2(dst, src, n);
    return;
  }
  const OverConstants k;
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i va = _mm256_set1_epi16(static_cast<short>(a << 8));
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32));
    const __m256i w0 = _mm256_mulhi_epu16(_mm256_and_si256(s0, alpha), va);
    const __m256i w1 = _mm256_mulhi_epu16(_mm256_and_si256(s1, alpha), va);
    if (_mm256_testz_si256(_mm256_or_si256(w0, w1), alpha)) continue;
    const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), over_bytes(d0, s0, w0, k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 32), over_bytes(d1, s1, w1, k));
  }
  if (i + 32 <= n) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    const __m256i w = _mm256_mulhi_epu16(_mm256_and_si256(s, alpha), va);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), over_bytes(d, s, w, k));
    i += 32;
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
