// The portable table-driven blend routines: one lookup of BlendTables per channel and one multiply
// for the weighted variants; no division during composition.
#include "graphics/blend_routines.h"

#include <utility>

#include "graphics/pixel_tables.h"
#include "graphics/row_ops.h"

namespace {

// Blends rows of four-byte pixels by looking up B(s, d) in BlendTables and mixing it with the
// destination by an integer weight. Each routine is a template over the mode, and make_kernels
// collects the instances into one set that blend_kernels returns unless the AVX2 set applies. The
// AVX2 routines also call this set for the ends of their runs, so rounding must agree in both.
template <int M>
void opaque(uint8_t* d, const uint8_t* s, int, size_t n) {
  const uint8_t* t = BlendTables[M].entry;
  for (size_t i = 0; i < n; ++i) d[i] = t[s[i] << 8 | d[i]];
}

template <int M>
void with_opacity(uint8_t* d, const uint8_t* s, int op, size_t n) {
  const uint8_t* t = BlendTables[M].entry;
  const unsigned keep = 256 - static_cast<unsigned>(op);
  for (size_t i = 0; i < n; ++i) {
    const unsigned b = t[s[i] << 8 | d[i]];
    if constexpr (M == kBlendDifference) {
      // Difference rounds the weighted change toward zero.
      d[i] = static_cast<uint8_t>(b >= d[i] ? d[i] + (((b - d[i]) * op) >> 8) : d[i] - (((d[i] - b) * op) >> 8));
    } else {
      // Rounds the sum down, so a falling value can land one lower than in the difference branch:
      // from 100 toward 51 at opacity 128 gives 75 here and 76 there.
      d[i] = static_cast<uint8_t>((d[i] * keep + b * static_cast<unsigned>(op)) >> 8);
    }
  }
}

// Needs w in 0..256, as 256 - w is unsigned and would wrap; 256 yields exactly B. The
// destination's alpha byte is left alone.
template <int M>
inline void weighted_colour(uint8_t* d, const uint8_t* s, unsigned w) {
  const uint8_t* t = BlendTables[M].entry;
  for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((d[c] * (256 - w) + t[s[c] << 8 | d[c]] * w) >> 8);
}

template <int M>
void alpha(uint8_t* d, const uint8_t* s, int, size_t n) {
  for (size_t i = 0; i + 4 <= n; i += 4) weighted_colour<M>(d + i, s + i, s[i + 3] + 1u);
}

template <int M>
void alpha_with_opacity(uint8_t* d, const uint8_t* s, int op, size_t n) {
  for (size_t i = 0; i + 4 <= n; i += 4) {
    // Equals op * (alpha + 1) / 256: opacity 128 with alpha 127 gives 64.
    weighted_colour<M>(d + i, s + i, static_cast<unsigned>(op * s[i + 3] + op) >> 8);
  }
}

template <int M>
void masked(uint8_t* d, const uint8_t* s, const uint8_t* mask, int, int, size_t n) {
  for (size_t i = 0; i + 4 <= n; i += 4) {
    // The mask row also has four bytes per pixel, of which the first is read.
    const int w = MaskWeights[mask[i]];
    if (w > 1) weighted_colour<M>(d + i, s + i, static_cast<unsigned>(w));
  }
}

template <int M>
void masked_alpha(uint8_t* d, const uint8_t* s, const uint8_t* mask, int, int, size_t n) {
  const uint8_t* t = BlendTables[M].entry;
  for (size_t i = 0; i + 4 <= n; i += 4) {
    const int w = MaskWeights[mask[i]];
    if (w <= 1) continue;
    // The product reaches 65536, hence the shift by 16 and a single rounding. Normal mode omits
    // the + 1, so source alpha 0 leaves the destination exactly as it was.
    const unsigned w2 = static_cast<unsigned>(w) * (M == kBlendNormal ? s[i + 3] : s[i + 3] + 1u);
    for (int c = 0; c < 3; ++c) {
      uint8_t& x = d[i + c];
      x = static_cast<uint8_t>((x * (65536 - w2) + t[s[i + c] << 8 | x] * w2) >> 16);
    }
  }
}

template <size_t... M>
constexpr BlendKernels make_kernels(std::index_sequence<M...>) {
  // The order of the lists must follow the members of BlendKernels; several share a type, so a
  // swap would still compile.
  return BlendKernels{{opaque<M>...}, {with_opacity<M>...}, {alpha<M>...}, {alpha_with_opacity<M>...},
                      {masked<M>...}, {masked_alpha<M>...}};
}

}  // namespace

constinit const BlendKernels blend_kernels_portable = make_kernels(std::make_index_sequence<kBlendModeCount>{});

// Read when the routine tables are filled, not once per row.
const BlendKernels& blend_kernels() {
#if defined(__x86_64__) || defined(__i386__)
  if (row_ops_level >= 3) return blend_kernels_avx2;
#endif
  return blend_kernels_portable;
}
