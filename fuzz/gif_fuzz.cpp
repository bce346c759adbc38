// Fuzz target of the GIF decoder: any input decodes or is refused; it never reads past the input, and
// every frame record it keeps holds exactly its frame's indices.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "graphics/picture_loader.h"
#include "script/errors.h"
#include "shell/engine_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
    static volatile uint32_t sink;
    sink = sum;
  }
  engine.quit_requested = 0;
  return 0;
}
