// Glyph drawing against a reference rendered here directly with FreeType from the same font file, and
// the drawing rules (clipping, gradient, blend, thickness, degenerate sizes).
#include "text_fixture.h"

#include "graphics/surface.h"
#include "platform/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace text_test;

namespace {

// Ink of one character rendered at a cell height of `pixel_height`, placed as a Windows font draws it at
// (0, 0): cell top at row 0, baseline at the scaled ascent, pen at column 0.
struct ReferenceInk {
  int side = 0;
  std::vector<uint8_t> ink;   // side x side, 1 = ink
  // Out-of-range positions count as no ink, so callers can sample past the bitmap without checks
  // of their own.
  bool at(int x, int y) const { return x >= 0 && y >= 0 && x < side && y < side && ink[static_cast<size_t>(y) * side + x]; }
};

// Renders the character in one-bit mode so that ascent plus descent fills pixel_height. With 1000
// units per em, ascent 880, descent 120 and a height of 80, the em is 80 pixels and the baseline
// falls on row 70 (70.4 rounded).
ReferenceInk reference_ink(const char* file, int face_index, uint32_t codepoint, int pixel_height, int side) {
  ReferenceInk out;
  out.side = side;
  out.ink.assign(static_cast<size_t>(side) * side, 0);
  FT_Library lib;
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  EXPECT_EQ(FT_New_Face(lib, file, face_index, &face), 0);
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // FreeType gives the descender as a negative number below the baseline, hence the sign change.
  long asc = face->ascender, desc = -face->descender;
  // FreeType marks an absent OS/2 table with version 0xFFFF. The Windows ascent and descent are
  // used when present and not both zero, which also keeps the divisions below from dividing by
  // zero on that path.
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    asc = os2->usWinAscent;
    desc = os2->usWinDescent;
  }
  const double em = static_cast<double>(pixel_height) * face->units_per_EM / static_cast<double>(asc + desc);
  // The size is in 1/64 points, and at 72 dpi one point is one pixel, so em * 64 asks for em
  // pixels. Fractions of a pixel survive, which matters for matching the drawn glyph exactly.
  EXPECT_EQ(FT_Set_Char_Size(face, 0, std::lround(em * 64.0), 72, 72), 0);
  const int baseline = static_cast<int>(std::lround(static_cast<double>(pixel_height) * asc / (asc + desc)));
  // Embedded bitmaps are refused so that the outline is used at small sizes too, and the hinting
  // is the one meant for one-bit output.
  EXPECT_EQ(FT_Load_Char(face, codepoint, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO), 0);
  EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO), 0);
  const FT_Bitmap& bm = face->glyph->bitmap;
  for (unsigned r = 0; r < bm.rows; ++r)
    for (unsigned c = 0; c < bm.width; ++c) {
      // Rows are pitch bytes apart, with the leftmost pixel in the highest bit: column 10 is byte
      // 1, mask 0x20.
      if (!(bm.buffer[r * bm.pitch + (c >> 3)] & (0x80 >> (c & 7)))) continue;
      // bitmap_top counts upward from the baseline while rows count downward, hence the
      // subtraction: baseline 70 and top 60 put the first bitmap row on row 10.
      int x = face->glyph->bitmap_left + static_cast<int>(c), y = baseline - face->glyph->bitmap_top + static_cast<int>(r);
      if (x >= 0 && y >= 0 && x < side && y < side) out.ink[static_cast<size_t>(y) * side + x] = 1;
    }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return out;
}

struct GlyphCase {
  const char* text;
  uint32_t codepoint;
};

// The parameter is the cell size in pixels, used for both width and height.
class GlyphReference : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { start_text_environment(); }
};

}  // namespace

TEST(FontList, JapaneseGothicFirstAndFixedPitch) {
  start_text_environment();
  ASSERT_GT(text_state.font_count, 0);
  const FontListEntry* first = platform_font(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->non_japanese, 0);
  EXPECT_EQ(first->charset, kCharsetShiftJis);
  EXPECT_EQ(first->pitch, 0) << "the installed Japanese gothic face is dual-width";
  EXPECT_EQ(text_state.styles[0].font, 0);
  // A family appears once per character set: the same face again as a non-Japanese entry.
  bool western_twin = false;
  // The search starts at 1 because entry 0 is the Japanese entry whose twin is wanted.
  for (int i = 1; i < platform_font_count(); ++i)
    if (std::strcmp(platform_font(i)->face, first->face) == 0 && platform_font(i)->non_japanese == 1) western_twin = true;
  EXPECT_TRUE(western_twin);
  // Found by either of its names.
  EXPECT_EQ(find_font_by_face(first->face), 1);
  if (first->alternate_face[0]) {
    EXPECT_EQ(find_font_by_face(first->alternate_face), 1);
  }
  EXPECT_EQ(find_font_by_face("no such face"), 0);
}

// Draws each character in both modes, twice over, and compares the whole square cell pixel by
// pixel with the FreeType reference. Mismatches are counted instead of asserted one at a time, so
// a bad cell gives one failure and not hundreds.
TEST_P(GlyphReference, SmoothAndOneBitCellsMatchFreeType) {
  const int size = GetParam();
  const std::vector<GlyphCase> cases = {{"A", 'A'}, {"g", 'g'}, {"\xE3\x81\x82", 0x3042},   // あ
                                        {"\xE6\xBC\xA2", 0x6F22},                            // 漢
                                        {"\xEF\xBC\x81", 0xFF01}, {"\xE3\x80\x82", 0x3002}}; // ！ 。
  int face_index = 0;
  bool synthetic = false;
  const char* file = platform_font_file(0, 400, &face_index, &synthetic);
  ASSERT_NE(file, nullptr);
  // The reference square must hold the fourfold glyph of the smoothed mode. Size 20 gives 80 / 32
  // = 2, so 2 * 32 + 64 = 128; size 32 gives 192.
  const int side = (4 * size / 32) * 32 + 64;
  for (const GlyphCase& c : cases) {
    std::vector<uint8_t> ch = sjis(c.text);
    // The second pass draws from the glyph cache and must give the same cells.
    for (int pass = 0; pass < 4; ++pass) {
      // Bit 0 of the pass picks the mode, so passes 0 and 1 draw one-bit and smoothed, and passes
      // 2 and 3 repeat them.
      const int smooth = pass & 1;
      SCOPED_TRACE(std::string(c.text) + " size " + std::to_string(size) + (smooth ? " smooth" : " one-bit") +
                   (pass >= 2 ? " cached" : ""));
      TextStyle style = text_state.styles[0];
      style.size = style.height = size;
      style.smooth = static_cast<uint8_t>(smooth);
      style.colour_top = 0x123456;
      style.colour_bottom = -1;
      style.blend = 0;
      // The cell is drawn at (1, 2) in a layer three pixels larger. That leaves free columns and
      // rows around it, where the corner checks below would see stray writes.
      TestLayer layer(size + 3, size + 3);
      int advance = draw_glyph_into(ch.data(), 1, style, 1, 2, 0,
                                    GlyphTarget{layer.record->surface.pixels, size + 3, size + 3});
      // Two-byte characters advance by the full size and one-byte ones by half, 20 against 10 at
      // size 20.
      EXPECT_EQ(advance, ch.size() == 2 ? size : size / 2);
      // Smoothed glyphs are compared with a rendering four times as large, one-bit glyphs with one
      // at the cell's own size.
      ReferenceInk ref = reference_ink(file, face_index, c.codepoint, smooth ? 4 * size : size, side);
      int ink_pixels = 0, mismatches = 0;
      for (int r = 0; r < size; ++r)
        for (int i = 0; i < size; ++i) {
          uint32_t expected;
          if (smooth) {
            int coverage = 0;
            // Each cell pixel covers a 4 x 4 block of the large rendering, so its coverage runs
            // from 0 to 16.
            for (int dy = 0; dy < 4; ++dy)
              for (int dx = 0; dx < 4; ++dx) coverage += ref.at(4 * i + dx, 4 * r + dy);
            // Eight inked samples give alpha 128. Sixteen would give 256, which does not fit in a
            // byte, so full coverage is set to 255.
            uint32_t alpha = coverage == 16 ? 255 : 16 * coverage;
            // The colour is expected even where alpha is 0, since blend 0 writes the pixel whether
            // or not it has ink.
            expected = alpha << 24 | 0x123456;
          } else {
            expected = ref.at(i, r) ? 0xFF123456u : 0xFF000000u;
          }
          // Leaves out transparent pixels and the opaque black of the one-bit background, so an
          // empty reference cannot pass by matching an empty cell.
          if (expected >> 24 && expected != 0xFF000000u) ++ink_pixels;
          if (layer.pixel(1 + i, 2 + r) != expected) ++mismatches;
        }
      EXPECT_EQ(mismatches, 0);
      EXPECT_GT(ink_pixels, 0) << "the reference drew nothing";
      // Nothing outside the cell.
      EXPECT_EQ(layer.pixel(0, 0), 0u);
      EXPECT_EQ(layer.pixel(size + 2, size + 2), 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GlyphReference, ::testing::Values(16, 20, 32));

TEST(GlyphDrawing, CanvasIsRebuiltOnlyWhenItsInputsChange) {
  start_text_environment();
  TextStyle style = text_state.styles[0];
  style.size = style.height = 20;
  GlyphMetrics m;
  ASSERT_EQ(measure_glyph(reinterpret_cast<const uint8_t*>("A"), 2, style, &m), 0);
  // A reference to the slot numbered 2 in the calls, so the later measurements show through it
  // without being fetched again.
  const GlyphCanvas& canvas = text_state.canvases[2];
  EXPECT_EQ(canvas.canvas_size, 128) << "size 20 smoothed uses a 128 x 128 canvas";
  // Four times the size of 20, for the fourfold smoothing.
  EXPECT_EQ(canvas.font_height, 80);
  const int handle = canvas.font_handle;
  style.colour_top = 0xFF0000;   // colours do not touch the canvas
  // Height changes together with the colour, and the unchanged handle below shows that neither one
  // makes a new font.
  style.height = 30;
  ASSERT_EQ(measure_glyph(reinterpret_cast<const uint8_t*>("B"), 2, style, &m), 0);
  EXPECT_EQ(canvas.font_handle, handle);
  // Weight is an input of the font, so bold has to rebuild the canvas, seen here as weight 700.
  style.bold = 1;
  ASSERT_EQ(measure_glyph(reinterpret_cast<const uint8_t*>("B"), 2, style, &m), 0);
  EXPECT_EQ(canvas.weight, 700);
}

// A cell is drawn whole or not at all, but the pen still moves by its width, so one skipped
// character does not shift those after it.
TEST(GlyphDrawing, CellCrossingTheEdgeIsSkippedButAdvances) {
  start_text_environment();
  TextStyle style = text_state.styles[0];
  style.size = style.height = 16;
  std::vector<uint8_t> ch = sjis("\xE6\xBC\xA2");
  TestLayer layer(40, 20);
  GlyphTarget t{layer.record->surface.pixels, 40, 20};
  // With 16-pixel cells on a 40 x 20 layer the last fitting corner is (24, 4), as 24 + 16 = 40 and
  // 4 + 16 = 20. One more pixel either way, or a negative position, drops the cell.
  struct Place { int x, y; bool drawn; } places[] = {{24, 4, true}, {25, 4, false}, {0, 5, false}, {-1, 0, false}, {0, -1, false}};
  for (const Place& p : places) {
    layer.fill(0);
    EXPECT_EQ(draw_glyph_into(ch.data(), 0, style, p.x, p.y, 0, t), 16);
    EXPECT_EQ(layer.cell_has_ink(0, 0, 40, 20), p.drawn) << p.x << "," << p.y;
  }
}

TEST(GlyphDrawing, GradientFlatColourAndBlendModes) {
  start_text_environment();
  TextStyle style = text_state.styles[0];
  style.size = style.height = 16;
  style.smooth = 0;
  style.colour_top = 0x000000;
  // The channels rise by 240 over the 15 steps of a 16-row cell, 16 per row, so row 4 is 0x40 and
  // row 12 is 0xC0.
  style.colour_bottom = 0xF0F0F0;
  const uint8_t block[2] = {0x81, 0xA1};   // "■": ink across the cell's rows
  TestLayer layer(16, 16);
  GlyphTarget t{layer.record->surface.pixels, 16, 16};
  draw_glyph_into(block, 0, style, 0, 0, 0, t);
  // Row r's colour is top + trunc((bottom - top) * r / 15); find an inked pixel on rows 4 and 12.
  auto inked_colour = [&](int r) -> int64_t {
    for (int x = 0; x < 16; ++x)
      if (layer.pixel(x, r) != 0xFF000000u) return layer.pixel(x, r) & 0xFFFFFF;
    return -1;
  };
  EXPECT_EQ(inked_colour(4), 0x404040);
  EXPECT_EQ(inked_colour(12), 0xC0C0C0);
  style.colour_top = 0x102030;
  // A bottom colour of -1 turns the gradient off and every row takes the top colour.
  style.colour_bottom = -1;
  draw_glyph_into(block, 0, style, 0, 0, 0, t);
  EXPECT_EQ(inked_colour(4), 0x102030);
  EXPECT_EQ(inked_colour(12), 0x102030);

  // One-bit, blend 0: the cell is opaque black around the ink; blend 1 leaves the background.
  layer.fill(0x80112233);
  // The full stop has no ink in the top left corner, so pixel (0, 0) shows what happens to the
  // background alone.
  draw_glyph_into(reinterpret_cast<const uint8_t*>("."), 0, style, 0, 0, 0, t);
  EXPECT_EQ(layer.pixel(0, 0), 0xFF000000u);
  layer.fill(0x80112233);
  style.blend = 1;
  draw_glyph_into(reinterpret_cast<const uint8_t*>("."), 0, style, 0, 0, 0, t);
  EXPECT_EQ(layer.pixel(0, 0), 0x80112233u);

  // Smoothed, blend 0: transparent where there is no ink.
  style.smooth = 1;
  style.blend = 0;
  layer.fill(0xFF445566);
  draw_glyph_into(reinterpret_cast<const uint8_t*>("."), 0, style, 0, 0, 0, t);
  EXPECT_EQ(layer.pixel(0, 0) >> 24, 0u);
  // Smoothed, blend 1, full coverage over a half-transparent pixel: A' = A + 255 - (256 * A) / 256 = 255,
  // colour d + (c - d) * 256 / 256 = c. No coverage over an opaque pixel: unchanged.
  layer.fill(0x80000000);
  style.blend = 1;
  style.colour_top = 0xFFFFFF;
  draw_glyph_into(block, 0, style, 0, 0, 0, t);
  // Edge pixels of the block may be partly covered, so one fully white and opaque pixel is enough.
  bool full = false;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) full |= layer.pixel(x, y) == 0xFFFFFFFFu;
  EXPECT_TRUE(full);
  layer.fill(0xFF445566);
  draw_glyph_into(reinterpret_cast<const uint8_t*>(" "), 0, style, 0, 0, 0, t);
  EXPECT_EQ(layer.pixel(3, 3), 0xFF445566u);
}

// A thickness of 3 stamps the glyph at every combination of -3, 0 and 3 in both directions. An
// inked pixel at (20, 20) must therefore also appear at (17, 17), (20, 23) and so on.
TEST(GlyphDrawing, ThicknessDrawsNineOffsets) {
  start_text_environment();
  TextStyle style = text_state.styles[0];
  style.size = style.height = 16;
  // One-bit ink has no partial coverage, so overlapping copies do not add up and the pixels can be
  // compared for equality.
  style.smooth = 0;
  style.blend = 1;
  TestLayer thin(40, 40), thick(40, 40);
  std::vector<uint8_t> ch = sjis("\xE3\x83\xBB");   // "・": a dot in the middle of the cell
  // A 16-pixel cell at 12 covers 12 to 27, and shifted by 3 it stays within 9 to 30, so neither
  // the drawing nor the reads below leave the layer.
  draw_glyph_into(ch.data(), 0, style, 12, 12, 0, GlyphTarget{thin.record->surface.pixels, 40, 40});
  draw_glyph_into(ch.data(), 0, style, 12, 12, 3, GlyphTarget{thick.record->surface.pixels, 40, 40});
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      if (thin.pixel(x, y) == 0) continue;
      for (int dy : {-3, 0, 3})
        for (int dx : {-3, 0, 3}) EXPECT_EQ(thick.pixel(x + dx, y + dy), thin.pixel(x, y));
    }
}

TEST(GlyphDrawing, DegenerateSizesDrawNothing) {
  start_text_environment();
  TestLayer layer(300, 300);
  GlyphTarget t{layer.record->surface.pixels, 300, 300};
  // 256 x 1 and 101 x 1 give 100 * h / size = 0 in whole numbers. 20 x 1 gives 5 and is empty for
  // its single row instead, while 256 x 256 is an ordinary size checked for its advance alone.
  struct Sizes { int size, height; } cases[] = {{0, 20}, {20, 0}, {20, 1}, {256, 1}, {101, 1}, {256, 256}};
  for (const Sizes& s : cases) {
    for (int smooth : {0, 1}) {
      TextStyle style = text_state.styles[0];
      style.size = s.size;
      style.height = s.height;
      style.smooth = static_cast<uint8_t>(smooth);
      // Any value but -1 asks for a gradient, whose step divides by height - 1. A height of 1
      // would make that zero, which is the case wanted here.
      style.colour_bottom = 0;
      layer.fill(0);
      int advance = draw_glyph_into(reinterpret_cast<const uint8_t*>("W"), 3, style, 0, 0, 0, t);
      EXPECT_GE(advance, 0);
      // No width, a single row (no gradient to spread) or floor(100 * h / size) = 0 draws nothing at all.
      if (s.size == 0 || s.height <= 1 || 100 * s.height / s.size == 0) {
        EXPECT_FALSE(layer.cell_has_ink(0, 0, 300, 300)) << s.size << "x" << s.height;
      }
    }
  }
}

// Recomputes the blend in integer arithmetic for every pixel and demands exact equality, so a
// change of rounding or of the order of operations in the drawing code shows up here.
TEST(GlyphDrawing, SmoothedBlendFollowsTheFormulaOverAnyBackground) {
  start_text_environment();
  TextStyle style = text_state.styles[0];
  style.size = style.height = 24;
  style.colour_top = 0x20E0FF;
  style.colour_bottom = 0xFF1000;
  std::vector<uint8_t> ch = sjis("\xE6\xBC\xA2");
  // The coverage of each pixel is the alpha the written (blend 0) cell gets.
  TestLayer written(24, 24), blended(24, 24);
  GlyphTarget wt{written.record->surface.pixels, 24, 24}, bt{blended.record->surface.pixels, 24, 24};
  draw_glyph_into(ch.data(), 0, style, 0, 0, 0, wt);
  // Alpha and the three channels vary independently with the position, which mixes many background
  // opacities with the glyph's coverages. The pixel at (1, 0), for example, has alpha 37 and red
  // 13.
  auto background = [](int x, int y) {
    return static_cast<uint32_t>(((x * 37 + y * 11) & 0xFF) << 24 | ((x * 13) & 0xFF) << 16 | ((y * 29) & 0xFF) << 8 |
                                 ((x * y) & 0xFF));
  };
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      const uint32_t v = background(x, y);
      std::memcpy(surface_row(blended.record->surface, x, y), &v, 4);
    }
  style.blend = 1;
  draw_glyph_into(ch.data(), 0, style, 0, 0, 0, bt);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      const uint32_t w = written.pixel(x, y), b = background(x, y);
      const int alpha = static_cast<int>(w >> 24), A = static_cast<int>(b >> 24);
      // With alpha 128 over A 128 this is 256 - 129 * 128 / 256 = 256 - 64 = 192.
      const int out_alpha = A + alpha - (alpha + 1) * A / 256;
      uint32_t expected = static_cast<uint32_t>(out_alpha) << 24;
      for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>((b >> shift) & 0xFF), c = static_cast<int>((w >> shift) & 0xFF);
        // The weight is (alpha + 1) / (out_alpha + 1): with 128 and 192, white over black gives
        // 255 * 129 / 193 = 170. Multiplying before dividing matters, since the weight alone would
        // truncate to 0. With no coverage the colour can still move, and over A = 0 it becomes c.
        expected |= static_cast<uint32_t>(d + (c - d) * (alpha + 1) / (out_alpha + 1)) << shift;
      }
      ASSERT_EQ(blended.pixel(x, y), expected) << x << "," << y;
    }
}

TEST(GlyphDrawing, ProportionalAdvanceFollowsTheInkInBothModes) {
  start_text_environment();
  int proportional = -1;
  // Takes the first Japanese entry with proportional pitch; the loop condition ends the search
  // once one is found.
  for (int i = 0; i < platform_font_count() && proportional < 0; ++i)
    if (platform_font(i)->pitch == 1 && platform_font(i)->non_japanese == 0) proportional = i;
  ASSERT_GE(proportional, 0) << "no proportional Japanese face installed";
  TextStyle style = text_state.styles[0];
  style.font = proportional;
  style.size = style.height = 32;
  for (int smooth : {1, 0}) {
    style.smooth = static_cast<uint8_t>(smooth);
    GlyphMetrics narrow, wide, blank;
    ASSERT_EQ(measure_glyph(reinterpret_cast<const uint8_t*>("i"), 4, style, &narrow), 0);
    ASSERT_EQ(measure_glyph(reinterpret_cast<const uint8_t*>("W"), 4, style, &wide), 0);
    ASSERT_EQ(measure_glyph(reinterpret_cast<const uint8_t*>(" "), 4, style, &blank), 0);
    SCOPED_TRACE(smooth ? "smooth" : "one-bit");
    // The ink's right edge plus four pixels, at most the size; no ink gives min(size, 4).
    EXPECT_LT(narrow.advance, 16);
    EXPECT_GT(wide.advance, 20);
    EXPECT_LE(wide.advance, 32);
    EXPECT_EQ(blank.advance, 4);
    EXPECT_EQ(wide.height, 32);
  }
}
