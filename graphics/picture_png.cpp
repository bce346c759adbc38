// The PNG decoder on libpng 1.6: every colour type and depth is turned into blue-green-red-alpha by
// libpng's own transformations, and the interlace passes are read straight into the picture.
//
// libpng reports errors by calling its error routine, which must not return: ours jumps back to the
// decoder, which destroys the structures and fails. A read past the end of the file is such an error,
// so a truncated file never reads beyond its buffer.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "graphics/picture_loader.h"
#include "script/errors.h"
#include "shell/engine_state.h"

namespace {

struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t pos;
  char message[128];
};

void png_read_from_memory(png_structp png, png_bytep out, size_t length) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > src->size - src->pos) png_error(png, "file truncated");
  memcpy(out, src->data + src->pos, length);
  src->pos += length;
}

[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
  auto* src = static_cast<PngSource*>(png_get_error_ptr(png));
  snprintf(src->message, sizeof src->message, "%s", message ? message : "");
  png_longjmp(png, 1);
}

void png_warn(png_structp, png_const_charp) {}

// Destroys the structures on every path out of the decoder.
struct PngStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_infop end_info = nullptr;
  ~PngStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, end_info ? &end_info : nullptr); }
};

// The part that libpng may leave by longjmp: it touches no object with a destructor, so the jump
// skips nothing that needs cleaning up (the caller owns the structures and the output).
int decode_png_body(png_structp png, png_infop info, png_infop end_info, DecodedPicture& out,
                    png_bytep* rows, int* too_large) {
  if (setjmp(png_jmpbuf(png))) return -1;
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (width >= uint32_t(kMaxPictureSide) + 1 || height >= uint32_t(kMaxPictureSide) + 1) {
    *too_large = 1;
    return -1;
  }
  bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && (depth < 8 || has_trns)) png_set_expand_gray_1_2_4_to_8(png);
  if (has_trns) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_RGB || colour == PNG_COLOR_TYPE_PALETTE)
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  double file_gamma = 0;
  if (png_get_gAMA(png, info, &file_gamma)) png_set_gamma(png, double(2.2f), file_gamma);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(width) * 4) png_error(png, "unexpected row layout");

  // The output buffer is allocated outside the jump region's objects: a plain malloc the caller frees.
  out.width = int32_t(width);
  out.height = int32_t(height);
  out.has_alpha = colour == PNG_COLOR_TYPE_GRAY_ALPHA || colour == PNG_COLOR_TYPE_RGB_ALPHA;
  out.all_opaque = !out.has_alpha && !has_trns;   // the filler byte is 255
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.pixels + size_t(y) * width * 4;
  png_read_image(png, rows);
  png_read_end(png, end_info);
  return 0;
}

// Reads the header only, to size the output before the body decodes into it.
int read_png_size(std::span<const uint8_t> file, uint32_t* width, uint32_t* height) {
  static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 + 8 + 13 || memcmp(file.data(), signature, 8) != 0) return -1;
  const uint8_t* ihdr = file.data() + 8;
  if (memcmp(ihdr + 4, "IHDR", 4) != 0) return -1;
  auto be32 = [](const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
  };
  *width = be32(ihdr + 8);
  *height = be32(ihdr + 12);
  return 0;
}

}  // namespace

int decode_png(std::span<const uint8_t> file, const char* name, DecodedPicture& out) {
  PngSource src{file.data(), file.size(), 0, {}};
  PngStructs s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, png_fail, png_warn);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (s.png) s.end_info = png_create_info_struct(s.png);
  if (!s.png || !s.info || !s.end_info) return report_error(100200, 1, name);
  png_set_read_fn(s.png, &src, png_read_from_memory);

  // The picture size from IHDR sizes the output; libpng checks the same header again and refuses a
  // file whose header is damaged before any row is written.
  uint32_t width = 0, height = 0;
  if (read_png_size(file, &width, &height) != 0) {
    log_line("picture", "[%s] PNG: no PNG signature or header", name);
    return report_error(100200, 1, name);
  }
  if (width > uint32_t(kMaxPictureSide) || height > uint32_t(kMaxPictureSide))
    return report_error(100091, 1, name);
  if (width == 0 || height == 0) return report_error(100200, 1, name);
  if (allocate_decoded(out, int32_t(width), int32_t(height), name) != 0) return -1;

  png_bytep rows[kMaxPictureSide];
  int too_large = 0;
  int rc = decode_png_body(s.png, s.info, s.end_info, out, rows, &too_large);
  if (too_large) return report_error(100091, 1, name);
  if (rc != 0 || out.width != int32_t(width) || out.height != int32_t(height)) {
    log_line("picture", "[%s] PNG: %s", name, src.message);
    return report_error(100200, 1, name);
  }
  if (engine.quit_requested) return -1;
  return 0;
}
