// Fuzz target of the GIF decoder: any input decodes or is refused; it never reads past the input, and
// every frame record it keeps holds exactly its frame's indices.
#include <cstddef>
#include <cstdint>
#include <vector>
#include <cstdlib>
#include <cstring>

#include "fuzz/driver/signed_input.h"
#include "graphics/picture_loader.h"
#include "script/errors.h"
#include "shell/engine_state.h"

namespace {

volatile uint32_t sink;   // keeps the reads of every pixel

void decode_one(const uint8_t* data, size_t size) {
  error_state.error_dialog_shown = true;
  DecodedPicture picture;
  if (decode_picture(kKindGif, std::span<const uint8_t>(data, size), "fuzz.gif", picture) == 0) {
    uint32_t sum = 0;
    for (size_t i = 0; i < size_t(picture.width) * size_t(picture.height) * 4; ++i) sum += picture.pixels[i];
    for (int k = 0; k < picture.gif_frame_count; ++k) {
      const uint8_t* record = picture.gif_frames[k];
      if (!record) abort();
      GifFrameHeader h;
      memcpy(&h, record, sizeof h);
      size_t n = size_t(h.width) * size_t(h.height);
      for (size_t i = 0; i < n; ++i) sum += record[kGifFrameHeaderSize + i];
    }
    sink = sum;
  }
  engine.quit_requested = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  decode_plain_and_signed(data, size, "GIF89a", decode_one);
  return 0;
}
