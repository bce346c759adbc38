// Configuration files of arbitrary bytes: the input is read as the project configuration and as the
// player's machine settings. Every out-of-range field must be refused with its error, never read past
// the bytes given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/platform.h"
#include "script/errors.h"
#include "shell/configuration.h"
#include "shell/engine_state.h"
#include "shell/window_slots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    PlatformOptions options;
    options.headless = true;
    if (platform_start(options) != 0) std::abort();
    if (create_window_slots() != 0) std::abort();
    return true;
  }();
  (void)ready;
  std::span<const uint8_t> bytes(data, size);
  engine.quit_requested = 0;
  reset_error_state();
  const int result = apply_project_config(bytes);
  if (result != 0 && result != 1) std::abort();
  if (result == 0 && (engine.config.screen_width > 2048 || engine.config.screen_height > 2048)) std::abort();
  apply_machine_settings(bytes);
  return 0;
}
