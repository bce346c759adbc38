// The pack archives: finding the packs of a game, mounting them and merging their directories.
//
// mount_packs runs once on the main thread during start-up (engine_init), before any other engine thread
// exists: it scans the game folder and its `pac` sub-folder (or takes the one pack appended to the
// executable), mounts update1.zpf .. update9.zpf last so that their members override earlier ones, and
// builds the merged table sorted by name hash that find_pack_member searches. Afterwards the tables are
// only read. A pack whose header or directory is damaged ends start-up with a report; nothing is read
// past a directory's stated size or past the end of a file.
#include "data/packs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <unordered_map>

#include "data/file_access.h"
#include "data/pack_format.h"
#include "data/shared_keys.h"
#include "platform/platform.h"
#include "script/errors.h"
#include "shell/engine_state.h"

PackTables pack_tables;

namespace {

// The entry count each pack's header gave when it was mounted (mount order).
std::vector<uint32_t> mounted_entry_counts;

void copy_text(std::array<char, kMountNameCapacity>* to, const char* from) {
  std::snprintf(to->data(), to->size(), "%s", from);
}

// 1..9 when the file name (without folders) is update1.zpf .. update9.zpf in any case, else 0.
int update_slot_of(const char* file_name) {
  const char* base = file_name;
  for (const char* p = file_name; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  char lowered[16];
  if (std::strlen(base) != 11) return 0;
  for (int i = 0; i < 11; ++i) lowered[i] = (base[i] >= 'A' && base[i] <= 'Z') ? char(base[i] + 32) : base[i];
  lowered[11] = '\0';
  if (std::strncmp(lowered, "update", 6) != 0 || std::strcmp(lowered + 7, ".zpf") != 0) return 0;
  return (lowered[6] >= '1' && lowered[6] <= '9') ? lowered[6] - '0' : 0;
}

// Reads the directory of pack `index` (already counted by mount_pack) into the tables. 0 or -1.
int read_pack_directory(int index, std::vector<uint8_t>* directory, uint32_t* entry_count) {
  const char* mount_name = pack_tables.mount_names[index].data();
  char open_name[kPathCapacity * 2];
  pack_open_name(index, open_name, sizeof open_name);
  DataFile file;
  if (open_data_file(&file, open_name) != 0) return report_error_plain(901040, 1, mount_name);
  uint8_t header[16];
  PackHeader h;
  data_seek_start(&file, 0);
  if (read_bytes(&file, header, sizeof header) != 0 || parse_pack_header(header, &h) != pack_format_ok)
    return report_error_plain(104120, 1, mount_name);
  // The directory must lie inside the file; a size beyond it means a damaged pack, and is refused before
  // anything is allocated for it.
  if (uint64_t(kPackHeaderSize) + h.directory_size > data_size(&file))
    return report_error_plain(104120, 1, mount_name);
  directory->resize(h.directory_size);
  data_seek_start(&file, kPackHeaderSize);
  if (read_bytes(&file, directory->data(), directory->size()) != 0)
    return report_error_plain(104120, 1, mount_name);
  *entry_count = h.entry_count;
  return 0;
}

}  // namespace

void clear_pack_tables() {
  pack_tables.pack_count = 0;
  pack_tables.entry_count = 0;
  for (auto& n : pack_tables.mount_names) n[0] = '\0';
  for (auto& n : pack_tables.disk_names) n[0] = '\0';
  for (auto& n : pack_tables.update_slots) n[0] = '\0';
  for (auto& n : pack_tables.update_disk_names) n[0] = '\0';
  pack_tables.hash.clear();
  pack_tables.pack.clear();
  pack_tables.name_pos.clear();
  pack_tables.directories.clear();
  mounted_entry_counts.clear();
}

namespace {

// The name a pack is opened by: the game folder's real name + mount name, or the mount name alone once
// packaged_game is set (the current folder is then the game folder).
void open_name_of(const char* name, char* out, size_t out_size) {
  const char* folder = engine.exe_folder_real;
  if (engine.packaged_game || !folder[0]) {
    std::snprintf(out, out_size, "%s", name);
    return;
  }
  const size_t n = std::strlen(folder);
  const bool has_separator = folder[n - 1] == '/' || folder[n - 1] == '\\';
  std::snprintf(out, out_size, "%s%s%s", folder, has_separator ? "" : "/", name);
}

}  // namespace

void pack_open_name(int pack_index, char* out, size_t out_size) {
  const auto& disk = pack_tables.disk_names[size_t(pack_index)];
  open_name_of(disk[0] ? disk.data() : pack_tables.mount_names[size_t(pack_index)].data(), out, out_size);
}

int mount_pack(const char* mount_name, const char* disk_name) {
  if (!disk_name) disk_name = mount_name;
  char open_name[kPathCapacity * 2];
  open_name_of(disk_name, open_name, sizeof open_name);
  DataFile file;
  if (open_data_file(&file, open_name) != 0) {
    report_error_plain(901040, 1, mount_name);
    return -2;
  }
  uint8_t header[16] = {};
  const uint64_t available = std::min<uint64_t>(data_size(&file), sizeof header);
  data_seek_start(&file, 0);
  if (available > 0 && read_bytes(&file, header, size_t(available)) != 0) {
    report_error_plain(901040, 1, mount_name);
    return -2;
  }
  file.close();
  PackHeader h;
  const int format = parse_pack_header(std::span<const uint8_t>(header, size_t(available)), &h);
  if (format == pack_not_a_pack) return 0;  // another file with the pack extension: ignored
  if (format != pack_format_ok) {
    report_error_plain(104120, 1, mount_name);
    return -1;
  }
  if (uint64_t(pack_tables.entry_count) + h.entry_count > uint64_t(kMaxPackEntries)) {
    report_error_plain(104140, 1, kMaxPackEntries);
    return -1;
  }
  if (pack_tables.pack_count >= kMaxPacks) {
    report_error_plain(104130, 1, kMaxPacks);
    return -1;
  }
  pack_tables.entry_count += int(h.entry_count);
  copy_text(&pack_tables.mount_names[size_t(pack_tables.pack_count)], mount_name);
  copy_text(&pack_tables.disk_names[size_t(pack_tables.pack_count)], disk_name);
  mounted_entry_counts.push_back(h.entry_count);
  ++pack_tables.pack_count;
  return 0;
}

namespace {

struct ScanFolder {
  std::string path;   // as found on disk, relative to the game folder ("." first)
  int depth;
};

struct ScanVisit {
  const ScanFolder* folder;
  std::vector<ScanFolder>* list;
  int max_depth;
  // Ordinary packs (mount name, name on disk), in the order the system listed them.
  std::vector<std::pair<std::string, std::string>> packs;
};

void visit_scan_entry(void* user, const char* name, bool is_folder) {
  auto* v = static_cast<ScanVisit*>(user);
  if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) return;
  if (is_folder) {
    if (v->folder->depth <= v->max_depth && file_names_equal(name, "pac"))
      v->list->push_back({v->folder->path + "\\" + name, v->folder->depth + 1});
    return;
  }
  if (std::strlen(name) < 4 || !has_extension(name, ".zpf")) return;
  const std::string disk = v->folder->path + "\\" + name;
  std::string mount = disk;
  normalize_file_name(mount.data());
  if (int slot = update_slot_of(name)) {
    // A later find of the same slot replaces an earlier one.
    copy_text(&pack_tables.update_slots[size_t(slot)], mount.c_str());
    copy_text(&pack_tables.update_disk_names[size_t(slot)], disk.c_str());
    return;
  }
  v->packs.push_back({std::move(mount), disk});
}

}  // namespace

int scan_for_packs(const char* start, int max_depth) {
  std::vector<ScanFolder> list;
  list.push_back({start, 1});
  for (size_t i = 0; i < list.size(); ++i) {
    const ScanFolder folder = list[i];
    ScanVisit visit{&folder, &list, max_depth, {}};
    // Listing goes through the game folder's real name; the mount names stay relative to it.
    std::string listing = folder.path;
    if (engine.exe_folder_real[0]) {
      std::string real = engine.exe_folder_real;
      if (real.back() != '/' && real.back() != '\\') real += '/';
      listing = real + folder.path;
    }
    platform.files.list_folder(listing.c_str(), visit_scan_entry, &visit);
    for (const auto& [mount, disk] : visit.packs)
      if (mount_pack(mount.c_str(), disk.c_str()) != 0) return -1;
  }
  return 0;
}

int mount_packs() {
  build_name_length_map();
  clear_pack_tables();
  if (engine.data_in_exe) {
    if (mount_pack(appended_pack_name) != 0) return -1;
  } else if (scan_for_packs(".", 1) != 0) {
    return -1;
  }
  // Every refusal of an update pack has been reported as fatal; the others are still mounted so that
  // the order of reports is that of the scan, but start-up then ends.
  bool update_refused = false;
  for (int slot = 1; slot <= 9; ++slot)
    if (pack_tables.update_slots[size_t(slot)][0])
      update_refused |= mount_pack(pack_tables.update_slots[size_t(slot)].data(),
                                   pack_tables.update_disk_names[size_t(slot)].data()) != 0;
  if (update_refused) return -1;

  const size_t total = size_t(pack_tables.entry_count);
  PackTables& t = pack_tables;
  t.hash.assign(total, 0);
  t.pack.assign(total, 0);
  t.name_pos.assign(total, 0);
  t.directories.assign(size_t(t.pack_count), {});
  // Names of the entries mounted so far (for duplicate checks), and the entries by current hash.
  std::vector<std::string> names(total);
  std::unordered_map<uint32_t, std::vector<uint32_t>> by_hash;
  by_hash.reserve(total);
  size_t j = 0;
  for (int p = 0; p < t.pack_count; ++p) {
    uint32_t count = 0;
    if (read_pack_directory(p, &t.directories[size_t(p)], &count) != 0) return -1;
    const char* mount_name = t.mount_names[size_t(p)].data();
    // The count was taken from the header at mount time; a pack changed since then is damaged.
    if (count != mounted_entry_counts[size_t(p)]) return report_error_plain(104120, 1, mount_name);
    const bool is_update = update_slot_of(mount_name) != 0;
    int result = 0;
    const int walk = walk_pack_directory(t.directories[size_t(p)], count, [&](const PackEntry& e) {
      t.hash[j] = e.hash;
      t.pack[j] = uint8_t(p);
      t.name_pos[j] = e.entry_offset + 4;
      names[j] = e.name;
      if (file_names_equal(e.name, "zsbin\\zscfg.zbn")) engine.packaged_game = 1;
      auto& bucket = by_hash[e.hash];
      for (size_t b = 0; b < bucket.size(); ++b) {
        const uint32_t k = bucket[b];
        if (t.hash[k] != e.hash || !file_names_equal(names[k].c_str(), e.name)) continue;
        if (!is_update) {
          report_error_plain(104150, 0, e.name);
          result = -1;
          return 1;
        }
        // k is overridden: its hash is changed so that it no longer answers lookups.
        const uint32_t moved = t.hash[k] == 0 ? 1 : 0;
        t.hash[k] = moved;
        bucket.erase(bucket.begin() + std::ptrdiff_t(b));
        --b;
        auto& other = by_hash[moved];
        other.insert(std::upper_bound(other.begin(), other.end(), k), k);
      }
      by_hash[e.hash].push_back(uint32_t(j));
      ++j;
      return 0;
    });
    if (result != 0) return -1;
    if (walk != pack_format_ok) return report_error_plain(104120, 1, mount_name);
  }

  // Sort by hash (unsigned), moving pack and name_pos along; stable, so equal hashes keep mount order.
  if (total > 0) {
    std::vector<uint32_t> order(total);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return t.hash[a] < t.hash[b]; });
    std::vector<uint32_t> hash(total), name_pos(total);
    std::vector<uint8_t> pack(total);
    for (size_t i = 0; i < total; ++i) {
      hash[i] = t.hash[order[i]];
      pack[i] = t.pack[order[i]];
      name_pos[i] = t.name_pos[order[i]];
    }
    t.hash.swap(hash);
    t.pack.swap(pack);
    t.name_pos.swap(name_pos);
  }
  return 0;
}
