// Picture decoding speed: each format's 1280 x 720 picture through load_picture (find, read, decode,
// transparent fill, install into a layer) beside the same file decoded by its library alone into a
// plain buffer. Pictures are made here, once. Items are pixels.
#include <benchmark/benchmark.h>

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <vector>

#include "data/file_access.h"
#include "graphics/layers.h"
#include "graphics/picture_loader.h"
#include "script/errors.h"

#ifdef ZEPRA_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

// Makes one synthetic picture, encodes it as PNG, JPEG, GIF and BMP on the first call of files(),
// and times decoding of those bytes. The load_picture benchmarks reach them through the engine's
// file layer, while the library benchmarks read the same vectors directly. Each pass counts the
// same 1280 x 720 pixels, so the rates of both kinds can be compared. The encoded files live in a
// function static and stay in place until the program ends.
constexpr int kW = 1280, kH = 720;

// A photo-like picture: smooth gradients with fine texture, so that neither coder has it easy.
std::vector<uint8_t> make_rgb() {
  std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
  uint32_t noise = 12345;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // A linear congruential step that relies on unsigned wrap-around. The fixed start value
      // makes the same picture in every run, so encoded sizes and timings stay comparable.
      noise = noise * 1103515245u + 12345u;
      // Takes bits 16 to 19, because the low bits of such a generator repeat quickly, and shifts
      // them to the range -8 to 7.
      int n = int((noise >> 16) & 15) - 8;
      uint8_t* p = &rgb[(size_t(y) * kW + x) * 3];
      // The sine gives 28 to 228, so with noise the value stays within 20 to 235. The clamp
      // matters only if the amplitudes are raised.
      p[0] = uint8_t(std::clamp(int(128 + 100 * std::sin(x * 0.011) + n), 0, 255));
      p[1] = uint8_t(std::clamp(int(128 + 100 * std::cos(y * 0.017 + x * 0.003) + n), 0, 255));
      // A hard-edged pattern beside the smooth channels: 0 to 127 from the xor, moved up by 64, so
      // 56 to 198 with noise.
      p[2] = uint8_t(std::clamp(int((x ^ y) & 255) / 2 + 64 + n, 0, 255));
    }
  return rgb;
}

std::vector<uint8_t> encode_png(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here. The result is then an empty vector, which surfaces
  // later as a failed decode.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, [](png_structp p, png_bytep d, size_t n) {
    auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
    v->insert(v->end(), d, d + n);
  }, nullptr);
  png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kH; ++y) png_write_row(png, const_cast<uint8_t*>(&rgb[size_t(y) * kW * 3]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> encode_jpeg(const std::vector<uint8_t>& rgb) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The standard handler ends the process on a fatal error, so this function has no failure
  // return.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // Starting from null and size 0 makes jpeg_mem_dest allocate and grow the buffer itself. It then
  // belongs to the caller, hence the copy into a vector and the free below.
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = kW;
  c.image_height = kH;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // Needs in_color_space to be set already, and resets the quality tables, so it has to stand
  // between the image description and jpeg_set_quality.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(&rgb[size_t(c.next_scanline) * kW * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(mem, mem + size);
  jpeg_destroy_compress(&c);
  free(mem);
  return out;
}

// Low byte first, as both GIF and BMP require: 1280 (0x0500) becomes 00 05. Higher bits are
// dropped.
void put16(std::vector<uint8_t>& v, int x) { v.push_back(uint8_t(x)); v.push_back(uint8_t(x >> 8)); }

// A 256-colour GIF of the same picture (3-3-2 colour cube), LZW with a real dictionary.
std::vector<uint8_t> encode_gif(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> v = {'G', 'I', 'F', '8', '9', 'a'};
  put16(v, kW); put16(v, kH);
  // The flags announce a global table of 256 colours, which must follow directly.
  v.insert(v.end(), {0xF7, 0, 0});
  // The index is split as three bits red, three green, two blue, and each part is stretched to
  // nearly the full range: 7 * 36 = 252 and 3 * 85 = 255.
  for (int i = 0; i < 256; ++i) v.insert(v.end(), {uint8_t((i >> 5) * 36), uint8_t(((i >> 2) & 7) * 36), uint8_t((i & 3) * 85)});
  v.push_back(0x2C);
  put16(v, 0); put16(v, 0); put16(v, kW); put16(v, kH);
  v.push_back(0);
  v.push_back(8);
  std::vector<uint8_t> packed;
  uint64_t acc = 0;
  // Codes 256 (clear) and 257 (end) are reserved, so new strings start at 258 and the first codes
  // need 9 bits. A prefix of -1 means that no pixel has been taken yet.
  int nbits = 0, code_size = 9, next = 258, prefix = -1;
  // Packs codes lowest bit first. At most 7 bits stay behind after a call, so the accumulator
  // never holds more than 19.
  auto emit = [&](int code) {
    acc |= uint64_t(code) << nbits;
    nbits += code_size;
    while (nbits >= 8) { packed.push_back(uint8_t(acc)); acc >>= 8; nbits -= 8; }
  };
  // Indexed by prefix code and next colour, holding the code of the joined string or -1. This
  // direct table avoids any search at the cost of about a million entries.
  std::vector<int> dict(size_t(4096) * 256, -1);
  emit(256);
  for (size_t i = 0; i < size_t(kW) * kH; ++i) {
    const uint8_t* p = &rgb[i * 3];
    // Must use the same bit layout as the palette: (200, 100, 50) gives 192 + 12 + 0 = 204.
    int c = (p[0] >> 5) << 5 | (p[1] >> 5) << 2 | (p[2] >> 6);
    if (prefix < 0) { prefix = c; continue; }
    int& slot = dict[size_t(prefix) * 256 + size_t(c)];
    if (slot >= 0) { prefix = slot; continue; }
    emit(prefix);
    if (next < 4096) {
      slot = next++;
      // The width grows only once the code just assigned no longer fits: assigning 512 switches
      // from 9 to 10 bits. A decoder's table lags one entry behind, so growing at 511 would put
      // the two out of step.
      if (next - 1 == (1 << code_size) && code_size < 12) ++code_size;
    } else {
      // The table is full. The clear code has to go out at the old width, before code_size returns
      // to 9, because the decoder resets only after reading it.
      emit(256);
      std::fill(dict.begin(), dict.end(), -1);
      next = 258;
      code_size = 9;
    }
    prefix = c;
  }
  // The loop always ends with one string still pending, so it is written before the end code.
  emit(prefix);
  emit(257);
  if (nbits > 0) packed.push_back(uint8_t(acc));
  // GIF data travels in blocks of at most 255 bytes, each led by its length; the zero written
  // after the loop ends the chain.
  for (size_t i = 0; i < packed.size(); i += 255) {
    size_t n = std::min<size_t>(255, packed.size() - i);
    v.push_back(uint8_t(n));
    v.insert(v.end(), packed.begin() + long(i), packed.begin() + long(i + n));
  }
  v.insert(v.end(), {0, 0x3B});
  return v;
}

std::vector<uint8_t> encode_bmp(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> v = {'B', 'M'};
  auto put32 = [&](uint32_t x) { put16(v, int(x & 0xFFFF)); put16(v, int(x >> 16)); };
  // Rows are padded to a multiple of 4 bytes. Here 1280 * 3 = 3840 already is one, so no padding
  // is added; a width of 1279 would go from 3837 to 3840.
  int stride = (kW * 3 + 3) & ~3;
  put32(uint32_t(54 + stride * kH)); put32(0); put32(54);
  put32(40); put32(kW); put32(kH); put16(v, 1); put16(v, 24); put32(0); put32(uint32_t(stride * kH));
  put32(2835); put32(2835); put32(0); put32(0);
  // A positive height in the header means the bottom row comes first, and pixels are stored blue,
  // green, red.
  for (int y = kH - 1; y >= 0; --y) {
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = &rgb[(size_t(y) * kW + x) * 3];
      v.insert(v.end(), {p[2], p[1], p[0]});
    }
    v.resize(v.size() + size_t(stride - kW * 3), 0);
  }
  return v;
}

struct BenchFiles {
  std::vector<uint8_t> png, jpeg, gif, bmp;
  BenchFiles() {
    std::vector<uint8_t> rgb = make_rgb();
    png = encode_png(rgb);
    jpeg = encode_jpeg(rgb);
    gif = encode_gif(rgb);
    bmp = encode_bmp(rgb);
    // Served as developer-link files, so that load_picture finds them without touching the disk.
    (void)add_link_file("bench\\picture.png", png.data(), png.size());
    (void)add_link_file("bench\\picture.jpg", jpeg.data(), jpeg.size());
    (void)add_link_file("bench\\picture.gif", gif.data(), gif.size());
    (void)add_link_file("bench\\picture.bmp", bmp.data(), bmp.size());
  }
};

const BenchFiles& files() {
  static BenchFiles f;
  return f;
}

void run_load_picture(benchmark::State& state, const char* name) {
  // Called for its side effect: the first call encodes the pictures and registers them, which must
  // happen before load_picture looks for them.
  files();
  error_state.error_dialog_shown = true;
  // One layer serves all passes, so from the second pass on the cost of replacing an existing
  // surface is included.
  LayerRecord* layer = new_layer_record();
  for (auto _ : state) {
    if (load_picture(layer, name) != 0 || layer->surface.width != kW) {
      state.SkipWithError("load_picture failed");
      break;
    }
    benchmark::DoNotOptimize(layer->surface.pixels);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
  release_layer_record(layer);
}

// The names use forward slashes although the files were registered with backslashes, so these four
// depend on the lookup treating both alike.
void BM_DecodePng(benchmark::State& state) { run_load_picture(state, "bench/picture.png"); }
void BM_DecodeJpeg(benchmark::State& state) { run_load_picture(state, "bench/picture.jpg"); }
void BM_DecodeGif(benchmark::State& state) { run_load_picture(state, "bench/picture.gif"); }
void BM_DecodeBmp(benchmark::State& state) { run_load_picture(state, "bench/picture.bmp"); }
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBmp)->Unit(benchmark::kMillisecond);

// libpng alone: the same picture read from memory into a plain 32-bit buffer (blue-green-red, filler).
void BM_LibPng(benchmark::State& state) {
  const std::vector<uint8_t>& file = files().png;
  std::vector<uint8_t> pixels(size_t(kW) * kH * 4);
  std::vector<png_bytep> rows(kH);
  // Set up once: the buffer never changes size, so the row pointers stay valid for all passes.
  for (int y = 0; y < kH; ++y) rows[size_t(y)] = &pixels[size_t(y) * kW * 4];
  for (auto _ : state) {
    struct Source { const uint8_t* p; size_t left; } src{file.data(), file.size()};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Has to be set again in each pass, because the jump buffer belongs to that pass's png struct.
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_read_struct(&png, &info, nullptr);
      state.SkipWithError("libpng failed");
      break;
    }
    png_set_read_fn(png, &src, [](png_structp p, png_bytep out, size_t n) {
      auto* s = static_cast<Source*>(png_get_io_ptr(p));
      // png_error does not return, so the copy below never reads beyond the file.
      if (n > s->left) png_error(p, "truncated");
      memcpy(out, s->p, n);
      s->p += n;
      s->left -= n;
    });
    png_read_info(png, info);
    // Transformations must be requested after png_read_info and before png_read_update_info. The
    // filler makes each pixel 4 bytes, which is the row size the buffer was laid out for.
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_LibPng)->Unit(benchmark::kMillisecond);

// libjpeg alone: jpeg_mem_src and RGB rows into a plain buffer.
void BM_LibJpeg(benchmark::State& state) {
  const std::vector<uint8_t>& file = files().jpeg;
  std::vector<uint8_t> pixels(size_t(kW) * kH * 3);
  for (auto _ : state) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and selects the next
    // row.
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = &pixels[size_t(d.output_scanline) * kW * 3];
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_LibJpeg)->Unit(benchmark::kMillisecond);

#ifdef ZEPRA_HAVE_GIFLIB
// giflib alone: the frame's colour indices, line by line into a plain buffer.
void BM_GifLib(benchmark::State& state) {
  const std::vector<uint8_t>& file = files().gif;
  std::vector<uint8_t> indices(size_t(kW) * kH);
  for (auto _ : state) {
    struct Source { const uint8_t* p; size_t left; } src{file.data(), file.size()};
    int error = 0;
    // Near the end of the data the callback returns fewer bytes than asked for, which giflib
    // treats as a read error, so a truncated file ends in the failure branch.
    GifFileType* gif = DGifOpen(&src, [](GifFileType* g, GifByteType* out, int n) {
      auto* s = static_cast<Source*>(g->UserData);
      size_t k = std::min(size_t(n), s->left);
      memcpy(out, s->p, k);
      s->p += k;
      s->left -= k;
      return int(k);
    }, &error);
    GifRecordType record;
    bool ok = gif != nullptr;
    while (ok && DGifGetRecordType(gif, &record) == GIF_OK && record != TERMINATE_RECORD_TYPE) {
      if (record == IMAGE_DESC_RECORD_TYPE) {
        if (DGifGetImageDesc(gif) != GIF_OK) { ok = false; break; }
        for (int y = 0; y < gif->Image.Height && ok; ++y)
          ok = DGifGetLine(gif, &indices[size_t(y) * kW], gif->Image.Width) == GIF_OK;
        // One frame is enough for the comparison, so the trailer is not read.
        break;
      }
      if (record == EXTENSION_RECORD_TYPE) {
        int code;
        GifByteType* ext;
        if (DGifGetExtension(gif, &code, &ext) != GIF_OK) { ok = false; break; }
        // The remaining sub-blocks of an extension must be consumed before the next record type
        // can be read; a null ext marks the last one.
        while (ext && DGifGetExtensionNext(gif, &ext) == GIF_OK) {}
      }
    }
    if (gif) DGifCloseFile(gif, &error);
    if (!ok) {
      state.SkipWithError("giflib failed");
      break;
    }
    benchmark::DoNotOptimize(indices.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_GifLib)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
