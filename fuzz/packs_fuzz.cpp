// Pack files of arbitrary bytes, through the format readers and then through the engine itself: the
// input is taken as a whole pack, its header and directory are walked, and it is mounted from a game
// folder and every member it names is read (with checks, repair and inflation). Every entry the walk
// accepts must lie inside the stated directory; nothing may crash, read past a buffer or leak.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "data/file_access.h"
#include "data/pack_format.h"
#include "data/packs.h"
#include "data/shared_keys.h"
#include "platform/platform.h"
#include "script/errors.h"
#include "shell/engine_state.h"

namespace {

void check_directory(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  PackHeader header;
  if (parse_pack_header(bytes, &header) != pack_format_ok) return;
  if (uint64_t(kPackHeaderSize) + header.directory_size > size) return;   // the mount refuses it
  std::span<const uint8_t> directory = bytes.subspan(kPackHeaderSize, header.directory_size);
  uint64_t end_of_entries = kPackHeaderSize;
  (void)walk_pack_directory(directory, header.entry_count, [&](const PackEntry& e) {
    const uint64_t end = uint64_t(e.entry_offset) + kPackEntryFixedSize + e.name_length;
    if (e.entry_offset != end_of_entries || end > kPackHeaderSize + uint64_t(header.directory_size)) std::abort();
    end_of_entries = end;
    return 0;
  });
}

// A game folder under /tmp that holds the input as its only pack.
const std::filesystem::path& game_folder() {
  static const std::filesystem::path folder = [] {
    PlatformOptions options;
    options.headless = true;
    if (platform_start(options) != 0) std::abort();
    build_name_length_map();
    char pattern[] = "/tmp/zepra-fuzz-packs-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    std::filesystem::path p = pattern;
    std::filesystem::current_path(p);
    std::snprintf(engine.exe_folder_real, sizeof engine.exe_folder_real, "%s/", p.c_str());
    // A plain copy of the name: the handler runs after the static path is destroyed.
    static char folder_name[sizeof pattern];
    std::memcpy(folder_name, pattern, sizeof pattern);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder_name, ec);
    });
    return p;
  }();
  return folder;
}

void mount_and_read(const uint8_t* data, size_t size) {
  const auto& folder = game_folder();
  std::ofstream(folder / "game.zpf", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  engine.quit_requested = 0;
  engine.packaged_game = 0;
  reset_error_state();
  if (mount_packs() == 0) {
    for (int j = 0; j < pack_tables.entry_count; ++j) {
      const auto& dir = pack_tables.directories[pack_tables.pack[size_t(j)]];
      size_t cursor = pack_tables.name_pos[size_t(j)] - 4 - kPackHeaderSize;
      PackEntry e;
      if (decode_pack_entry(dir, &cursor, &e) != pack_format_ok) std::abort();   // checked at mount
      FileHandle h;
      if (load_file(&h, e.name, false) == 0) std::free(h.data);
    }
  }
  clear_pack_tables();
  std::error_code ec;
  std::filesystem::remove(folder / "info.txt", ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_directory(data, size);
  mount_and_read(data, size);
  return 0;
}
