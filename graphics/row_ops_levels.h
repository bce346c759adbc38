// The vector levels of the row primitives and the routines every level shares (row_ops*.cpp only).
#pragma once

#include "graphics/row_ops.h"

#if defined(__x86_64__) || defined(__i386__)
extern const RowOps row_ops_level2;   // 128-bit (SSE2)
extern const RowOps row_ops_level3;   // 256-bit (AVX2); the results of level 2
#endif

void row_alpha_composite(uint8_t* dst, const uint8_t* src, size_t n);
void row_alpha_composite_scaled(uint8_t* dst, const uint8_t* src, int a, size_t n);
void row_alpha_composite_dimmed(uint8_t* dst, const uint8_t* src, int k, size_t n);
void row_alpha_composite_dimmed_scaled(uint8_t* dst, const uint8_t* src, int k, int a, size_t n);
