// Fuzz target of the BMP decoder: any input decodes or is refused; it never reads past the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/driver/signed_input.h"
#include "graphics/picture_loader.h"
#include "script/errors.h"
#include "shell/engine_state.h"

namespace {

volatile uint32_t sink;   // keeps the reads of every pixel

void decode_one(const uint8_t* data, size_t size) {
  error_state.error_dialog_shown = true;   // one report after another, no dialog
  DecodedPicture picture;
  if (decode_picture(kKindBmp, std::span<const uint8_t>(data, size), "fuzz.bmp", picture) == 0) {
    // Touch every pixel, so that a short buffer shows up under the sanitizers.
    uint32_t sum = 0;
    for (size_t i = 0; i < size_t(picture.width) * size_t(picture.height) * 4; ++i) sum += picture.pixels[i];
    sink = sum;
  }
  engine.quit_requested = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  decode_plain_and_signed(data, size, "BM", decode_one);
  return 0;
}
