// Helpers of the picture tests: the corpus location, whole-file reads, reference decodes and small
// picture files written in code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The shared corpus folder (ZEPRA_CORPORA, or ../shared/corpora beside the source tree), "" if absent.
std::string corpora_folder();

std::vector<uint8_t> read_whole_file(const std::string& path);
bool write_whole_file(const std::string& path, const std::vector<uint8_t>& bytes);

struct Bgra {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;   // B, G, R, A; straight alpha
};
// Reads a reference decode ("BGRA", u32 width, u32 height, pixels); false when absent or malformed.
bool read_bgra(const std::string& path, Bgra* out);

// Pictures written in code (rows top-down, pixels B, G, R, A).
std::vector<uint8_t> make_bmp24(int width, int height, const std::vector<uint8_t>& bgra);
std::vector<uint8_t> make_bmp32(int width, int height, const std::vector<uint8_t>& bgra);
// PNG through libpng: colour type 6 (with alpha) or 2.
std::vector<uint8_t> make_png(int width, int height, const std::vector<uint8_t>& bgra, bool alpha);
// Baseline JPEG through libjpeg at the given quality.
std::vector<uint8_t> make_jpeg(int width, int height, const std::vector<uint8_t>& bgra, int quality);
// GIF frames for make_gif_frames.
struct GifFrameSpec {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> indices;        // width x height, rows top-down
  std::vector<uint8_t> local_table;    // R, G, B x 2^n entries; empty = none
  int transparent_index = -1;          // graphic control block with the transparency flag
  int delay = 0, disposal = 0;
  bool interlaced = false;
};
std::vector<uint8_t> make_gif_frames(int width, int height, const std::vector<uint8_t>& rgb_table,
                                     const std::vector<GifFrameSpec>& frames, int loop_count = -1);
// LZW data (minimum code size byte, sub-blocks, terminator) of indices, with a real dictionary.
std::vector<uint8_t> gif_lzw(const std::vector<uint8_t>& indices, int min_code_size);

// GIF with one frame of colour indices (a 256-entry table given as R, G, B), LZW written here.
std::vector<uint8_t> make_gif(int width, int height, const std::vector<uint8_t>& indices,
                              const std::vector<uint8_t>& rgb_table, int transparent_index = -1,
                              bool interlaced = false);
