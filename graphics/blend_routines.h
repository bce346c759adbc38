// The table-driven blend routines of every mode (blend*.cpp only): the portable set and, where the
// processor has AVX2, a vector set with the same results.
#pragma once

#include "graphics/blend.h"

struct BlendKernels {
  BlendRoutine opaque[kBlendModeCount];               // all four bytes: B
  BlendRoutine with_opacity[kBlendModeCount];         // all four bytes: d + floor((B - d) op / 256)
  BlendRoutine alpha[kBlendModeCount];                // colour bytes, w = sa + 1
  BlendRoutine alpha_with_opacity[kBlendModeCount];   // colour bytes, w = (op sa + op) >> 8
  MaskedBlendRoutine masked[kBlendModeCount];         // colour bytes, w = MaskWeights[m] when > 1
  MaskedBlendRoutine masked_alpha[kBlendModeCount];   // colour bytes, w2 = w (sa + 1); mode 0: w sa
};

extern const BlendKernels blend_kernels_portable;
#if defined(__x86_64__) || defined(__i386__)
extern const BlendKernels blend_kernels_avx2;
#endif

// 2 q of the soft-light curve for dark destinations (d <= 32, source >= 128), where
// B = d + floor((s - 128) q / 32768); filled by build_blend_tables from the same formula as the table.
// 40 entries so that vector code can read it in groups of eight.
extern uint16_t soft_light_dark_q2[40];

// The set that suits row_ops_level (level 3: the AVX2 set).
const BlendKernels& blend_kernels();
