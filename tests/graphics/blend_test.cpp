// The 19 blend tables against their formulas for all 65 536 pairs, and every routine of the four
// routine tables, at every level, against a per-pixel form of its rule.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "graphics/blend.h"
#include "graphics/pixel_tables.h"
#include "graphics/row_ops.h"
#include "tests/graphics/pixel_oracle.h"

namespace {

using namespace oracle;

// Holds the lookup tables and the row routines against the slow formulas of the oracle. The table
// tests read BlendTables directly, with the source byte as the high half of the index; the
// parameterised tests force one instruction level, rebuild the tables, run the routines and
// compare whole buffers. The level and the tables are global, so a level test that reaches its end
// selects the normal routines again and builds the tables once more.
TEST(BlendTables, EveryPairOfEveryModeFollowsItsFormula) {
  build_blend_tables();
  for (int m = 0; m < kBlendModeCount; ++m) {
    int wrong = 0;
    for (int s = 0; s < 256; ++s) {
      for (int d = 0; d < 256; ++d) {
        const int want = expected_blend(m, s, d);
        // The counter advances only on a mismatch, so a mode reports at most three wrong pairs.
        if (BlendTables[m].entry[s * 256 + d] != want && wrong++ < 3) {
          ADD_FAILURE() << blend_mode_names[m] << " s " << s << " d " << d << ": " << int(BlendTables[m].entry[s * 256 + d])
                        << ", want " << want;
        }
      }
    }
  }
}

TEST(BlendTables, NamedValues) {
  build_blend_tables();
  // Edges of the formulas: 0 / 0 gives 0 but 7 / 0 gives 255, and overlay of 0 on 255 gives 2 *
  // 255 - 257 = 253.
  struct { int mode, s, d, want; } cases[] = {
      {kBlendSubtract, 10, 200, 0},     {kBlendDivide, 7, 0, 255},        {kBlendDivide, 0, 0, 0},
      {kBlendColourDodge, 255, 0, 0},   {kBlendColourDodge, 255, 1, 255}, {kBlendColourBurn, 0, 254, 0},
      {kBlendVividLight, 0, 200, 0},    {kBlendVividLight, 255, 3, 255},  {kBlendOverlay, 0, 255, 253},
      {kBlendHardLight, 255, 0, 253},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BlendTables[c.mode].entry[c.s * 256 + c.d], c.want) << blend_mode_names[c.mode] << " " << c.s << " " << c.d;
  }
}

class BlendRoutinesAtLevel : public ::testing::TestWithParam<int> {};

TEST_P(BlendRoutinesAtLevel, EveryModeAndVariantFollowsItsRule) {
  const int level = GetParam();
  if (!row_level_supported(level)) GTEST_SKIP();
  init_row_ops(level >= 2, level >= 3);
  // A different level here would test the wrong routines and pick the wrong rounding in
  // expected_pixel.
  ASSERT_EQ(row_ops_level, level);
  build_blend_tables();
  std::mt19937 rng(7 + level);
  const int opacities[] = {1, 64, 128, 192, 255};
  for (int m = 0; m < kBlendModeCount; ++m) {
    for (int vi = kOpaque; vi <= kMaskedAlpha; ++vi) {
      const Variant v = static_cast<Variant>(vi);
      for (int round = 0; round < 40; ++round) {
        // Widths of 1 to 67 pixels include many that are no multiple of a power of two, so row
        // ends are tested too.
        const int px = 1 + static_cast<int>(rng() % 67);
        const size_t n = static_cast<size_t>(px) * 4;
        const int op = (v == kOpaque || v == kAlpha || v == kMaskedFull) ? 256 : opacities[rng() % 5];
        const int mask_level = static_cast<int>(rng() % 257), softness = (rng() & 1) ? 256 : static_cast<int>(rng() % 256);
        // The masked routines take no opacity argument; it reaches them through these weights,
        // which must be built before the call.
        build_mask_weights(mask_level, softness, v == kMaskedFull ? 256 : op);
        // Eight bytes beyond n stay in the comparison, so a routine that writes past its length
        // fails.
        std::vector<uint8_t> d(n + 8), s(n + 8), mask(n + 8);
        for (auto* b : {&d, &s, &mask}) for (auto& x : *b) x = static_cast<uint8_t>(rng());
        // Odd rounds use only alpha 0 and 255, the two ends of the weight range.
        if (round % 2) for (size_t i = 3; i < n; i += 4) s[i] = (rng() & 1) ? 255 : 0;
        std::vector<uint8_t> want = d;
        for (int i = 0; i < px; ++i) expected_pixel(m, v, &want[4 * i], &s[4 * i], mask_weight(mask_level, softness, v == kMaskedFull ? 256 : op, mask[4 * i]), op, level);
        // Index 1 holds the full-opacity form and index 0 the one that applies opacity; masked
        // alpha uses index 0 here.
        switch (v) {
          case kOpaque: PlainBlendOps[m][1](d.data(), s.data(), op, n); break;
          case kOpacity: PlainBlendOps[m][0](d.data(), s.data(), op, n); break;
          case kAlpha: AlphaBlendOps[m][1](d.data(), s.data(), op, n); break;
          case kAlphaOpacity: AlphaBlendOps[m][0](d.data(), s.data(), op, n); break;
          case kMasked: MaskedBlendOps[m][0](d.data(), s.data(), mask.data(), mask_level, softness, n); break;
          case kMaskedFull: MaskedBlendOps[m][1](d.data(), s.data(), mask.data(), mask_level, softness, n); break;
          case kMaskedAlpha: MaskedAlphaBlendOps[m][0](d.data(), s.data(), mask.data(), mask_level, softness, n); break;
        }
        if (d != want) {
          // The buffers are known to differ, so the scan stops inside them.
          size_t i = 0;
          while (d[i] == want[i]) ++i;
          FAIL() << blend_mode_names[m] << " variant " << vi << " level " << level << " px " << px << " op " << op
                 << ": byte " << i << " is " << int(d[i]) << ", want " << int(want[i]);
        }
      }
    }
  }
  select_row_ops();
  build_blend_tables();
}

// The opaque routine of every mode whose opaque result is B itself, over every (s, d) pair at once.
TEST_P(BlendRoutinesAtLevel, OpaqueRoutinesGiveTheTableForEveryPair) {
  const int level = GetParam();
  if (!row_level_supported(level)) GTEST_SKIP();
  init_row_ops(level >= 2, level >= 3);
  build_blend_tables();
  std::vector<uint8_t> src(65536), dst(65536);
  // The high byte of i is the source and the low byte the destination: i = 0x1234 tests s 0x12
  // with d 0x34.
  for (int i = 0; i < 65536; ++i) { src[i] = static_cast<uint8_t>(i >> 8); dst[i] = static_cast<uint8_t>(i); }
  for (int m = 0; m < kBlendModeCount; ++m) {
    if (m == kBlendMultiply || m == kBlendScreen) continue;   // the row primitives' own formulas
    std::vector<uint8_t> d = dst;
    PlainBlendOps[m][1](d.data(), src.data(), 256, d.size());
    for (int i = 0; i < 65536; ++i) {
      ASSERT_EQ(d[i], expected_blend(m, i >> 8, i & 255)) << blend_mode_names[m] << " s " << (i >> 8) << " d " << (i & 255);
    }
  }
  select_row_ops();
  build_blend_tables();
}

INSTANTIATE_TEST_SUITE_P(Levels, BlendRoutinesAtLevel, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

}  // namespace
