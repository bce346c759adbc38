// The pack archives: mounting the packs of the game folder (or the one pack appended to the executable)
// and the merged directory the file access layer looks members up in.
//
// Built on the main thread during start-up (mount_packs, before any other engine thread exists) and
// only read afterwards, from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kMaxPacks = 100;
constexpr int kMaxPackEntries = 100000;
constexpr int kMountNameCapacity = 1024;
// The placeholder mount name of the pack appended to the executable (never used as a path).
inline constexpr char appended_pack_name[] = "*";

struct PackTables {
  std::array<std::array<char, kMountNameCapacity>, kMaxPacks> mount_names{};
  int pack_count = 0;
  int entry_count = 0;
  // The merged directory, sorted by hash after mounting. An overridden entry's hash is changed (0 <-> 1)
  // so it no longer answers lookups.
  std::vector<uint32_t> hash;
  std::vector<uint8_t> pack;        // index into mount_names
  std::vector<uint32_t> name_pos;   // offset in the pack of the entry's disguised length byte
  // Each mounted pack's directory (the bytes after its header), kept so that lookups compare names
  // without opening the pack; every entry was checked to lie inside it when it was mounted.
  std::vector<std::vector<uint8_t>> directories;
  // The same paths as the scan found them on disk (real letter case), what the packs are opened by: a
  // lower-cased folder name may not exist on a case-sensitive disk.
  std::array<std::array<char, kMountNameCapacity>, kMaxPacks> disk_names{};
  // Mount names of update1.zpf ... update9.zpf (index 1..9), mounted after all other packs, and their
  // names on disk.
  std::array<std::array<char, kMountNameCapacity>, 10> update_slots{};
  std::array<std::array<char, kMountNameCapacity>, 10> update_disk_names{};
};
extern PackTables pack_tables;

// Fills the mount tables; may set engine.packaged_game. 0, or -1 after a fatal report.
[[nodiscard]] int mount_packs();
// Breadth-first walk from start (the game folder ".") admitting `pac` sub-folders up to max_depth.
[[nodiscard]] int scan_for_packs(const char* start, int max_depth);
// 0 mounted or silently ignored (not a pack); -1 refused (reported); -2 could not be opened (reported).
// disk_name is the path as found on disk (defaults to the mount name).
[[nodiscard]] int mount_pack(const char* mount_name, const char* disk_name = nullptr);
// Empties the mount tables (mount_packs does it first).
void clear_pack_tables();
// The name a pack is opened by: the game folder + mount name, or the mount name once packaged_game.
void pack_open_name(int pack_index, char* out, size_t out_size);

// Reads the engine's size record and the data appended at that offset; sets engine.packaged_game,
// engine.data_in_exe and engine.screen_saver_mode, and the pack base. Always 0 (an absent or foreign
// block just means the executable carries no game).
int check_appended_data();
// The same check over any file with a given recorded size (what check_appended_data does for the running
// executable; the tests and the bundler use it directly). 1 when the appended block was taken, else 0.
int check_appended_data_of(const char* executable, uint32_t recorded_size);

// The screen-saver preview of the appended block (24-bit BMP), offset in the executable and size.
extern uint64_t appended_preview_offset;
extern uint32_t appended_preview_size;

// The size record inside the engine binary: a unique marker followed by the 4-byte little-endian size of
// the engine file, 0 in an unbundled engine. `zpack bundle` finds the marker in a copy of the engine and
// patches the value.
constexpr size_t kSizeRecordMarkerLength = 16;
struct SizeRecord {
  char marker[kSizeRecordMarkerLength];
  uint8_t size_le[4];
};
extern "C" const volatile SizeRecord zepra_size_record;
uint32_t recorded_executable_size();
