// The configuration readers: zscfg.dat (the player's machine settings, never fails), zsbin\zscfg.zbn
// (the project configuration, every value range-checked before it is used), the system facts and the
// write probe. Run once by engine_init on the main thread.
#include "shell/configuration.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "data/file_access.h"
#include "platform/platform.h"
#include "script/errors.h"
#include "shell/engine.h"
#include "shell/engine_state.h"
#include "shell/window_slots.h"

namespace {

constexpr size_t kMachineSettingsSize = 128;   // 32 little-endian int32 values
constexpr size_t kTitleCapacity = 128;
constexpr size_t kConfigTitleOffset = 66;

uint32_t read_u32_le(std::span<const uint8_t> b, size_t offset) {
  if (offset + 4 > b.size()) return 0;
  return static_cast<uint32_t>(b[offset]) | (static_cast<uint32_t>(b[offset + 1]) << 8) |
         (static_cast<uint32_t>(b[offset + 2]) << 16) | (static_cast<uint32_t>(b[offset + 3]) << 24);
}

// Applies value to setting when it is exactly 0 or 1.
void apply_switch(uint8_t* setting, uint32_t value) {
  if (value == 0 || value == 1) *setting = static_cast<uint8_t>(value);
}

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

}  // namespace

void apply_machine_settings(std::span<const uint8_t> bytes) {
  MachineSettings& m = engine.machine;
  // Values past a short file read as 0.
  apply_switch(&m.movie_method, read_u32_le(bytes, 0 * 4));
  apply_switch(&m.allow_sse, read_u32_le(bytes, 2 * 4));
  apply_switch(&m.allow_sse2, read_u32_le(bytes, 3 * 4));
  if (read_u32_le(bytes, 4 * 4) == 0) m.multi_threading = 0;  // only 0 acts: one row worker
  apply_switch(&m.direct_draw, read_u32_le(bytes, 5 * 4));
  apply_switch(&m.fullscreen_stretch, read_u32_le(bytes, 6 * 4));
  // Values 1, 7, 12 and 13 are reserved and have no effect; the rest are not read.
}

int read_machine_settings() {
  char path[kPathCapacity + 16];
  std::snprintf(path, sizeof path, "%s/zscfg.dat", engine.exe_folder_real);
  uint8_t bytes[kMachineSettingsSize] = {};
  size_t got = 0;
  const int handle = platform.files.open_read ? platform.files.open_read(path) : -1;
  if (handle < 0) return 0;  // missing: every default stays
  while (got < kMachineSettingsSize) {
    const int64_t n = platform.files.read(handle, bytes + got, kMachineSettingsSize - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  platform.files.close(handle);
  // A short file leaves the missing values 0, which then act like values of 0.
  apply_machine_settings(std::span<const uint8_t>(bytes, kMachineSettingsSize));
  return 0;
}

int worker_count_for(int processor_count, int multi_threading) {
  const int maximum = multi_threading ? 2 : 1;
  const int count = processor_count > 1 ? processor_count : 1;
  return count < maximum ? count : maximum;
}

int read_system_facts() {
  SystemFacts& f = engine.facts;
  f.os_code = kLinuxOsCode;
  f.processor_count = platform.system.processor_count ? platform.system.processor_count() : 1;
  if (f.processor_count < 1) f.processor_count = 1;
  f.worker_count = worker_count_for(f.processor_count, engine.machine.multi_threading);
  int w = 0, h = 0, depth = 32, refresh = 60;
  if (platform.system.desktop) platform.system.desktop(&w, &h, &depth, &refresh);
  f.desktop_width = w;
  f.desktop_height = h;
  f.desktop_depth = depth;
  f.desktop_refresh = refresh < 60 ? -1 : refresh;
  return 0;
}

int apply_project_config(std::span<const uint8_t> b) {
  // Every field lies before the title; a file too short for them is damaged.
  if (b.size() < kConfigTitleOffset) return report_error_plain(901020, 1), 1;
  uint32_t width = read_u32_le(b, 16), height = read_u32_le(b, 20);
  if (width == 0 && height == 0) {
    width = static_cast<uint32_t>(engine.facts.desktop_width);
    height = static_cast<uint32_t>(engine.facts.desktop_height);
  } else if (width - 128u > 1920u || height - 16u > 2032u) {  // unsigned: below the minimum wraps high
    report_error_plain(901020, 1);
    return 1;
  }
  WindowSlot& main = window_slots[0];
  main.width = static_cast<int32_t>(width);
  main.height = static_cast<int32_t>(height);
  main.visible = static_cast<uint8_t>(read_u32_le(b, 24) & 0xFF);

  // The title length is checked before the title is copied anywhere.
  const size_t title_length = static_cast<size_t>(b[64]) | (static_cast<size_t>(b[65]) << 8);
  if (title_length > kTitleCapacity) {
    report_error_plain(901000, 1);
    return 1;
  }
  if (kConfigTitleOffset + title_length > b.size()) {  // the title runs past the end of the file
    report_error_plain(901000, 1);
    return 1;
  }
  const uint32_t threaded = read_u32_le(b, 40);
  if (threaded > 1) {
    report_error_plain(901020, 1);
    return 1;
  }

  ProjectConfig& c = engine.config;
  if (title_length == 0) {
    std::snprintf(c.title, sizeof c.title, " ");
  } else {
    std::memcpy(c.title, b.data() + kConfigTitleOffset, title_length);
    c.title[title_length] = 0;
  }
  std::snprintf(main.title, sizeof main.title, "%s", c.title);
  c.screen_width = width;
  c.screen_height = height;
  c.visible_at_start = main.visible;
  engine.threaded_frames = static_cast<uint8_t>(threaded);
  c.debug_mode = static_cast<uint8_t>(read_u32_le(b, 44) & 0xFF);
  c.sound_enabled = static_cast<uint8_t>(read_u32_le(b, 48) & 0xFF);
  c.resizable_frame = static_cast<uint8_t>(read_u32_le(b, 52) & 0xFF);
  c.framed_window = static_cast<uint8_t>(read_u32_le(b, 56) & 0xFF);
  for (int i = 0; i < 4; ++i) c.picture_probe[i] = b[28 + i];
  for (int i = 0; i < 2; ++i) c.sound_probe[i] = b[36 + i];
  c.base_width = static_cast<int>(width);
  c.base_height = static_cast<int>(height);
  return 0;
}

int read_project_config() {
  FileHandle file;
  if (load_file(&file, "zsbin\\zscfg.zbn", true) != load_ok) return -1;  // reported by the file layer
  std::unique_ptr<uint8_t, FreeDeleter> owner(file.data);
  const size_t size = file.size > 0 ? static_cast<size_t>(file.size) : 0;
  return apply_project_config(std::span<const uint8_t>(file.data, size));
}

int probe_write_access() {
  engine.facts.read_only_folder = 0;
  const int handle = platform.files.open_write ? platform.files.open_write("zscfg.ini", false) : -1;
  if (handle < 0) {
    engine.facts.read_only_folder = 1;
    return 0;
  }
  platform.files.close(handle);
  if (platform.files.remove) platform.files.remove("zscfg.ini");
  return 0;
}
