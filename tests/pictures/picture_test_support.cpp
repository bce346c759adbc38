/*
 * Builds small BMP, PNG, JPEG and GIF files in memory for the decoder tests, and finds and reads
 * the shared corpus with its raw reference images. The picture builders take top-down rows of four
 * bytes per pixel in blue, green, red, alpha order and reorder or drop bytes as each format needs.
 * PNG and JPEG go through libpng and libjpeg, while BMP and GIF are written byte by byte. For GIF,
 * each frame's indices are put in stored row order, compressed by gif_lzw and appended after the
 * frame's headers.
 */
#include "tests/pictures/picture_test_support.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <jpeglib.h>

// The environment variable is tried first, but a folder counts only if its MANIFEST.tsv opens, so
// a wrong setting falls through to the source tree's neighbour. An empty result makes the corpus
// tests skip.
std::string corpora_folder() {
  std::string candidates[2];
  if (const char* env = std::getenv("ZEPRA_CORPORA")) candidates[0] = env;
  candidates[1] = std::string(ZEPRA_SOURCE_DIR) + "/../shared/corpora";
  for (const std::string& c : candidates) {
    if (c.empty()) continue;
    std::ifstream probe(c + "/MANIFEST.tsv");
    if (probe) return c;
  }
  return "";
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool write_whole_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// Layout: the four letters BGRA, 32-bit width and height in host byte order, then the pixels.
// `out` is written only after every check has passed, so a refusal leaves it as it was.
bool read_bgra(const std::string& path, Bgra* out) {
  std::vector<uint8_t> b = read_whole_file(path);
  if (b.size() < 12 || memcmp(b.data(), "BGRA", 4) != 0) return false;
  uint32_t w, h;
  memcpy(&w, b.data() + 4, 4);
  memcpy(&h, b.data() + 8, 4);
  // The size must match exactly, so cut files and files with trailing bytes are both refused. A 2
  // by 3 image needs 12 + 24 = 36 bytes.
  if (b.size() != 12 + size_t(w) * h * 4) return false;
  out->width = int(w);
  out->height = int(h);
  out->pixels.assign(b.begin() + 12, b.end());
  return true;
}

namespace {
// Low byte first, as BMP and GIF both store numbers; bits above the lowest 16 are dropped.
void put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)); v.push_back(uint8_t(x >> 8)); }
void put32(std::vector<uint8_t>& v, uint32_t x) { put16(v, x & 0xFFFF); put16(v, x >> 16); }

std::vector<uint8_t> make_bmp(int width, int height, const std::vector<uint8_t>& bgra, int bits) {
  // Rows are rounded up to whole 32-bit words. Width 3 at 24 bits is 72 bits, so (72 + 31) / 32 =
  // 3 words, or 12 bytes: 9 of pixels and 3 of padding.
  int stride = ((width * bits + 31) / 32) * 4;
  std::vector<uint8_t> v;
  v.push_back('B'); v.push_back('M');
  put32(v, uint32_t(54 + stride * height));
  put32(v, 0);
  put32(v, 54);
  put32(v, 40); put32(v, uint32_t(width)); put32(v, uint32_t(height));
  put16(v, 1); put16(v, uint32_t(bits)); put32(v, 0); put32(v, uint32_t(stride * height));
  put32(v, 2835); put32(v, 2835); put32(v, 0); put32(v, 0);
  // A positive height in the header means the bottom row comes first, hence the downward loop.
  for (int y = height - 1; y >= 0; --y) {
    size_t start = v.size();
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &bgra[(size_t(y) * width + x) * 4];
      // Copies 3 or 4 bytes, so the 24-bit form drops the alpha and the 32-bit form keeps it.
      v.insert(v.end(), p, p + bits / 8);
    }
    while (v.size() - start < size_t(stride)) v.push_back(0);
  }
  return v;
}
}  // namespace

std::vector<uint8_t> make_bmp24(int width, int height, const std::vector<uint8_t>& bgra) {
  return make_bmp(width, height, bgra, 24);
}
std::vector<uint8_t> make_bmp32(int width, int height, const std::vector<uint8_t>& bgra) {
  return make_bmp(width, height, bgra, 32);
}

std::vector<uint8_t> make_png(int width, int height, const std::vector<uint8_t>& bgra, bool alpha) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so a failed encode returns an empty vector.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, uint32_t(width), uint32_t(height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(size_t(width) * 4);
  for (int y = 0; y < height; ++y) {
    size_t n = 0;
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &bgra[(size_t(y) * width + x) * 4];
      // PNG stores red first, so the colour bytes are swapped. Without alpha only the first width
      // * 3 bytes of the row are filled and read.
      row[n++] = p[2]; row[n++] = p[1]; row[n++] = p[0];
      if (alpha) row[n++] = p[3];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> make_jpeg(int width, int height, const std::vector<uint8_t>& bgra, int quality) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // Starting from a null buffer makes libjpeg allocate its own and enlarge it as needed; it
  // belongs to this function, which must free it after copying.
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that has to be set before this call.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(width) * 3);
  // jpeg_write_scanlines advances next_scanline, which both ends the loop and picks the source
  // row.
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &bgra[(size_t(c.next_scanline) * width + x) * 4];
      row[size_t(x) * 3] = p[2]; row[size_t(x) * 3 + 1] = p[1]; row[size_t(x) * 3 + 2] = p[0];
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  // The pointer and size are final only once jpeg_finish_compress has run.
  std::vector<uint8_t> out(mem, mem + size);
  jpeg_destroy_compress(&c);
  free(mem);
  return out;
}

// Returns the code size byte, the packed codes in sub-blocks and the closing zero. With size 8,
// clear is 256, end is 257, new strings start at 258 and codes start 9 bits wide. The bytes 1, 1,
// 1 become the codes 256, 1, 258, 257.
std::vector<uint8_t> gif_lzw(const std::vector<uint8_t>& stored, int min_code_size) {
  const int clear = 1 << min_code_size, end = clear + 1;
  std::vector<uint8_t> packed;
  uint64_t acc = 0;
  int nbits = 0;
  int code_size = min_code_size + 1;
  auto emit = [&](int code) {
    // Codes are packed from the lowest bit up; fewer than 8 bits remain between calls.
    acc |= uint64_t(code) << nbits;
    nbits += code_size;
    while (nbits >= 8) { packed.push_back(uint8_t(acc)); acc >>= 8; nbits -= 8; }
  };
  // Indexed by a string's code and the byte that follows it; -1 marks a string not yet seen.
  std::vector<int> dict(size_t(4096) * 256, -1);
  int next = end + 1;
  emit(clear);
  int prefix = -1;
  for (uint8_t c : stored) {
    if (prefix < 0) { prefix = c; continue; }
    int& slot = dict[size_t(prefix) * 256 + c];
    if (slot >= 0) { prefix = slot; continue; }
    emit(prefix);
    if (next < 4096) {
      slot = next++;
      // The decoder adds each string one code later than this side, so the width grows only when
      // the code just assigned no longer fits: 512 is the first to need 10 bits.
      if (next - 1 == (1 << code_size) && code_size < 12) ++code_size;
    } else {
      // With all 4096 codes used, the clear code goes out at the old width, and only then do table
      // and width start over.
      emit(clear);
      std::fill(dict.begin(), dict.end(), -1);
      next = end + 1;
      code_size = min_code_size + 1;
    }
    prefix = c;
  }
  if (prefix >= 0) emit(prefix);
  emit(end);
  if (nbits > 0) packed.push_back(uint8_t(acc));
  std::vector<uint8_t> v = {uint8_t(min_code_size)};
  // A sub-block's length is one byte, so 600 packed bytes split into 255, 255 and 90.
  for (size_t i = 0; i < packed.size(); i += 255) {
    size_t n = std::min<size_t>(255, packed.size() - i);
    v.push_back(uint8_t(n));
    v.insert(v.end(), packed.begin() + long(i), packed.begin() + long(i + n));
  }
  v.push_back(0);
  return v;
}

std::vector<uint8_t> make_gif_frames(int width, int height, const std::vector<uint8_t>& rgb_table,
                                     const std::vector<GifFrameSpec>& frames, int loop_count) {
  std::vector<uint8_t> v = {'G', 'I', 'F', '8', '9', 'a'};
  put16(v, uint32_t(width)); put16(v, uint32_t(height));
  v.push_back(0xF7); v.push_back(0); v.push_back(0);   // global table of 256 entries
  for (int i = 0; i < 768; ++i) v.push_back(i < int(rgb_table.size()) ? rgb_table[size_t(i)] : 0);
  // A negative count leaves the loop extension out, while 0 is still written.
  if (loop_count >= 0) {
    const char* id = "NETSCAPE2.0";
    v.insert(v.end(), {0x21, 0xFF, 11});
    v.insert(v.end(), id, id + 11);
    v.insert(v.end(), {3, 1, uint8_t(loop_count), uint8_t(loop_count >> 8), 0});
  }
  for (const GifFrameSpec& f : frames) {
    // Index 0 is a valid transparent colour, so only a negative index clears the flag. Disposal 2
    // with transparency gives 2 << 2 | 1 = 9.
    v.insert(v.end(), {0x21, 0xF9, 4, uint8_t((f.disposal << 2) | (f.transparent_index >= 0 ? 1 : 0)),
                       uint8_t(f.delay), uint8_t(f.delay >> 8), uint8_t(f.transparent_index >= 0 ? f.transparent_index : 0), 0});
    v.push_back(0x2C);
    put16(v, uint32_t(f.left)); put16(v, uint32_t(f.top)); put16(v, uint32_t(f.width)); put16(v, uint32_t(f.height));
    uint8_t flags = f.interlaced ? 0x40 : 0;
    // The header holds the table size as a power of two: 2 entries give bits 0, 256 give 7. The
    // table is not padded, so its entry count must be exactly 2 << bits.
    if (!f.local_table.empty()) {
      int entries = int(f.local_table.size() / 3), bits = 0;
      while ((2 << bits) < entries) ++bits;
      flags |= uint8_t(0x80 | bits);
    }
    v.push_back(flags);
    v.insert(v.end(), f.local_table.begin(), f.local_table.end());
    std::vector<uint8_t> stored;
    if (f.interlaced) {
      // Interlaced rows are stored in four passes; for height 10 the order is 0, 8, then 4, then
      // 2, 6, then 1, 3, 5, 7, 9.
      static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < f.height; y += step[pass])
          stored.insert(stored.end(), f.indices.begin() + long(y) * f.width, f.indices.begin() + long(y + 1) * f.width);
    } else {
      stored = f.indices;
    }
    // Code size 8 is used even with a small local table, so every byte value is a valid index
    // code.
    std::vector<uint8_t> data = gif_lzw(stored, 8);
    v.insert(v.end(), data.begin(), data.end());
  }
  v.push_back(0x3B);
  return v;
}

// One frame the size of the whole screen; a negative transparent_index means no transparency.
std::vector<uint8_t> make_gif(int width, int height, const std::vector<uint8_t>& indices,
                              const std::vector<uint8_t>& rgb_table, int transparent_index,
                              bool interlaced) {
  GifFrameSpec f;
  f.width = width;
  f.height = height;
  f.indices = indices;
  f.transparent_index = transparent_index;
  f.interlaced = interlaced;
  return make_gif_frames(width, height, rgb_table, {f});
}
