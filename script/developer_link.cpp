// The developer link, engine side (see developer_link.h). The two blocks are shared without locks: each
// side writes only its own fields, and the engine polls the compiler's flags and its process every 10 ms
// (wall-clock waits on the process, so a virtual clock does not turn the wait into a busy loop).
#include "script/developer_link.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "data/checksums.h"
#include "data/file_access.h"
#include "platform/platform.h"
#include "script/compiled_files.h"
#include "script/errors.h"
#include "shell/engine_state.h"

namespace {

// "ZEPRAコンパイラを起動できませんでした。"
constexpr char kTextCannotStart[] =
    "ZEPRA\203R\203\223\203p\203C\203\211\202\360\213N\223\256\202\305\202\253\202\334\202\271\202\361\202\305\202\265\202\275\201B";
// "ZEPRAコンパイラとデータ通信が出来ませんでした。"
constexpr char kTextNoExchange[] =
    "ZEPRA\203R\203\223\203p\203C\203\211\202\306\203f\201[\203^\222\312\220M\202\252\217o\227\210\202\334\202\271\202\361\202"
    "\305\202\265\202\275\201B";


// Both blocks, released (and their names removed) on every path.
struct LinkBlocks {
  char first_name[64] = {};
  char files_name[64] = {};
  uint8_t* first = nullptr;
  uint8_t* files = nullptr;
  size_t files_size = 0;
  ~LinkBlocks() {
    if (files) platform.system.shm_close(files, files_size, files_name);
    if (first) platform.system.shm_close(first, kLinkBlockSize, first_name);
  }
};

int exchange_failed() {
  platform.dialog.message_box(0, kTextNoExchange, "", MB_OK | MB_SYSTEMMODAL);
  return -1;
}

// Walks the received block: 4-byte name length, name, 4-byte size, data; stops at the first entry that
// does not fit (the rest of a damaged block is ignored, nothing is read past it).
void take_files(const uint8_t* data, size_t size, uint32_t count) {
  size_t pos = 0;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t name_length, file_size;
    if (size - pos < 4) return;
    std::memcpy(&name_length, data + pos, 4);
    pos += 4;
    if (name_length == 0 || name_length >= 1024 || size - pos < name_length) return;
    char name[1024];
    std::memcpy(name, data + pos, name_length);
    name[name_length] = 0;
    pos += name_length;
    if (size - pos < 4) return;
    std::memcpy(&file_size, data + pos, 4);
    pos += 4;
    if (size - pos < file_size) return;
    if (add_link_file(name, data + pos, file_size) != 0) return;
    pos += file_size;
  }
}

}  // namespace

int run_developer_link() {
  // 1. The compiler must be there; without it the game cannot run: show the licence notice and end.
  char program[kPathCapacity + 32];
  const char* folder = engine.exe_folder_real[0] ? engine.exe_folder_real : engine.exe_folder;
  const size_t folder_length = std::strlen(folder);
  const bool separated = folder_length > 0 && (folder[folder_length - 1] == '/' || folder[folder_length - 1] == '\\');
  std::snprintf(program, sizeof program, "%s%s%s", folder, separated || folder_length == 0 ? "" : "/", "system/ZSCom/ZSCom");
  const int probe = platform.files.open_read(program);
  if (probe < 0) {
    set_error_caption("License Information");
    report_error_plain(100000, 1);
    return 1;
  }
  platform.files.close(probe);

  // 2. The first block: version and the engine's folder.
  LinkBlocks blocks;
  char tag[16];
  std::snprintf(tag, sizeof tag, "%08x", crc32_of(folder, folder_length));
  link_block_name(blocks.first_name, sizeof blocks.first_name, kLinkBlockName, tag);
  link_block_name(blocks.files_name, sizeof blocks.files_name, kLinkFilesBlockName, tag);
  blocks.first = static_cast<uint8_t*>(platform.system.shm_create(blocks.first_name, kLinkBlockSize));
  if (!blocks.first) return exchange_failed();
  std::memset(blocks.first, 0, kLinkBlockSize);
  link_write_word(blocks.first, kLinkVersionOffset, kScriptFormatVersion);
  if (folder_length >= static_cast<size_t>(kLinkFolderCapacity)) return exchange_failed();   // the block holds 380 bytes
  std::memcpy(blocks.first + kLinkFolderOffset, folder, folder_length + 1);
  std::atomic_thread_fence(std::memory_order_release);

  // 3. Start the compiler.
  const char* args[] = {program, "zs", tag, nullptr};
  const int process = platform.system.start_process(program, args, false, nullptr);
  if (process <= 0) {
    platform.dialog.message_box(0, kTextCannotStart, "", MB_OK | MB_SYSTEMMODAL);
    return 1;
  }
  log_line(nullptr, "developer link: compiler started");

  // 5. Until the compiler has finished (or ended without finishing).
  int exit_code = 0;
  for (;;) {
    if (link_read_word(blocks.first, kLinkDoneOffset) == 1) break;
    const int state = platform.system.wait_process(process, 10, &exit_code);
    if (state != 0) {
      if (link_read_word(blocks.first, kLinkDoneOffset) == 1) break;   // finished just before it ended
      return 1;
    }
  }

  // 6. The second block, of the announced size.
  const uint32_t count = link_read_word(blocks.first, kLinkFileCountOffset);
  uint32_t size = link_read_word(blocks.first, kLinkFilesSizeOffset);
  if (size == 0) size = 16;
  blocks.files_size = size;
  blocks.files = static_cast<uint8_t*>(platform.system.shm_create(blocks.files_name, size));
  if (!blocks.files) return exchange_failed();
  std::memset(blocks.files, 0, size);
  link_write_word(blocks.first, kLinkReadyOffset, 1);

  // 7. The compiler fills the block and ends.
  for (;;) {
    const int state = platform.system.wait_process(process, 10, &exit_code);
    if (state != 0) break;
  }

  // 8. The files, copied out of the block.
  std::atomic_thread_fence(std::memory_order_acquire);
  if (count > 0 && size > 0) {
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size]);
    if (!copy) return report_error_plain(100010, 1), 1;
    std::memcpy(copy.get(), blocks.files, size);
    take_files(copy.get(), size, count);
  }

  // 9. The project folder and the result.
  char project[kLinkFolderCapacity];
  std::memcpy(project, blocks.first + kLinkFolderOffset, sizeof project);
  project[sizeof project - 1] = 0;
  const uint32_t result = link_read_word(blocks.first, kLinkResultOffset);
  std::snprintf(engine.project_folder, sizeof engine.project_folder, "%s", project);
  if (result != 1) return 1;
  if (engine.project_folder[0]) platform.files.set_current_folder(engine.project_folder);
  log_line(nullptr, "developer link: %u files received", count);
  return 0;
}
