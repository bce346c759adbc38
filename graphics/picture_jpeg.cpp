// The JPEG decoder on libjpeg (version 62 interface): grey and colour pictures, baseline, progressive
// and arithmetic-coded, read from memory through the engine's own source manager.
//
// libjpeg's fatal errors jump back to the decoder, which destroys the decompressor and fails. The
// source manager never hands out bytes beyond the file: at the end it supplies an end-of-image marker,
// as libjpeg's convention for memory buffers asks, and the library pads what is missing.
#include <cstdio>   // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "graphics/picture_loader.h"
#include "script/errors.h"

namespace {

struct JpegError {
  jpeg_error_mgr base;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_fail(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  err->base.format_message(info, err->message);
  longjmp(err->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}   // warnings (a padded truncated scan) are not shown

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void source_init(j_decompress_ptr) {}
boolean source_fill(j_decompress_ptr info) {
  // The file is used up: give libjpeg an end marker so it finishes with what it has.
  info->src->next_input_byte = kEndOfImage;
  info->src->bytes_in_buffer = 2;
  return TRUE;
}
void source_skip(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = info->src;
  while (size_t(count) > src->bytes_in_buffer) {
    count -= long(src->bytes_in_buffer);
    source_fill(info);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= size_t(count);
}
void source_term(j_decompress_ptr) {}

}  // namespace

int decode_jpeg(std::span<const uint8_t> file, const char* name, DecodedPicture& out) {
  jpeg_decompress_struct info;
  JpegError err;
  memset(&info, 0, sizeof info);
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = jpeg_fail;
  err.base.emit_message = jpeg_quiet;
  err.message[0] = 0;

  // Everything from here to the end may be left by longjmp; the decompressor is destroyed on both
  // paths. Only plain data lives in this region.
  volatile int too_large = 0;
  volatile int out_of_memory = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    if (too_large) return report_error(100091, 1, name);
    if (out_of_memory) return -1;
    log_line("picture", "[%s] JPEG: %s", name, err.message);
    return report_error(100210, 1, name);
  }
  jpeg_create_decompress(&info);
  auto* src = static_cast<jpeg_source_mgr*>((*info.mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, sizeof(jpeg_source_mgr)));
  src->init_source = source_init;
  src->fill_input_buffer = source_fill;
  src->skip_input_data = source_skip;
  src->resync_to_restart = jpeg_resync_to_restart;
  src->term_source = source_term;
  src->next_input_byte = file.data();
  src->bytes_in_buffer = file.size();
  info.src = src;

  jpeg_read_header(&info, TRUE);
  if (info.image_width > uint32_t(kMaxPictureSide) || info.image_height > uint32_t(kMaxPictureSide)) {
    too_large = 1;
    longjmp(err.jump, 1);
  }
  int components = info.num_components;
  if (components != 1 && components != 3) {
    snprintf(err.message, sizeof err.message, "%d components", components);
    longjmp(err.jump, 1);
  }
#ifdef JCS_EXTENSIONS
  // The library writes blue, green, red, 255 itself, for grey and colour alike.
  info.out_color_space = JCS_EXT_BGRA;
  constexpr bool direct = true;
#else
  info.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  constexpr bool direct = false;
#endif
  jpeg_start_decompress(&info);
  if (info.output_width > uint32_t(kMaxPictureSide) || info.output_height > uint32_t(kMaxPictureSide) ||
      info.output_width == 0 || info.output_height == 0) {
    too_large = info.output_width != 0 && info.output_height != 0;
    longjmp(err.jump, 1);
  }
  int32_t width = int32_t(info.output_width), height = int32_t(info.output_height);
  if (allocate_decoded(out, width, height, name) != 0) {
    out_of_memory = 1;
    longjmp(err.jump, 1);
  }
  if (direct) {
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = out.pixels + size_t(info.output_scanline) * size_t(width) * 4;
      jpeg_read_scanlines(&info, &row, 1);
    }
  } else {
    // One row of width x components + 16 bytes, spread into the picture.
    JSAMPARRAY buffer = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                  JDIMENSION(width * components + 16), 1);
    while (info.output_scanline < info.output_height) {
      uint8_t* dst = out.pixels + size_t(info.output_scanline) * size_t(width) * 4;
      jpeg_read_scanlines(&info, buffer, 1);
      const uint8_t* s = buffer[0];
      if (components == 3) {
        for (int32_t x = 0; x < width; ++x, s += 3, dst += 4) {
          dst[0] = s[2]; dst[1] = s[1]; dst[2] = s[0]; dst[3] = 255;
        }
      } else {
        for (int32_t x = 0; x < width; ++x, ++s, dst += 4) {
          dst[0] = dst[1] = dst[2] = *s; dst[3] = 255;
        }
      }
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  out.has_alpha = 0;
  out.all_opaque = 1;
  return 0;
}
