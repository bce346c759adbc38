// The decoders against the shared corpus: every valid file decodes to its reference decode, after the
// engine's own rules (named at each comparison); every invalid file is refused with its decoder's
// error; every file the corpus leaves open decodes or is refused without harm.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "graphics/picture_loader.h"
#include "script/errors.h"
#include "shell/engine_state.h"
#include "tests/pictures/picture_test_support.h"

namespace {

struct Row {
  std::string file, format, variant, expected, reference, notes;
};

std::vector<Row> manifest_rows(const std::string& folder, const std::string& format) {
  std::vector<Row> rows;
  std::ifstream in(folder + "/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) f.push_back(cell);
    while (f.size() < 10) f.emplace_back();
    if (f[1] != format) continue;
    rows.push_back({f[0], f[1], f[2], f[3], f[8], f[9]});
  }
  return rows;
}

// Decodes one file the way load_picture does between reading and installing. Returns the error code
// of a refusal, 0 on success.
int decode_file(const std::string& path, uint8_t kind, DecodedPicture& out) {
  std::vector<uint8_t> bytes = read_whole_file(path);
  error_state.last_code = 0;
  error_state.error_dialog_shown = true;   // no dialog in unit tests
  int rc = decode_picture(kind, bytes, path.c_str(), out);
  engine.quit_requested = 0;
  return rc == 0 ? 0 : (error_state.last_code ? error_state.last_code : -1);
}

// The PNG gamma rule: a file with a gamma chunk is shown through screen gamma 2.2.
double png_file_gamma(const std::vector<uint8_t>& png) {
  for (size_t pos = 8; pos + 12 <= png.size();) {
    uint32_t len = (uint32_t(png[pos]) << 24) | (uint32_t(png[pos + 1]) << 16) |
                   (uint32_t(png[pos + 2]) << 8) | png[pos + 3];
    if (memcmp(&png[pos + 4], "gAMA", 4) == 0 && len == 4) {
      const uint8_t* p = &png[pos + 8];
      return ((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]) / 100000.0;
    }
    if (memcmp(&png[pos + 4], "IDAT", 4) == 0) break;
    pos += 12 + size_t(len);
  }
  return 0;
}

struct Comparison {
  int mismatches = 0;
  int worst = 0;
  std::string first;
};

// Compares a decode with a reference: pixels whose reference alpha is 0 are compared by alpha only
// (the transparent fill turns them into 0x00808080); colours through `map` when given (gamma).
// `colour_high` is the top of the range a colour may take (the 16-bit gamma case), else colour_map.
Comparison compare(const DecodedPicture& got, const Bgra& ref, int tolerance, const uint8_t* colour_map,
                   bool alpha_from_decode, const uint8_t* colour_high = nullptr) {
  Comparison c;
  for (int y = 0; y < ref.height; ++y) {
    for (int x = 0; x < ref.width; ++x) {
      const uint8_t* g = got.pixels + (size_t(y) * got.width + x) * 4;
      const uint8_t* r = &ref.pixels[(size_t(y) * ref.width + x) * 4];
      int diff = 0;
      uint8_t ref_alpha = alpha_from_decode ? g[3] : r[3];
      if (ref_alpha == 0 && !alpha_from_decode) {
        diff = std::abs(int(g[3]) - 0);
        if (g[3] == 0 && (g[0] != 0x80 || g[1] != 0x80 || g[2] != 0x80)) diff = 255;
      } else if (ref_alpha == 0) {
        if (g[0] != 0x80 || g[1] != 0x80 || g[2] != 0x80) diff = 255;
      } else {
        for (int k = 0; k < 3; ++k) {
          int low = colour_map ? colour_map[r[k]] : r[k];
          int high = colour_high ? colour_high[r[k]] : low;
          int d = g[k] < low ? low - g[k] : (g[k] > high ? g[k] - high : 0);
          diff = std::max(diff, d);
        }
        if (!alpha_from_decode) diff = std::max(diff, std::abs(int(g[3]) - int(r[3])));
      }
      if (diff > tolerance) {
        if (c.mismatches++ == 0) {
          char text[160];
          snprintf(text, sizeof text, "first at (%d, %d): got %02x%02x%02x%02x want %02x%02x%02x%02x", x, y,
                   g[3], g[2], g[1], g[0], r[3], r[2], r[1], r[0]);
          c.first = text;
        }
      }
      c.worst = std::max(c.worst, diff);
    }
  }
  return c;
}

class PictureCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = corpora_folder();
    if (folder_.empty()) GTEST_SKIP() << "shared corpora not found (set ZEPRA_CORPORA)";
  }
  std::string folder_;
};

// Refusal codes per decoder.
const std::set<int> kBmpCodes = {100070, 100080, 100090, 100091, 100092};
const std::set<int> kPngCodes = {100200, 100091};
const std::set<int> kJpegCodes = {100210, 100091};
const std::set<int> kGifCodes = {100215, 100091};

void check_refusal(const Row& row, int code, const std::set<int>& codes) {
  EXPECT_NE(code, 0) << row.file << " decoded but must be refused";
  if (code != 0) {
    EXPECT_TRUE(codes.count(code)) << row.file << " refused with " << code;
  }
}

TEST_F(PictureCorpus, BmpFilesDecodeToTheirReferences) {
  // Files whose refusal has one clear reason carry that reason's code.
  const std::map<std::string, int> exact = {
      {"bmp/bmpsuite/g/pal4rle.bmp", 100090},   {"bmp/bmpsuite/g/pal8rle.bmp", 100090},
      {"bmp/bmpsuite/g/pal8topdown.bmp", 100092}, {"bmp/bmpsuite/b/reallybig.bmp", 100091},
      {"bmp/bmpsuite/x/ba-bm.bmp", 100070},     {"bmp/gen/bad_zeros.bmp", 100070},
  };
  for (const Row& row : manifest_rows(folder_, "bmp")) {
    SCOPED_TRACE(row.file);
    DecodedPicture got;
    int code = decode_file(folder_ + "/" + row.file, kKindBmp, got);
    if (row.expected == "refused") {
      check_refusal(row, code, kBmpCodes);
      auto it = exact.find(row.file);
      if (it != exact.end()) {
        EXPECT_EQ(code, it->second);
      }
      continue;
    }
    // 16-bit files, 5-5-5 or with colour masks, are shown rather than refused (and must match).
    const bool sixteen_bit_colour = row.variant.rfind("16-bit", 0) == 0 &&
                                    row.file.find("rgba16") == std::string::npos;
    if (row.expected == "decodes" || sixteen_bit_colour) {
      ASSERT_EQ(code, 0) << row.file;
    }
    // Indices beyond the palette show whatever a decoder chooses (opaque black here).
    if (code != 0 || row.reference == "-" || row.reference.empty() ||
        row.file == "bmp/bmpsuite/b/pal8badindex.bmp") {
      continue;
    }
    Bgra ref;
    ASSERT_TRUE(read_bgra(folder_ + "/" + row.reference, &ref));
    ASSERT_EQ(got.width, ref.width);
    ASSERT_EQ(got.height, ref.height);
    // 32-bit rule: the fourth byte is the alpha and has_alpha is set; colours are compared where that
    // alpha is not 0, and alpha-0 pixels must hold the transparent fill.
    bool bits32 = row.variant.find("32-bit") != std::string::npos;
    EXPECT_EQ(got.has_alpha, bits32 ? 1 : 0);
    Comparison c = compare(got, ref, 0, nullptr, bits32);
    EXPECT_EQ(c.mismatches, 0) << c.first;
  }
}

TEST_F(PictureCorpus, PngFilesDecodeToTheirReferences) {
  for (const Row& row : manifest_rows(folder_, "png")) {
    SCOPED_TRACE(row.file);
    DecodedPicture got;
    std::string path = folder_ + "/" + row.file;
    int code = decode_file(path, kKindPng, got);
    if (row.expected == "refused") {
      check_refusal(row, code, kPngCodes);
      continue;
    }
    ASSERT_EQ(code, 0);
    Bgra ref;
    ASSERT_TRUE(read_bgra(folder_ + "/" + row.reference, &ref));
    ASSERT_EQ(got.width, ref.width);
    ASSERT_EQ(got.height, ref.height);
    // Gamma rule: with a gamma chunk the colours go through screen gamma 2.2, computed here from the
    // reference's stored samples (within one step of rounding). 16-bit samples are corrected before
    // their low byte is dropped, and the reference keeps only the high byte: the result must lie in
    // the range that the 256 possible low bytes give.
    double gamma = png_file_gamma(read_whole_file(path));
    uint8_t low[256], high[256];
    bool sixteen = row.variant.find("16-bit") != std::string::npos;
    if (gamma > 0) {
      double exponent = 1.0 / (gamma * double(2.2f));
      for (int i = 0; i < 256; ++i) {
        if (sixteen) {
          auto corrected = [&](int v) { return int(std::floor(65535.0 * std::pow(v / 65535.0, exponent) + 0.5)) >> 8; };
          low[i] = uint8_t(corrected(i * 256));
          high[i] = uint8_t(corrected(i * 256 + 255));
        } else {
          low[i] = high[i] = uint8_t(std::floor(255.0 * std::pow(i / 255.0, exponent) + 0.5));
        }
      }
    }
    Comparison c = compare(got, ref, gamma > 0 ? 1 : 0, gamma > 0 ? low : nullptr, false,
                           gamma > 0 ? high : nullptr);
    EXPECT_EQ(c.mismatches, 0) << c.first << " worst " << c.worst;
    // Alpha rule: has_alpha only for the colour types with an alpha channel (4 and 6).
    bool alpha_type = row.variant.find("alpha") != std::string::npos || row.variant.find("RGBA") != std::string::npos;
    EXPECT_EQ(got.has_alpha, alpha_type ? 1 : 0) << row.variant;
  }
}

TEST_F(PictureCorpus, JpegFilesDecodeToTheirReferences) {
  for (const Row& row : manifest_rows(folder_, "jpeg")) {
    SCOPED_TRACE(row.file);
    DecodedPicture got;
    int code = decode_file(folder_ + "/" + row.file, kKindJpeg, got);
    if (row.expected == "refused") {
      check_refusal(row, code, kJpegCodes);
      continue;
    }
    if (row.expected == "decodes") {
      ASSERT_EQ(code, 0);
    }
    if (code != 0 || row.reference == "-") continue;
    if (row.variant.find("4 comp") != std::string::npos) continue;   // CMYK colours are the caller's
    Bgra ref;
    ASSERT_TRUE(read_bgra(folder_ + "/" + row.reference, &ref));
    ASSERT_EQ(got.width, ref.width);
    ASSERT_EQ(got.height, ref.height);
    // Both come from the same libjpeg with default settings: exact.
    Comparison c = compare(got, ref, 0, nullptr, false);
    EXPECT_EQ(c.mismatches, 0) << c.first;
    EXPECT_EQ(got.has_alpha, 0);
  }
}

// GIF rules: the surface is the logical screen with only the first frame drawn (the rest holds the
// transparent fill); every frame's record holds its own indices and colour table, compared with the
// frame's reference inside the frame's rectangle where the frame is not transparent.
TEST_F(PictureCorpus, GifFilesDecodeToTheirReferences) {
  for (const Row& row : manifest_rows(folder_, "gif")) {
    SCOPED_TRACE(row.file);
    DecodedPicture got;
    int code = decode_file(folder_ + "/" + row.file, kKindGif, got);
    if (row.expected == "refused") {
      check_refusal(row, code, kGifCodes);
      continue;
    }
    bool too_wide = row.variant.find("65535") != std::string::npos;
    if (too_wide) {
      // The engine's size limit: pictures above 8192 pixels are refused.
      EXPECT_EQ(code, 100091);
      continue;
    }
    if (row.expected == "decodes") {
      ASSERT_EQ(code, 0);
    }
    if (code != 0 || row.reference == "-" || row.reference.empty()) continue;
    bool animated = row.reference.find(".f000") != std::string::npos;
    std::string base = row.reference.substr(0, row.reference.find(animated ? ".f000" : ".bgra"));
    ASSERT_GE(got.gif_frame_count, 1);
    for (int k = 0; k < got.gif_frame_count; ++k) {
      char suffix[32];
      snprintf(suffix, sizeof suffix, animated ? ".f%03d.bgra" : ".bgra", k);
      Bgra ref;
      if (!read_bgra(folder_ + "/" + base + suffix, &ref)) break;
      ASSERT_EQ(got.width, ref.width);
      ASSERT_EQ(got.height, ref.height);
      const uint8_t* rec = got.gif_frames[k];
      ASSERT_NE(rec, nullptr);
      GifFrameHeader h;
      memcpy(&h, rec, sizeof h);
      const uint8_t* table = rec + kGifPaletteOffset;
      const uint8_t* idx = rec + kGifFrameHeaderSize;
      int bad = 0;
      for (int y = 0; y < h.height && h.top + y < ref.height; ++y)
        for (int x = 0; x < h.width && h.left + x < ref.width; ++x) {
          int i = idx[size_t(y) * h.width + x];
          if (h.transparent && i == h.transparent_index) continue;
          const uint8_t* r = &ref.pixels[(size_t(h.top + y) * ref.width + h.left + x) * 4];
          if (r[3] != 255 || r[2] != table[i * 3] || r[1] != table[i * 3 + 1] || r[0] != table[i * 3 + 2])
            ++bad;
        }
      EXPECT_EQ(bad, 0) << "frame " << k;
      if (k != 0) continue;
      // The surface: the first frame where it is drawn, the transparent fill elsewhere.
      int surface_bad = 0;
      for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x) {
          const uint8_t* g = got.pixels + (size_t(y) * got.width + x) * 4;
          bool inside = x >= h.left && x < h.left + h.width && y >= h.top && y < h.top + h.height;
          const uint8_t* r = &ref.pixels[(size_t(y) * ref.width + x) * 4];
          uint32_t gv = uint32_t(g[0]) | g[1] << 8 | g[2] << 16 | uint32_t(g[3]) << 24;
          if (!inside || g[3] == 0) {
            if (gv != kTransparentFill) ++surface_bad;
          } else if (g[0] != r[0] || g[1] != r[1] || g[2] != r[2]) {
            ++surface_bad;
          }
        }
      EXPECT_EQ(surface_bad, 0);
      EXPECT_EQ(got.has_alpha, h.transparent ? 1 : 0);
    }
  }
}

}  // namespace
