// Level 2 of the row primitives: 128-bit vector routines (SSE2, part of every x86-64 processor).
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstring>

#include "graphics/row_ops_formulas.h"
#include "graphics/row_ops_levels.h"

#pragma GCC push_options
#pragma GCC target("sse2")

namespace {

// Supplies the 128-bit lane operations over which the templates of row_ops_vector.h are
// instantiated, and collects the results in the table row_ops_level2. The struct and that header
// both come after the target selection, so the instantiated loops are built for SSE2. Clearing,
// byte filling and copying go to the C library instead, and the alpha composite entries point at
// the routines shared between levels. Nothing here holds state; each routine works only on the
// rows passed to it.
struct Sse2 {
  using V = __m128i;
  // Step of the vector loops, four pixels; a remainder shorter than this goes to the per-pixel
  // loops.
  static constexpr size_t kBytes = 16;
  // The unaligned form, because a row may start at any pixel address.
  static V load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  static void store(void* p, V v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
  static V zero() { return _mm_setzero_si128(); }
  // The cast keeps the low 16 bits, so 0x8081 turns negative here but is read back as unsigned by
  // mulhi_u16.
  static V set1_16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
  static V set1_32(int v) { return _mm_set1_epi32(v); }
  static V unpacklo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
  static V unpackhi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
  static V unpacklo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
  static V unpackhi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
  // Reads its input as signed: linear light with d = 10, s = 20 gives 10 + 40 - 256 = -206, stored
  // as 0.
  static V packus16(V a, V b) { return _mm_packus_epi16(a, b); }
  static V add16(V a, V b) { return _mm_add_epi16(a, b); }
  static V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  static V mullo16(V a, V b) { return _mm_mullo_epi16(a, b); }
  static V mulhi_u16(V a, V b) { return _mm_mulhi_epu16(a, b); }
  static V srli16_8(V a) { return _mm_srli_epi16(a, 8); }
  static V srli16_7(V a) { return _mm_srli_epi16(a, 7); }
  static V srli16_1(V a) { return _mm_srli_epi16(a, 1); }
  static V srli32_24(V a) { return _mm_srli_epi32(a, 24); }
  static V srli32_8(V a) { return _mm_srli_epi32(a, 8); }
  static V slli32_16(V a) { return _mm_slli_epi32(a, 16); }
  static V avg8(V a, V b) { return _mm_avg_epu8(a, b); }
  static V adds8(V a, V b) { return _mm_adds_epu8(a, b); }
  static V subs8(V a, V b) { return _mm_subs_epu8(a, b); }
  static V max8(V a, V b) { return _mm_max_epu8(a, b); }
  static V min8(V a, V b) { return _mm_min_epu8(a, b); }
  // Signed on purpose: negative sums in mask_weights must stay negative so that the later cmpgt16
  // turns them into weight 0.
  static V min16(V a, V b) { return _mm_min_epi16(a, b); }
  static V cmpgt16(V a, V b) { return _mm_cmpgt_epi16(a, b); }
  static V cmpgt32(V a, V b) { return _mm_cmpgt_epi32(a, b); }
  static V cmpeq32(V a, V b) { return _mm_cmpeq_epi32(a, b); }
  static V and_(V a, V b) { return _mm_and_si128(a, b); }
  static V or_(V a, V b) { return _mm_or_si128(a, b); }
  static V xor_(V a, V b) { return _mm_xor_si128(a, b); }
  // Complements the first operand, so andnot(colour, d) keeps the alpha byte of d.
  static V andnot(V a, V b) { return _mm_andnot_si128(a, b); }
  static bool all_bytes_set(V a) { return _mm_movemask_epi8(a) == 0xFFFF; }
  static V gather_mask_weights(V m) {
    // SSE2 has no gather instruction, so the indices pass through memory; the caller has already
    // masked them to 0..255.
    alignas(16) int32_t idx[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), m);
    return _mm_setr_epi32(MaskWeights[idx[0]], MaskWeights[idx[1]], MaskWeights[idx[2]], MaskWeights[idx[3]]);
  }
  // With pixels 0..3 in a and 4..7 in b this gives 0 2 4 6, and odd_pixels gives 1 3 5 7, so
  // averaging the two joins horizontal neighbours.
  static V even_pixels(V a, V b) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
  }
  static V odd_pixels(V a, V b) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
  }
  // The 128-bit shuffles already leave the pixels in output order.
  static V halve_order(V a) { return a; }
};

}  // namespace

#include "graphics/row_ops_vector.h"

namespace {

void zero_v(uint8_t* dst, size_t n) { std::memset(dst, 0, n); }
void fill8_v(uint8_t* dst, size_t n, uint32_t value) { std::memset(dst, static_cast<int>(value & 255), n); }
void copy_v(uint8_t* dst, const uint8_t* src, size_t n) { std::memmove(dst, src, n); }

}  // namespace

// The entries are matched by position, so their order must follow the members of RowOps.
const RowOps row_ops_level2 = {
    zero_v,
    fill8_v,
    row_vector::fill32<Sse2>,
    copy_v,
    row_vector::lerp<Sse2>,
    row_vector::alpha_over<Sse2>,
    row_vector::alpha_over_scaled<Sse2>,
    row_vector::masked_lerp<Sse2>,
    row_vector::cross_fade<Sse2>,
    row_vector::add_sat_v<Sse2>,
    row_vector::add_scaled_v<Sse2>,
    row_vector::subtract_v<Sse2>,
    row_vector::multiply_v<Sse2>,
    row_vector::screen_v<Sse2>,
    row_vector::screen_scaled_v<Sse2>,
    row_vector::lighten_v<Sse2>,
    row_vector::darken_v<Sse2>,
    row_vector::linear_burn_v<Sse2>,
    row_vector::linear_light_v<Sse2>,
    row_vector::halve_2x2<Sse2>,
    row_alpha_composite,
    row_alpha_composite_scaled,
    row_alpha_composite_dimmed,
    row_alpha_composite_dimmed_scaled,
};

#pragma GCC pop_options

#endif
