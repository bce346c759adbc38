// The decoders on pictures made here: the rules of each format that the shared corpus may not show
// (and that must hold on a fresh clone without it), the GIF frame list, and refusal of truncated and
// lying files with the decoder's own error.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "graphics/picture_loader.h"
#include "script/errors.h"
#include "shell/engine_state.h"
#include "tests/pictures/picture_test_support.h"

namespace {

// Decodes; returns 0 or the reported error code.
int decode(uint8_t kind, const std::vector<uint8_t>& bytes, DecodedPicture& out) {
  error_state.error_dialog_shown = true;
  error_state.last_code = 0;
  int rc = decode_picture(kind, bytes, "test", out);
  engine.quit_requested = 0;
  return rc == 0 ? 0 : error_state.last_code;
}

uint32_t at(const DecodedPicture& p, int x, int y) {
  uint32_t v;
  memcpy(&v, p.pixels + (size_t(y) * p.width + x) * 4, 4);
  return v;
}

std::vector<uint8_t> pattern(int w, int h, bool with_alpha) {
  std::vector<uint8_t> v(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &v[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x * 17); p[1] = uint8_t(y * 29); p[2] = uint8_t(x * y);
      p[3] = with_alpha ? uint8_t((x + y) % 3 == 0 ? 0 : 100 + x) : 255;
    }
  return v;
}

std::vector<uint8_t> grey_table() {
  std::vector<uint8_t> t(768);
  for (int i = 0; i < 256; ++i) t[size_t(i) * 3] = uint8_t(i), t[size_t(i) * 3 + 1] = uint8_t(255 - i), t[size_t(i) * 3 + 2] = uint8_t(i / 2);
  return t;
}

TEST(PictureDecoders, BmpKeepsItsPixelsPaddingAndAlphaRules) {
  // Width 3 rows carry 3 padding bytes (24-bit); 32-bit keeps the fourth byte as alpha, and alpha 0
  // turns into the transparent fill; 24-bit is opaque.
  for (int bits : {24, 32}) {
    SCOPED_TRACE(bits);
    std::vector<uint8_t> src = pattern(3, 4, bits == 32);
    DecodedPicture p;
    ASSERT_EQ(decode(kKindBmp, bits == 24 ? make_bmp24(3, 4, src) : make_bmp32(3, 4, src), p), 0);
    ASSERT_EQ(p.width, 3);
    ASSERT_EQ(p.height, 4);
    EXPECT_EQ(p.has_alpha, bits == 32 ? 1 : 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 3; ++x) {
        uint32_t want;
        memcpy(&want, &src[(size_t(y) * 3 + x) * 4], 4);
        if ((want >> 24) == 0) want = kTransparentFill;
        EXPECT_EQ(at(p, x, y), want) << x << "," << y;
      }
  }
}

// A 16-bit BMP of one row (2 pixels, no padding needed), uncompressed or with three colour masks.
std::vector<uint8_t> make_bmp16(uint16_t a, uint16_t b, const std::vector<uint32_t>& masks) {
  std::vector<uint8_t> f(54 + masks.size() * 4 + 4, 0);
  auto put32 = [&](size_t at, uint32_t v) { for (int k = 0; k < 4; ++k) f[at + k] = uint8_t(v >> (8 * k)); };
  f[0] = 'B'; f[1] = 'M';
  put32(2, uint32_t(f.size()));
  put32(10, uint32_t(54 + masks.size() * 4));
  put32(14, 40);
  put32(18, 2);
  put32(22, 1);
  f[26] = 1; f[28] = 16;
  put32(30, masks.empty() ? 0 : 3);
  for (size_t k = 0; k < masks.size(); ++k) put32(54 + 4 * k, masks[k]);
  size_t px = 54 + masks.size() * 4;
  f[px] = uint8_t(a); f[px + 1] = uint8_t(a >> 8); f[px + 2] = uint8_t(b); f[px + 3] = uint8_t(b >> 8);
  return f;
}

TEST(PictureDecoders, Bmp16BitShowsItsColours) {
  struct Case { std::vector<uint32_t> masks; uint16_t a, b; uint32_t want_a, want_b; int code; };
  const Case cases[] = {
      {{}, 0x7FFF, 0x7C00, 0xFFFFFFFF, 0xFFFF0000, 0},                           // 5-5-5
      {{}, 0x0010, 0x8000, 0xFF000084, 0xFF000000, 0},                           // 16/31 of blue; top bit unused
      {{0xF800, 0x07E0, 0x001F}, 0x07E0, 0xF81F, 0xFF00FF00, 0xFFFF00FF, 0},     // 5-6-5
      {{0xF800, 0x07E0, 0x0000}, 0, 0, 0, 0, 100090},                            // no blue mask
      {{0xF000, 0x0F00, 0x0F0F}, 0, 0, 0, 0, 100090},                            // a broken mask
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    DecodedPicture p;
    ASSERT_EQ(decode(kKindBmp, make_bmp16(c.a, c.b, c.masks), p), c.code);
    if (c.code != 0) continue;
    EXPECT_EQ(p.has_alpha, 0);
    EXPECT_EQ(at(p, 0, 0), c.want_a);
    EXPECT_EQ(at(p, 1, 0), c.want_b);
  }
}

TEST(PictureDecoders, PngAndJpegDecodeToBlueGreenRedAlpha) {
  std::vector<uint8_t> src = pattern(13, 7, true);
  DecodedPicture p;
  ASSERT_EQ(decode(kKindPng, make_png(13, 7, src, true), p), 0);
  EXPECT_EQ(p.has_alpha, 1);
  for (int i = 0; i < 13 * 7; ++i) {
    uint32_t want;
    memcpy(&want, &src[size_t(i) * 4], 4);
    if ((want >> 24) == 0) want = kTransparentFill;
    ASSERT_EQ(at(p, i % 13, i / 13), want) << i;
  }
  // Without alpha: filler 255 and has_alpha clear.
  DecodedPicture q;
  ASSERT_EQ(decode(kKindPng, make_png(13, 7, src, false), q), 0);
  EXPECT_EQ(q.has_alpha, 0);
  EXPECT_EQ(at(q, 5, 5) >> 24, 255u);

  // JPEG: a flat colour comes back within a step or two, opaque.
  std::vector<uint8_t> flat(16 * 16 * 4);
  for (size_t i = 0; i < flat.size(); i += 4) memcpy(&flat[i], "\x40\x80\xc0\xff", 4);
  DecodedPicture j;
  ASSERT_EQ(decode(kKindJpeg, make_jpeg(16, 16, flat, 95), j), 0);
  EXPECT_EQ(j.has_alpha, 0);
  uint32_t v = at(j, 8, 8);
  EXPECT_NEAR(int(v & 255), 0x40, 3);
  EXPECT_NEAR(int((v >> 8) & 255), 0x80, 3);
  EXPECT_NEAR(int((v >> 16) & 255), 0xC0, 3);
  EXPECT_EQ(v >> 24, 255u);
}

TEST(PictureDecoders, GifLzwRoundTripsLongStringsAndFullDictionaries) {
  // Smooth areas make long strings; noise fills the dictionary and forces clears.
  std::mt19937 rng(5);
  const int w = 301, h = 203;
  std::vector<uint8_t> indices(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) indices[size_t(y) * w + x] = y < 100 ? uint8_t(x / 40) : uint8_t(rng());
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced);
    DecodedPicture p;
    ASSERT_EQ(decode(kKindGif, make_gif(w, h, indices, grey_table(), -1, interlaced), p), 0);
    ASSERT_EQ(p.gif_frame_count, 1);
    const uint8_t* got = p.gif_frames[0] + kGifFrameHeaderSize;
    ASSERT_EQ(memcmp(got, indices.data(), indices.size()), 0);
    uint8_t i = indices[size_t(150) * w + 7];
    EXPECT_EQ(at(p, 7, 150), 0xFF000000u | uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t(i / 2));
    EXPECT_EQ(p.has_alpha, 0);
  }
}

TEST(PictureDecoders, GifFrameListAndFirstFrameSurface) {
  GifFrameSpec a;
  a.left = 2; a.top = 1; a.width = 4; a.height = 3;
  a.indices = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  a.transparent_index = 5;
  a.delay = 7; a.disposal = 2;
  GifFrameSpec b;
  b.width = 2; b.height = 2;
  b.indices = {0, 1, 1, 0};
  b.local_table = {10, 20, 30, 40, 50, 60};
  GifFrameSpec c = b;
  c.local_table.clear();
  DecodedPicture p;
  ASSERT_EQ(decode(kKindGif, make_gif_frames(9, 6, grey_table(), {a, b, c}, 3), p), 0);
  ASSERT_EQ(p.width, 9);
  ASSERT_EQ(p.height, 6);
  ASSERT_EQ(p.gif_frame_count, 3);
  EXPECT_EQ(p.has_alpha, 1);
  // Outside the first frame's rectangle: cleared, then the transparent fill.
  EXPECT_EQ(at(p, 0, 0), kTransparentFill);
  EXPECT_EQ(at(p, 8, 5), kTransparentFill);
  EXPECT_EQ(at(p, 2, 1), 0xFF000000u | 1u << 16 | 254u << 8 | 0u);
  EXPECT_EQ(at(p, 2, 2), kTransparentFill);   // index 5 is transparent

  GifFrameHeader h[3];
  for (int k = 0; k < 3; ++k) memcpy(&h[k], p.gif_frames[k], sizeof h[k]);
  EXPECT_EQ(h[0].left, 2);
  EXPECT_EQ(h[0].top, 1);
  EXPECT_EQ(h[0].disposal, 2);
  EXPECT_EQ(h[0].transparent, 1);
  EXPECT_EQ(h[0].transparent_index, 5);
  EXPECT_EQ(h[0].delay, 7);
  EXPECT_EQ(h[0].loop_count, 3);
  // A local table is the frame's own: the next frame without one has the global colours again.
  EXPECT_EQ(p.gif_frames[1][kGifPaletteOffset + 3], 40);
  EXPECT_EQ(p.gif_frames[2][kGifPaletteOffset + 3], 1);
  EXPECT_EQ(memcmp(p.gif_frames[1] + kGifFrameHeaderSize, b.indices.data(), 4), 0);
}

// Every prefix of a valid file decodes or is refused with the decoder's error; none reads past it.
TEST(PictureDecoders, TruncatedFilesAreRefusedCleanly) {
  std::vector<uint8_t> src = pattern(9, 5, true);
  std::vector<uint8_t> idx(9 * 5);
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint8_t(i * 7);
  struct Case { uint8_t kind; std::vector<uint8_t> file; std::vector<int> codes; };
  const Case cases[] = {
      {kKindBmp, make_bmp24(9, 5, src), {100070}},
      {kKindBmp, make_bmp32(9, 5, src), {100070}},
      {kKindPng, make_png(9, 5, src, true), {100200}},
      {kKindJpeg, make_jpeg(9, 5, src, 80), {100210}},
      {kKindGif, make_gif(9, 5, idx, grey_table(), 3, true), {100215}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    for (size_t n = 0; n < c.file.size(); ++n) {
      std::vector<uint8_t> cut(c.file.begin(), c.file.begin() + long(n));
      DecodedPicture p;
      int code = decode(c.kind, cut, p);
      if (code != 0) {
        EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), code), c.codes.end()) << n << ": " << code;
      }
    }
  }
}

// Files whose sizes, offsets, counts or codes lie.
TEST(PictureDecoders, LyingFilesAreRefusedWithTheirCodes) {
  std::vector<uint8_t> bmp = make_bmp24(4, 4, pattern(4, 4, false));
  auto patch32 = [](std::vector<uint8_t> v, size_t at, uint32_t value) {
    memcpy(&v[at], &value, 4);
    return v;
  };
  std::vector<uint8_t> idx(16, 1);
  std::vector<uint8_t> gif = make_gif(4, 4, idx, grey_table());
  size_t lzw = gif.size() - 1 - 1 - 2 - 1;   // code size byte: trailer, terminator, data, sub-block size
  while (gif[lzw] != 8) --lzw;
  struct Case { const char* what; uint8_t kind; std::vector<uint8_t> file; int code; };
  std::vector<Case> cases = {
      {"pixel offset below 11", kKindBmp, patch32(bmp, 10, 4), 100080},
      {"pixel offset past the end", kKindBmp, patch32(bmp, 10, 1u << 30), 100070},
      {"width 9000", kKindBmp, patch32(bmp, 18, 9000), 100091},
      {"top-down", kKindBmp, patch32(bmp, 22, uint32_t(-4)), 100092},
      {"rows past the end", kKindBmp, patch32(bmp, 22, 4000), 100070},
      {"compressed", kKindBmp, patch32(bmp, 30, 1), 100090},
      {"no BM", kKindBmp, patch32(bmp, 0, 0), 100070},
      {"GIF screen 9000 wide", kKindGif, [&] { auto v = gif; v[6] = 0x28; v[7] = 0x23; return v; }(), 100091},
      {"GIF code size 12", kKindGif, [&] { auto v = gif; v[lzw] = 12; return v; }(), 100215},
      {"GIF first code not a colour", kKindGif, [&] { auto v = gif; v[lzw + 2] = 0xFF; v[lzw + 3] = 0xFF; return v; }(), 100215},
      {"GIF unknown block", kKindGif, [&] { auto v = gif; v[6 + 7 + 768] = 0x99; return v; }(), 100215},
      {"PNG 9000 wide", kKindPng, [&] { auto v = make_png(4, 4, pattern(4, 4, false), false); v[16 + 2] = 0x23; v[16 + 3] = 0x28; return v; }(), 100091},
      {"PSD", kKindPsd, std::vector<uint8_t>{'8', 'B', 'P', 'S', 0, 1}, 100220},
  };
  // An 8-bit BMP whose palette count exceeds 256.
  std::vector<uint8_t> pal8 = bmp;
  pal8[28] = 8;
  cases.push_back({"palette of 300", kKindBmp, patch32(pal8, 46, 300), 100070});
  for (const Case& c : cases) {
    DecodedPicture p;
    EXPECT_EQ(decode(c.kind, c.file, p), c.code) << c.what;
    EXPECT_EQ(p.pixels, nullptr) << c.what;
  }
}

}  // namespace
