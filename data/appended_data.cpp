// Data appended to the executable: a game shipped as one file is a copy of the engine followed by a
// "ZSER" block that holds an optional screen-saver preview and a complete pack.
//
// The engine learns its own size from zepra_size_record, a marked 4-byte value in its read-only data
// that `zpack bundle` patches in the copy it writes (0 in an unbundled engine). engine_main calls
// check_appended_data once on the main thread before anything else reads files.
#include "data/packs.h"

#include <cstring>

#include "data/file_access.h"
#include "data/pack_format.h"
#include "platform/platform.h"
#include "shell/engine_state.h"

// `used` keeps the record in the binary even where nothing seems to read it; volatile keeps the
// compiler from folding its value (0 here) into the code that reads it.
extern "C" [[gnu::used]] const volatile SizeRecord zepra_size_record = {
    {'Z', 'e', 'P', 'r', 'A', '.', 's', 'I', 'z', 'E', '#', 0x7F, 0x13, 'r', 'E', 'c'},
    {0, 0, 0, 0},
};

uint64_t appended_preview_offset = 0;
uint32_t appended_preview_size = 0;

uint32_t recorded_executable_size() {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = zepra_size_record.size_le[i];
  return load_u32le(b);
}

int check_appended_data_of(const char* executable, uint32_t recorded_size) {
  if (recorded_size == 0 || recorded_size == 4) return 0;
  DataFile file;
  if (open_plain_file(&file, executable) != 0) return 0;
  if (file.file_size == 0 || file.file_size == recorded_size) return 0;
  uint8_t header[kAppendedHeaderSize];
  data_seek_start(&file, recorded_size);
  if (read_bytes(&file, header, sizeof header) != 0) return 0;
  if (std::memcmp(header, appended_magic, 4) != 0) return 0;
  const uint32_t pack_offset = load_u32le(header + 4);
  const uint32_t preview_size = load_u32le(header + 8);
  engine.packaged_game = 1;
  engine.data_in_exe = 1;
  engine.screen_saver_mode = preview_size != 0;
  appended_pack_base = uint64_t(recorded_size) + pack_offset;
  appended_preview_offset = uint64_t(recorded_size) + kAppendedHeaderSize;
  // A preview that does not fit in the file is not shown (the screen saver finds size 0).
  appended_preview_size =
      appended_preview_offset + preview_size <= file.file_size ? preview_size : 0;
  return 1;
}

int check_appended_data() {
  (void)check_appended_data_of(executable_file_path(), recorded_executable_size());
  return 0;
}
