// Every row primitive at every level the processor runs, against its formula written out here, over
// runs of 1..67 pixels of random data at unaligned addresses; bytes next to the run must stay untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "graphics/pixel_tables.h"
#include "graphics/row_ops.h"

namespace {

// Runs each row primitive beside a plain formula for the same operation and compares whole buffers
// byte for byte. slot_cases pairs a call through the RowOps table with an oracle that edits a
// second copy of the destination in place, and EverySlotFollowsItsFormula feeds both the same
// random bytes and parameters. Oracles receive the level because level 1 rounds some averages
// differently from the higher levels. The tests that call primitives build the arithmetic tables
// first. Halving, a few fixed edge cases and the choice of level from the two switches have tests
// of their own.
int floor_div(int x, int d) { return x >= 0 ? x / d : -((-x + d - 1) / d); }
int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

int lerp_byte(int d, int s, int a, int level) {
  // Weight 128 is the one weight whose rounding depends on the level: level 1 halves each byte
  // before adding, the others take the rounded-up average. For d = 3 and s = 5 that is 1 + 2 = 3
  // against (3 + 5 + 1) / 2 = 4.
  if (a == 128) return level == 1 ? d / 2 + s / 2 : (d + s + 1) / 2;
  // Other weights round towards minus infinity, which shows when s is below d. With d = 10, s = 7
  // and a = 100 the step is -300 / 256, floored to -2, so the result is 8; plain C++ division
  // would truncate to -1 and give 9.
  return d + floor_div((s - d) * a, 256);
}

// Turns a mask byte into a blend weight of at most 256. The result can be zero or far below zero,
// and the masked lerp formula treats whatever is not above 1 as "leave the pixel".
int mask_weight(int level, int softness, int v) {
  // Softness 256 is a hard threshold: level 0 lets no mask byte through, level 256 lets all
  // through, and level 56 passes bytes from 200 up.
  if (softness == 256) return v >= 256 - level ? 256 : 0;
  // Softness 0 leaves w = level, so the mask byte has no influence. With level 128, softness 64
  // and v = 126 the sum is 128 + 4096 - 8192 + 4032 = 64, giving weight 65; v = 100 gives -768,
  // which leaves the pixel alone.
  const int w = level + level * (softness >> 1) - 128 * softness + ((v * softness) >> 1);
  return (w < 255 ? w : 255) + 1;
}

// Composites s over d where the destination has an alpha of its own, and replaces that alpha too.
// Both alphas are read up front, because the colour weight needs the old destination alpha. The
// factor a counts only when scaled is set.
void composite_pixel(uint8_t* d, const uint8_t* s, int a, bool scaled) {
  const int da = d[3], sa = s[3];
  const int shared = da * sa / 255;
  if (!scaled) {
    const int oa = da + sa - shared;
    // The source's share of the combined alpha, in 256ths: two alphas of 128 share 64, combine to
    // 192 and give 256 * 128 / 192 = 170. Combined alpha is 0 only when both are 0; weight 0 then
    // keeps the colour and avoids dividing by zero.
    const int c = oa ? 256 * sa / oa : 0;
    for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(d[k] + floor_div((s[k] - d[k]) * c, 256));
    d[3] = static_cast<uint8_t>(oa);
    return;
  }
  // Only the alpha the source adds is scaled by a, so the combined alpha can end up below the
  // source alpha, or at 0 with a visible source: alpha 200 at a = 1 over a transparent pixel gives
  // 200 / 256 = 0.
  const int oa = da + floor_div(a * (sa - shared), 256);
  // The weight is now in 65536ths. Since oa may be smaller than sa, the quotient can pass 256: sa
  // = 3, da = 0 and a = 200 give oa = 2, a quotient of 384 and a product of 76800. Uncapped,
  // blending 255 over 0 would reach 298 and be stored as 42.
  long long c = static_cast<long long>(a) * (oa ? 256 * sa / oa : 0);
  if (c > 65536) c = 65536;   // never more than the whole source
  for (int k = 0; k < 3; ++k) {
    const long long x = (s[k] - d[k]) * c;
    d[k] = static_cast<uint8_t>(d[k] + (x >= 0 ? x / 65536 : -((-x + 65535) / 65536)));
  }
  d[3] = static_cast<uint8_t>(oa);
}

// One set of arguments shared by all slots; each case reads just the fields it needs. The level
// here is the mask level, 0..256, and has nothing to do with the routine level that the oracles
// get as a separate argument.
struct Params { int a, k, level, softness; uint32_t value; };

// Runs a slot on dst (and src / src2 / mask); n bytes.
using Runner = std::function<void(const RowOps&, uint8_t* dst, const uint8_t* src, const uint8_t* src2,
                                  const uint8_t* mask, size_t n, const Params&)>;
// Computes the expected bytes in place on dst.
using Oracle = std::function<void(uint8_t* dst, const uint8_t* src, const uint8_t* src2, const uint8_t* mask,
                                  size_t n, const Params&, int level)>;

struct SlotCase {
  // Used to look up the name in row_op_names for a failure message; the primitive that is called
  // is fixed by run, so the two must be kept in step.
  int slot;
  bool pixels_only;   // n is a multiple of 4
  Runner run;
  Oracle expect;
};

// Builds an oracle for operations that treat alpha like the other bytes. The result of f is cut to
// eight bits, so f has to clamp where its formula can leave 0..255.
template <class F>
Oracle bytewise(F f) {
  return [f](uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, size_t n, const Params& p, int level) {
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(f(d[i], s[i], p, level));
  };
}
// Builds an oracle for operations that handle four bytes together. f edits d in place, so it must
// read a byte it still needs before overwriting it.
template <class F>
Oracle pixelwise(F f) {
  return [f](uint8_t* d, const uint8_t* s, const uint8_t* s2, const uint8_t* m, size_t n, const Params& p, int level) {
    for (size_t i = 0; i + 4 <= n; i += 4) f(d + i, s + i, s2 ? s2 + i : nullptr, m ? m + i : nullptr, p, level);
  };
}

// One entry per primitive: the call with its arguments taken from Params, then the formula.
// halve2x2 is not listed, since it takes a stride and a count instead of a byte length, and has
// its own test.
std::vector<SlotCase> slot_cases() {
  using P = const Params&;
  std::vector<SlotCase> c;
  c.push_back({kRowZero, false, [](const RowOps& o, uint8_t* d, const uint8_t*, const uint8_t*, const uint8_t*, size_t n, P) { o.zero(d, n); },
               bytewise([](int, int, P, int) { return 0; })});
  // p.value is a full random 32-bit number, so this also checks that the upper 24 bits are
  // ignored.
  c.push_back({kRowFill8, false, [](const RowOps& o, uint8_t* d, const uint8_t*, const uint8_t*, const uint8_t*, size_t n, P p) { o.fill8(d, n, p.value); },
               bytewise([](int, int, P p, int) { return static_cast<int>(p.value & 255); })});
  c.push_back({kRowFill32, true, [](const RowOps& o, uint8_t* d, const uint8_t*, const uint8_t*, const uint8_t*, size_t n, P p) { o.fill32(d, n, p.value); },
               pixelwise([](uint8_t* d, const uint8_t*, const uint8_t*, const uint8_t*, P p, int) {
                 // The lowest byte of the value goes first in memory, so the fourth byte, alpha,
                 // comes from the top eight bits.
                 for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>(p.value >> (8 * k));
               })});
  c.push_back({kRowCopy, false, [](const RowOps& o, uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, size_t n, P) { o.copy(d, s, n); },
               bytewise([](int, int s, P, int) { return s; })});
  c.push_back({kRowLerp, false, [](const RowOps& o, uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, size_t n, P p) { o.lerp(d, s, p.a, n); },
               bytewise([](int d, int s, P p, int level) { return lerp_byte(d, s, p.a, level); })});
  c.push_back({kRowAlphaOver, true, [](const RowOps& o, uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, size_t n, P) { o.alphaOver(d, s, n); },
               pixelwise([](uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, P, int) {
                 // The weights add up to 257, which makes both ends exact: alpha 0 gives (d * 256
                 // + s) >> 8 = d, and alpha 255 gives (d + s * 256) >> 8 = s. The sum stays within
                 // 257 * 255 = 65535, so no byte overflows. Destination alpha is left as it was.
                 for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((d[k] * (256 - s[3]) + s[k] * (s[3] + 1)) >> 8);
               })});
  c.push_back({kRowAlphaOverScaled, true, [](const RowOps& o, uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, size_t n, P p) { o.alphaOverScaled(d, s, p.a, n); },
               pixelwise([](uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, P p, int) {
                 // At a = 256 this is the source alpha itself, so the result equals the unscaled
                 // operation; a = 128 with alpha 255 gives 127.
                 const int w = (p.a * s[3]) >> 8;
                 for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((d[k] * (256 - w) + s[k] * (w + 1)) >> 8);
               })});
  c.push_back({kRowMaskedLerp, true, [](const RowOps& o, uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t* m, size_t n, P p) {
                 // Each round draws a new level and softness, so the weights are built again
                 // before the call.
                 build_mask_weights(p.level, p.softness, 256);
                 o.maskedLerp(d, s, m, p.level, p.softness, n);
               },
               pixelwise([](uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t* m, P p, int) {
                 const int w = mask_weight(p.level, p.softness, m[0]);
                 // Needed for weight 1 as well as for negative ones: with d = 10 and s = 200 a
                 // weight of 1 would floor -190 / 256 to -1 and raise d to 11.
                 if (w <= 1) return;
                 // The floor applies to d - s and is subtracted, so rounding goes the other way
                 // from lerp_byte: d = 10, s = 7 and weight 100 give 10 - 1 = 9, not 8.
                 for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(d[k] - floor_div(w * (d[k] - s[k]), 256));
               })});
  // The destination is output only. Its random starting bytes must not influence the result, which
  // mixes src towards src2 with the same level-dependent half-way rounding as lerp.
  c.push_back({kRowCrossFade, false, [](const RowOps& o, uint8_t* d, const uint8_t* s, const uint8_t* s2, const uint8_t*, size_t n, P p) { o.crossFade(d, s, s2, p.a, n); },
               [](uint8_t* d, const uint8_t* s, const uint8_t* s2, const uint8_t*, size_t n, P p, int level) {
                 for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(lerp_byte(s[i], s2[i], p.a, level));
               }});
  c.push_back({kRowAddSat, false, [](const RowOps& o, uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, size_t n, P) { o.addSat(d, s, n); },
               bytewise([](int d, int s, P, int) { return std::min(d + s, 255); })});
  // The scaled source is truncated before it is added: 255 at a = 128 adds 127.
  c.push_back({kRowAddScaled, false, [](const RowOps& o, uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, size_t n, P p) { o.addScaled(d, s, p.a, n); },
               bytewise([](int d, int s, P p, int) { return std::min(255, d + s * p.a / 256); })});
  // The direction is source minus destination, stored in the destination: d = 50 and s = 200 give
  // 150.
  c.push_back({kRowSubtract, false, [](const RowOps& o, uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, size_t n, P) { o.subtract(d, s, n); },
               bytewise([](int d, int s, P, int) { return std::max(s - d, 0); })});
  // Using s + 1 makes white neutral: s = 255 returns d exactly, and s = 0 returns 0.
  c.push_back({kRowMultiply, false, [](const RowOps& o, uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, size_t n, P) { o.multiply(d, s, n); },
               bytewise([](int d, int s, P, int) { return (d * (s + 1)) >> 8; })});
  // The sum less the multiply result: 100 and 100 give 200 - (10100 >> 8) = 161.
  c.push_back({kRowScreen, false, [](const RowOps& o, uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, size_t n, P) { o.screen(d, s, n); },
               bytewise([](int d, int s, P, int) { return std::min(255, d + s - ((d * (s + 1)) >> 8)); })});
  // Here the product is divided by 255, unlike in the unscaled screen, so a = 256 need not match
  // it for every pair. For 100 and 100 at a = 128 the step is 61 * 128 / 256 = 30, giving 130.
  c.push_back({kRowScreenScaled, false, [](const RowOps& o, uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, size_t n, P p) { o.screenScaled(d, s, p.a, n); },
               bytewise([](int d, int s, P p, int) { return d + floor_div(p.a * (s + d - s * d / 255 - d), 256); })});
  c.push_back({kRowLighten, false, [](const RowOps& o, uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, size_t n, P) { o.lighten(d, s, n); },
               bytewise([](int d, int s, P, int) { return std::max(d, s); })});
  c.push_back({kRowDarken, false, [](const RowOps& o, uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, size_t n, P) { o.darken(d, s, n); },
               bytewise([](int d, int s, P, int) { return std::min(d, s); })});
  c.push_back({kRowLinearBurn, false, [](const RowOps& o, uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, size_t n, P) { o.linearBurn(d, s, n); },
               bytewise([](int d, int s, P, int) { return clamp255(d + s - 255); })});
  // A source byte of 128 is neutral: d + 256 - 256 = d.
  c.push_back({kRowLinearLight, false, [](const RowOps& o, uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, size_t n, P) { o.linearLight(d, s, n); },
               bytewise([](int d, int s, P, int) { return clamp255(d + 2 * s - 256); })});
  c.push_back({kRowAlphaComposite, true, [](const RowOps& o, uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, size_t n, P) { o.alphaComposite(d, s, n); },
               pixelwise([](uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, P p, int) { composite_pixel(d, s, p.a, false); })});
  c.push_back({kRowAlphaCompositeScaled, true, [](const RowOps& o, uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, size_t n, P p) { o.alphaCompositeScaled(d, s, p.a, n); },
               pixelwise([](uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, P p, int) { composite_pixel(d, s, p.a, true); })});
  c.push_back({kRowAlphaCompositeDimmed, true, [](const RowOps& o, uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, size_t n, P p) { o.alphaCompositeDimmed(d, s, p.k, n); },
               pixelwise([](uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, P p, int) {
                 // Dimming comes before compositing, because composite_pixel takes the destination
                 // alpha from d[3]. k = 256 keeps it, k = 128 turns 255 into 127.
                 d[3] = static_cast<uint8_t>((p.k * d[3]) >> 8);
                 composite_pixel(d, s, p.a, false);
               })});
  c.push_back({kRowAlphaCompositeDimmedScaled, true, [](const RowOps& o, uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, size_t n, P p) { o.alphaCompositeDimmedScaled(d, s, p.k, p.a, n); },
               pixelwise([](uint8_t* d, const uint8_t* s, const uint8_t*, const uint8_t*, P p, int) {
                 // k weakens the destination and a weakens the source; the two factors are drawn
                 // independently.
                 d[3] = static_cast<uint8_t>((p.k * d[3]) >> 8);
                 composite_pixel(d, s, p.a, true);
               })});
  return c;
}

class RowOpsAtLevel : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    build_arithmetic_tables();
    ops_ = row_ops_for_level(GetParam());
    // A skip raised in SetUp keeps the test body from running, so the tests below can use ops_
    // without a null check.
    if (!ops_) GTEST_SKIP() << "the processor does not run level " << GetParam();
  }
  const RowOps* ops_ = nullptr;
};

// Parameters that matter most are always tried; the rest are random.
Params pick_params(std::mt19937& rng, int round) {
  // Both ends, the half-way weight with its own rounding, and the neighbours of each. The seven
  // entries match the round < 7 test below.
  static const int kSpecialA[] = {0, 1, 127, 128, 129, 255, 256};
  static const int kSpecialSoftness[] = {0, 1, 2, 64, 255, 256};
  Params p;
  // The modulus is 257 because 256, the full weight, is a valid value.
  p.a = round < 7 ? kSpecialA[round] : static_cast<int>(rng() % 257);
  p.k = static_cast<int>(rng() % 257);
  p.level = static_cast<int>(rng() % 257);
  p.softness = kSpecialSoftness[rng() % 6];
  // Overrides the choice above about one time in four, so softness values between the listed ones
  // are tried too.
  if (rng() % 4 == 0) p.softness = static_cast<int>(rng() % 257);
  p.value = static_cast<uint32_t>(rng());
  return p;
}

TEST_P(RowOpsAtLevel, EverySlotFollowsItsFormula) {
  const int level = GetParam();
  // The seed depends only on the level, so a failure comes back with the same data on the next
  // run.
  std::mt19937 rng(1234 + level);
  constexpr size_t kGuard = 40;
  for (const SlotCase& sc : slot_cases()) {
    for (int px = 1; px <= 67; ++px) {
      for (int round = 0; round < 9; ++round) {
        // Byte-oriented slots lose up to three bytes, so their runs can also end inside a pixel; n
        // is still at least 1.
        const size_t n = sc.pixels_only ? static_cast<size_t>(px) * 4 : static_cast<size_t>(px) * 4 - (rng() % 4);
        const size_t offset = rng() % 16;
        // The run starts at kGuard + offset, which leaves kGuard bytes behind it and at least as
        // many before it.
        std::vector<uint8_t> dst(n + offset + 2 * kGuard), src(dst.size()), src2(dst.size()), mask(dst.size());
        for (auto* v : {&dst, &src, &src2, &mask}) for (auto& b : *v) b = static_cast<uint8_t>(rng());
        // Alpha extremes and equal values are where rounding and fast paths go wrong.
        if (round % 3 == 1) for (size_t i = 3; i < src.size(); i += 4) src[i] = (rng() & 1) ? 0 : 255;
        if (round % 3 == 2) for (size_t i = 0; i < src.size(); ++i) if (rng() % 5 == 0) src[i] = dst[i];
        const Params p = pick_params(rng, round);
        // Copied after the fills and before the call, so the oracle starts from the same
        // destination bytes as the primitive.
        std::vector<uint8_t> want = dst;
        uint8_t* base = dst.data() + kGuard + offset;
        const size_t at = kGuard + offset;
        sc.expect(want.data() + at, src.data() + at, src2.data() + at, mask.data() + at, n, p, level);
        sc.run(*ops_, base, src.data() + at, src2.data() + at, mask.data() + at, n, p);
        // Compares the guard bytes as well, so a write outside the run fails here even when the
        // run itself is right.
        if (dst != want) {
          size_t i = 0;
          while (dst[i] == want[i]) ++i;
          // The byte position is relative to the start of the run: a negative number or one of n
          // and above means a write outside it. FAIL also returns, so only the first mismatch is
          // reported.
          FAIL() << row_op_names[sc.slot] << " level " << level << ": " << px << " pixels, n " << n << ", a " << p.a
                 << ", level " << p.level << ", softness " << p.softness << ": byte " << static_cast<long>(i) - static_cast<long>(at)
                 << " is " << int(dst[i]) << ", want " << int(want[i]);
        }
      }
    }
  }
}

TEST_P(RowOpsAtLevel, Halve2x2RoundsByLevel) {
  const int level = GetParam();
  std::mt19937 rng(99);
  for (int count = 1; count <= 67; ++count) {
    // The stride counts pixels and may exceed the 2 * count that are read, so the second row must
    // be found through it.
    const int stride = 2 * count + static_cast<int>(rng() % 5);
    // The eight spare destination bytes keep 0xEE in want too, which catches a write past the last
    // pixel.
    std::vector<uint8_t> src(static_cast<size_t>(stride) * 4 * 2 + 64), dst(static_cast<size_t>(count) * 4 + 8, 0xEE);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> want = dst;
    const uint8_t* p = src.data();
    const uint8_t* q = src.data() + stride * 4;
    for (int i = 0; i < count; ++i) {
      for (int c = 0; c < 4; ++c) {
        const int a = p[8 * i + c], b = p[8 * i + 4 + c], e = q[8 * i + c], f = q[8 * i + 4 + c];
        // Level 1 truncates the sum of four; the others average each column rounding up, then
        // average those two rounding up. Bytes 1, 0, 0, 0 give 0 at level 1 and (1 + 0 + 1) / 2 =
        // 1 elsewhere.
        want[4 * i + c] = static_cast<uint8_t>(level == 1 ? (a + b + e + f) / 4
                                                          : (((a + e + 1) / 2) + ((b + f + 1) / 2) + 1) / 2);
      }
    }
    ops_->halve2x2(dst.data(), src.data(), stride, count);
    ASSERT_EQ(dst, want) << "count " << count;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, RowOpsAtLevel, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

TEST(RowOps, NamedEdgeCases) {
  build_arithmetic_tables();
  for (int level = 1; level <= kRowLevelCount; ++level) {
    const RowOps* o = row_ops_for_level(level);
    // A plain TEST has no fixture to skip a level, so levels the processor lacks are passed over
    // here.
    if (!o) continue;
    uint8_t px[8 * 4];
    o->fill32(px, sizeof px, 0x00FFFFFF);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(px[4 * i], 255); EXPECT_EQ(px[4 * i + 1], 255); EXPECT_EQ(px[4 * i + 2], 255); EXPECT_EQ(px[4 * i + 3], 0);
    }
    // A transparent source onto a transparent destination changes nothing.
    uint8_t d[9 * 4], s[9 * 4];
    for (int i = 0; i < 36; ++i) { d[i] = static_cast<uint8_t>(i * 7); s[i] = static_cast<uint8_t>(200 - i); }
    for (int i = 0; i < 9; ++i) d[4 * i + 3] = s[4 * i + 3] = 0;
    uint8_t before[36];
    std::memcpy(before, d, 36);
    o->alphaComposite(d, s, 36);
    EXPECT_EQ(0, std::memcmp(before, d, 36)) << "level " << level;
    // Subtracting a darker source from a brighter destination gives 0.
    uint8_t bright[20], dark[20];
    std::memset(bright, 200, 20);
    std::memset(dark, 50, 20);
    o->subtract(bright, dark, 20);
    for (uint8_t b : bright) EXPECT_EQ(b, 0);
    // lerp at 0 leaves the destination as it was.
    uint8_t x[36], y[36];
    for (int i = 0; i < 36; ++i) { x[i] = static_cast<uint8_t>(i * 5); y[i] = static_cast<uint8_t>(255 - i); }
    std::memcpy(before, x, 36);
    o->lerp(x, y, 0, 36);
    EXPECT_EQ(0, std::memcmp(before, x, 36));
  }
}

// The scaled composite never overshoots the source: a weight above 65536 would wrap the byte.
TEST(RowOps, ScaledCompositeStaysBetweenSourceAndDestination) {
  build_arithmetic_tables();
  uint8_t d[4] = {0, 0, 0, 0}, s[4] = {255, 255, 255, 3};
  row_ops_level1.alphaCompositeScaled(d, s, 200, 4);   // oa = 2, floor(256 * 3 / 2) * 200 > 65536
  EXPECT_EQ(d[0], 255);
  EXPECT_EQ(d[3], 2);
}

TEST(RowOps, SelectionFollowsSwitches) {
  init_row_ops(false, false);
  EXPECT_EQ(row_ops_level, 1);
  init_row_ops(true, false);
  // The expected level falls back to the best one the processor supports, so the test holds on
  // older machines too.
  EXPECT_EQ(row_ops_level, row_level_supported(2) ? 2 : 1);
  init_row_ops(true, true);
  EXPECT_EQ(row_ops_level, row_level_supported(3) ? 3 : (row_level_supported(2) ? 2 : 1));
  init_row_ops(false, true);   // the SSE2 switch alone selects the vector routines
  EXPECT_EQ(row_ops_level, row_level_supported(3) ? 3 : (row_level_supported(2) ? 2 : 1));
}

}  // namespace
