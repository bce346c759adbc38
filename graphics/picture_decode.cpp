// What every decoder shares: the decoded-picture buffer with the surface size rule, the memory
// message, the dispatch by kind code, the transparent fill and the PSD refusal.
#include "graphics/picture_loader.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "script/errors.h"

namespace {

// "メモリ確保エラーです。[%s](%d, %d)" in Shift-JIS.
constexpr char kMemoryMessage[] =
    "\x83\x81\x83\x82\x83\x8a\x8a\x6d\x95\xdb\x83\x47\x83\x89\x81\x5b\x82\xc5\x82\xb7\x81\x42"
    "[%s](%d, %d)";

}  // namespace

DecodedPicture::~DecodedPicture() { reset(); }

void DecodedPicture::reset() {
  free(pixels);
  pixels = nullptr;
  if (gif_frames) {
    for (int i = 0; i < kGifFrameSlots; ++i) free(gif_frames[i]);
    free(gif_frames);
    gif_frames = nullptr;
  }
  width = height = 0;
  has_alpha = 0;
  all_opaque = 0;
  gif_frame_count = 0;
}

size_t picture_buffer_size(int32_t width, int32_t height) {
  if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) return 0;
  size_t row = size_t(width) * 4;
  return row + row * size_t(height) + 4;
}

void report_memory_message(const char* name, int32_t width, int32_t height) {
  char text[1400];
  snprintf(text, sizeof text, kMemoryMessage, name ? name : "", int(width), int(height));
  if (platform.dialog.message_box) platform.dialog.message_box(0, text, "", MB_OK | MB_SYSTEMMODAL);
}

int allocate_decoded(DecodedPicture& out, int32_t width, int32_t height, const char* name) {
  size_t bytes = picture_buffer_size(width, height);
  if (bytes == 0) return report_error(100091, 1, name);
  uint8_t* p = static_cast<uint8_t*>(malloc(bytes));
  if (!p) {
    report_memory_message(name, width, height);
    return report_error(100010, 1);
  }
  // The spare row and bytes past the picture are zeroed: filters that read one pixel too far see
  // transparent black, not stale heap.
  size_t picture = size_t(width) * 4 * size_t(height);
  memset(p + picture, 0, bytes - picture);
  free(out.pixels);
  out.pixels = p;
  out.width = width;
  out.height = height;
  return 0;
}

void apply_transparent_fill(DecodedPicture& picture) {
  if (!picture.pixels || picture.all_opaque) return;
  size_t count = size_t(picture.width) * size_t(picture.height);
  uint8_t* p = picture.pixels;
  for (size_t i = 0; i < count; ++i, p += 4) {
    if (p[3] == 0) { p[0] = 0x80; p[1] = 0x80; p[2] = 0x80; }
  }
}

int refuse_psd(std::span<const uint8_t> file, const char* name) {
  // The header is read only to say what the file is; the engine shows no PSD pictures.
  (void)file;
  return report_error(100220, 1, name);
}

namespace {

// Decoders by file kind code; kinds without a decoder (unknown, sounds) are null.
using PictureDecoder = int (*)(std::span<const uint8_t> file, const char* name, DecodedPicture& out);
int decode_psd(std::span<const uint8_t> file, const char* name, DecodedPicture&) { return refuse_psd(file, name); }
constexpr std::array<PictureDecoder, 8> kDecoders = {
    nullptr,      // 0 unknown
    decode_bmp,   // 1 BMP
    decode_png,   // 2 PNG
    decode_jpeg,  // 3 JPEG
    decode_gif,   // 4 GIF
    nullptr,      // 5 WAV
    nullptr,      // 6 Ogg Vorbis
    decode_psd,   // 7 PSD: recognised and refused
};
static_assert(kDecoders.size() == kKindPsd + 1);

}  // namespace

int decode_picture(uint8_t kind, std::span<const uint8_t> file, const char* name, DecodedPicture& out) {
  out.reset();
  PictureDecoder decoder = kind < kDecoders.size() ? kDecoders[kind] : nullptr;
  if (!decoder) return -2;   // the caller reports 100030 with the script's name
  if (decoder(file, name, out) != 0) {
    out.reset();
    return -1;
  }
  apply_transparent_fill(out);
  return 0;
}
