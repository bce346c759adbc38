// The file access layer: one loader for every data file, in the lookup order memory files, developer-link
// files, disk, packs; pack members are checked, repaired and inflated here.
//
// Who calls it: the configuration readers and the script loader during start-up (main thread), picture
// and text loaders on the frame thread, sound loading on the sound thread. Calls may overlap: nothing here
// keeps a stream or a position between calls (pack reads use explicit offsets), and the tables it reads
// (memory banks, link files, pack tables) are changed only on the frame thread or before it starts.
// Disk access goes through platform.files, which finds names case-insensitively; large plain members are
// copied out of a read-only mapping of their pack and checksummed in the same pass.
#include "data/file_access.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

#include "data/checksums.h"
#include "data/pack_format.h"
#include "data/packs.h"
#include "platform/platform.h"
#include "script/errors.h"
#include "shell/engine_state.h"

std::array<MemoryBank, kMemoryBankCount> memory_banks;
uint64_t appended_pack_base = 0;

namespace {

struct LinkFile {
  std::string name;
  std::vector<uint8_t> bytes;
};
std::vector<LinkFile> link_files;

// [%s] ファイルに破損が見つかりました。修復を試みます。
constexpr char kLogDamageFound[] =
    "[%s] \203t\203@\203C\203\213\202\311\224j\221\271\202\252\214\251\202\302\202\251\202\350\202\334"
    "\202\265\202\275\201B\217C\225\234\202\360\216\216\202\335\202\334\202\267\201B";
// [%s] ファイルの修復に成功しました。
constexpr char kLogRepaired[] =
    "[%s] \203t\203@\203C\203\213\202\314\217C\225\234\202\311\220\254\214\367\202\265\202\334\202\265"
    "\202\275\201B";

uint8_t fold(uint8_t b) { return (b >= 'A' && b <= 'Z') ? uint8_t(b + 32) : b; }

// Equal ignoring ASCII case; a Shift-JIS trail byte is compared exactly.
bool names_equal(const char* a, size_t a_length, const char* b, size_t b_length) {
  if (a_length != b_length) return false;
  for (size_t i = 0; i < a_length; ++i) {
    const uint8_t x = uint8_t(a[i]), y = uint8_t(b[i]);
    if (is_sjis_lead(x) && i + 1 < a_length) {
      if (x != y || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (fold(x) != fold(y)) return false;
  }
  return true;
}


uint8_t* allocate(size_t size) { return static_cast<uint8_t*>(std::malloc(size ? size : 1)); }

struct FreeBuffer {
  void operator()(uint8_t* p) const { std::free(p); }
};
// A read buffer: handed to the caller only when the read succeeded, freed on every other path.
using Buffer = std::unique_ptr<uint8_t, FreeBuffer>;

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Names.

bool file_names_equal(const char* a, const char* b) { return names_equal(a, std::strlen(a), b, std::strlen(b)); }

void normalize_file_name(char* text) {
  for (uint8_t* p = reinterpret_cast<uint8_t*>(text); *p; ++p) {
    if (is_sjis_lead(*p)) {
      if (!p[1]) break;
      ++p;
      continue;
    }
    *p = fold(*p);
  }
}

bool has_extension(const char* path, const char* extension) {
  const size_t n = std::strlen(path), e = std::strlen(extension);
  if (n < e) return false;
  for (size_t i = 0; i < e; ++i)
    if (fold(uint8_t(path[n - e + i])) != fold(uint8_t(extension[i]))) return false;
  return true;
}

int kind_from_extension(const char* path) {
  struct Rule { const char* extension; uint8_t kind; };
  static constexpr std::array<Rule, 7> rules{{{".bmp", file_kind_bmp}, {".png", file_kind_png},
                                              {".jpg", file_kind_jpeg}, {".gif", file_kind_gif},
                                              {".psd", file_kind_psd}, {".wav", file_kind_wav},
                                              {".ogg", file_kind_ogg}}};
  for (const Rule& r : rules)
    if (has_extension(path, r.extension)) return r.kind;
  return -1;
}

// ---------------------------------------------------------------------------------------------------
// Data files.

DataFile::DataFile(DataFile&& other) noexcept
    : handle(other.handle), base(other.base), position(other.position), file_size(other.file_size) {
  other.handle = -1;
}

DataFile& DataFile::operator=(DataFile&& other) noexcept {
  if (this != &other) {
    close();
    handle = other.handle;
    base = other.base;
    position = other.position;
    file_size = other.file_size;
    other.handle = -1;
  }
  return *this;
}

DataFile::~DataFile() { close(); }

void DataFile::close() {
  if (handle >= 0) platform.files.close(handle);
  handle = -1;
}

const char* executable_file_path() {
  if (engine.engine_binary[0]) return engine.engine_binary;
  // Asked once (thread-safe initialisation): loads on several threads may open the executable.
  static const std::string path = [] {
    char found[kPathCapacity] = {};
    if (platform.system.executable_path) platform.system.executable_path(found, sizeof found);
    return std::string(found);
  }();
  return path.c_str();
}

int open_plain_file(DataFile* file, const char* path) {
  file->close();
  file->base = 0;
  file->position = 0;
  file->handle = platform.files.open_read(path);
  if (file->handle < 0) return -1;
  const int64_t size = platform.files.size(file->handle);
  file->file_size = size > 0 ? uint64_t(size) : 0;
  return 0;
}

int open_data_file(DataFile* file, const char* name) {
  if (!engine.data_in_exe) return open_plain_file(file, name);
  if (open_plain_file(file, executable_file_path()) != 0) return -1;
  file->base = appended_pack_base;
  return 0;
}

void data_seek_start(DataFile* file, uint64_t offset) { file->position = offset; }
uint64_t data_tell(const DataFile* file) { return file->position; }

uint64_t data_size(const DataFile* file) {
  return file->file_size > file->base ? file->file_size - file->base : 0;
}

int read_bytes(DataFile* file, void* out, size_t size) {
  auto* p = static_cast<uint8_t*>(out);
  while (size > 0) {
    // Large reads in pieces the system takes at once; short reads are continued.
    const size_t piece = std::min<size_t>(size, size_t(1) << 30);
    const int64_t got = platform.files.read_at(file->handle, p, piece, file->base + file->position);
    if (got <= 0) return -1;
    p += got;
    size -= size_t(got);
    file->position += uint64_t(got);
  }
  return 0;
}

int read_u8(DataFile* file, uint8_t* value) { return read_bytes(file, value, 1); }

int read_u32(DataFile* file, uint32_t* value) {
  uint8_t b[4];
  if (read_bytes(file, b, 4) != 0) return -1;
  *value = load_u32le(b);
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// Memory files and developer-link files.

int add_memory_file(int bank, const char* name, uint8_t* data, int32_t size, uint8_t kind) {
  if (bank < 0 || bank >= kMemoryBankCount || std::strlen(name) >= size_t(kMemoryNameCapacity) ||
      memory_banks[bank].count >= kMemoryBankCapacity) {
    std::free(data);
    return -1;
  }
  MemoryFile& e = memory_banks[bank].entries[memory_banks[bank].count++];
  std::strcpy(e.name, name);
  e.size = size;
  e.data = data;
  e.kind = kind;
  return 0;
}

void clear_memory_bank(int bank) {
  if (bank < 0 || bank >= kMemoryBankCount) return;
  for (int i = 0; i < memory_banks[bank].count; ++i) {
    std::free(memory_banks[bank].entries[i].data);
    memory_banks[bank].entries[i] = MemoryFile{};
  }
  memory_banks[bank].count = 0;
}

int add_link_file(const char* name, const void* data, size_t size) {
  if (!name || size > 0x7FFFFFFFu) return -1;
  LinkFile f;
  f.name = name;
  const auto* p = static_cast<const uint8_t*>(data);
  f.bytes.assign(p, p + size);
  link_files.push_back(std::move(f));
  return 0;
}

void clear_link_files() { link_files.clear(); }
int link_file_count() { return int(link_files.size()); }

// ---------------------------------------------------------------------------------------------------
// Lookup.

int find_memory_file(FileHandle* handle, const char* path) {
  for (int bank = 0; bank < kMemoryBankCount; ++bank) {
    for (int i = 0; i < memory_banks[bank].count; ++i) {
      const MemoryFile& e = memory_banks[bank].entries[i];
      if (!file_names_equal(e.name, path)) continue;
      handle->memory_bank = bank;
      handle->memory_index = i;
      handle->kind = e.kind;
      handle->source = file_source_memory;
      return file_source_memory;
    }
  }
  return 0;
}

int find_link_file(FileHandle* handle, const char* path) {
  for (size_t i = 0; i < link_files.size(); ++i) {
    if (!file_names_equal(link_files[i].name.c_str(), path)) continue;
    handle->link_index = int32_t(i);
    handle->source = file_source_link;
    return file_source_link;
  }
  return 0;
}

int find_disk_file(FileHandle* handle, const char* path, bool detect_kind) {
  const int h = platform.files.open_read(path);
  if (h < 0) return 0;
  platform.files.close(h);
  if (detect_kind) {
    const int kind = kind_from_extension(path);
    if (kind >= 0) handle->kind = uint8_t(kind);
  }
  handle->source = file_source_disk;
  return file_source_disk;
}

int find_pack_member(FileHandle* handle, const char* path) {
  const PackTables& t = pack_tables;
  // Only the part of the merged table that mounting filled: after a refused pack start-up ends, but the
  // entry count may already name entries that were never read.
  const size_t count =
      std::min({size_t(std::max(t.entry_count, 0)), t.hash.size(), t.pack.size(), t.name_pos.size()});
  if (count == 0) return 0;
  const size_t length = std::strlen(path);
  const uint32_t hash = crc32_of(path, length);
  // The merged table is sorted by hash: the equal run, in table order, holds exactly the entries the
  // linear walk would stop at, in the same order.
  const auto end = t.hash.begin() + std::ptrdiff_t(count);
  auto first = std::lower_bound(t.hash.begin(), end, hash);
  for (auto it = first; it != end && *it == hash; ++it) {
    const size_t j = size_t(it - t.hash.begin());
    const int pack = t.pack[j];
    if (size_t(pack) >= t.directories.size()) continue;
    // The directories stay in memory after mounting, so the lookup reads the stored name there; the
    // mount checked every entry lies inside its directory.
    const std::vector<uint8_t>& dir = t.directories[pack];
    const uint32_t entry_offset = t.name_pos[j] - 4;
    size_t cursor = entry_offset - kPackHeaderSize;
    PackEntry entry;
    if (decode_pack_entry(dir, &cursor, &entry) != pack_format_ok) continue;
    entry.entry_offset = entry_offset;
    if (!names_equal(entry.name, entry.name_length, path, length)) continue;
    handle->kind = entry.kind;
    handle->entry_pos = int32_t(entry.entry_offset + 6 + entry.name_length);
    handle->pack_index = pack;
    handle->pack_entry = int32_t(j);
    handle->source = file_source_pack;
    return file_source_pack;
  }
  return 0;
}

int find_file(FileHandle* handle, const char* path) {
  handle->source = file_source_none;
  handle->kind = file_kind_unknown;
  if (int r = find_memory_file(handle, path)) return r;
  if (int r = find_link_file(handle, path)) return r;
  if (!engine.data_in_exe)
    if (int r = find_disk_file(handle, path, false)) return r;
  return find_pack_member(handle, path);
}

// ---------------------------------------------------------------------------------------------------
// Repair.

namespace {

// verify_member once the Adler-32 of the bytes as read is known (computed while they were copied).
int check_member(DataFile* file, uint8_t* data, uint32_t length, uint32_t expected_adler, uint32_t adler,
                 const char* path) {
  if (adler == expected_adler) return 0;
  uint32_t parity_length = 0, block_count = 0;
  if (read_u32(file, &parity_length) != 0 || parity_length != kParityBlockSize) return -1;
  if (read_u32(file, &block_count) != 0) return -1;
  // A count that cannot describe these bytes is refused before anything is read or allocated for it.
  if (block_count != (uint64_t(length) + kParityBlockSize - 1) / kParityBlockSize) return -1;
  std::vector<uint8_t> checks(size_t(block_count) * 2);
  uint8_t parity[kParityBlockSize];
  if (read_bytes(file, checks.data(), checks.size()) != 0 || read_bytes(file, parity, sizeof parity) != 0)
    return -1;
  log_line(nullptr, kLogDamageFound, path);
  if (repair_stored_bytes(data, length, expected_adler, block_count, checks, parity) != 1) return -1;
  log_line(nullptr, kLogRepaired, path);
  return 1;
}

}  // namespace

int verify_member(DataFile* file, uint8_t* data, uint32_t length, uint32_t expected_adler,
                  const char* path) {
  return check_member(file, data, length, expected_adler, adler32_of(data, length), path);
}

// ---------------------------------------------------------------------------------------------------
// Reading.

namespace {

int read_disk_file(FileHandle* handle, const char* path) {
  DataFile file;
  if (open_plain_file(&file, path) != 0) {
    report_error_plain(104010, 1, path);
    return load_read_failed;
  }
  if (file.file_size > 0x7FFFFFFFu) {
    report_error_plain(104030, 1, path);
    return load_read_failed;
  }
  const uint32_t size = uint32_t(file.file_size);
  Buffer data(allocate(size));
  if (!data) {
    report_error_plain(104030, 1, path);
    return load_read_failed;
  }
  if (read_bytes(&file, data.get(), size) != 0) return load_read_failed;  // a short read: no message
  handle->data = data.release();
  handle->size = int32_t(size);
  return load_ok;
}

// Reads the stored bytes of a plain member at the file's position into data and gives their Adler-32;
// the file then stands after them, where the repair data begin. -1 when the bytes cannot all be read.
int read_plain_member(DataFile* file, uint8_t* data, uint32_t size, uint32_t* adler) {
  if (size >= kMappedMemberSize && platform.files.map_read) {
    const void* mapped = platform.files.map_read(file->handle, file->base + file->position, size);
    if (mapped) {
      // One pass that copies and checksums, instead of a read and a second pass over the bytes: a 10 MB
      // member in 0.49 to 0.62 ms, level with the loose file (0.50 to 0.62 ms), against 0.87 ms for
      // read_bytes then adler32_of (BM_ReadPackMember, BM_ReadLooseFile).
      *adler = copy_adler32(data, mapped, size);
      platform.files.unmap(mapped, size);
      file->position += size;
      return 0;
    }
  }
  if (read_bytes(file, data, size) != 0) return -1;
  *adler = adler32_of(data, size);
  return 0;
}

int read_pack_member(FileHandle* handle, const char* path) {
  const int pack = handle->pack_index;
  if (pack < 0 || pack >= pack_tables.pack_count) return load_read_failed;
  const char* mount_name = pack_tables.mount_names[pack].data();
  char open_name[kPathCapacity * 2];
  pack_open_name(pack, open_name, sizeof open_name);
  DataFile file;
  if (open_data_file(&file, open_name) != 0) {
    report_error_plain(901040, 1, mount_name);
    return load_read_failed;
  }
  data_seek_start(&file, uint32_t(handle->entry_pos));
  uint8_t record[kDataRecordSize];
  if (read_bytes(&file, record, sizeof record) != 0) {
    report_error_plain(104100, 1, mount_name, path);
    return load_damaged;
  }
  const uint8_t form = record[0];
  const uint32_t size = load_u32le(record + 1);
  const uint32_t stored_size = load_u32le(record + 5);
  const uint32_t offset = load_u32le(record + 9);
  const uint32_t checksum = load_u32le(record + 13);
  if (form != stored_plain && form != stored_zlib) {
    report_error_plain(901040, 1, mount_name);
    return load_read_failed;
  }
  // Sizes come from the pack: a member that claims more bytes than the pack holds is damaged, and is
  // refused before anything is allocated for it.
  const uint64_t available = data_size(&file);
  if (uint64_t(offset) + stored_size > available || (form == stored_plain && stored_size != size) ||
      (form == stored_zlib && !zlib_size_plausible(size, stored_size))) {
    report_error_plain(104100, 1, mount_name, path);
    return load_damaged;
  }
  if (size > 0x7FFFFFFFu) {
    report_error_plain(104030, 1, path);
    return load_read_failed;
  }
  data_seek_start(&file, offset);
  Buffer data(allocate(size));
  if (!data) {
    report_error_plain(104030, 1, path);
    return load_read_failed;
  }
  auto hand_over = [&] {
    handle->data = data.release();
    handle->size = int32_t(size);
    return load_ok;
  };

  if (form == stored_plain) {
    uint32_t adler = 0;
    if (read_plain_member(&file, data.get(), size, &adler) != 0 ||
        check_member(&file, data.get(), size, checksum, adler, path) < 0) {
      report_error_plain(104100, 1, mount_name, path);
      return load_damaged;
    }
    return hand_over();
  }

  Buffer stored(allocate(stored_size));
  if (!stored) {
    report_error_plain(104030, 1, path);
    return load_read_failed;
  }
  if (read_bytes(&file, stored.get(), stored_size) != 0) {
    report_error_plain(104100, 1, mount_name, path);
    return load_damaged;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    uLongf out_length = size;
    const int z = uncompress(data.get(), &out_length, stored.get(), stored_size);
    if (z == Z_OK) {
      // A stream that ends early leaves the tail of the buffer unwritten: the size field or the stream
      // is damaged.
      if (out_length != size) {
        report_error_plain(104100, 1, mount_name, path);
        return load_damaged;
      }
      return hand_over();
    }
    // Damage inside a stream can as well make it inflate past the buffer (about one damaged block in
    // twelve): when the stored bytes fail their checksum, that too is damage to repair, not a wrong size.
    const bool damaged_overflow =
        z == Z_BUF_ERROR && attempt == 0 && adler32_of(stored.get(), stored_size) != checksum;
    if ((z == Z_DATA_ERROR || damaged_overflow) && attempt == 0) {
      if (verify_member(&file, stored.get(), stored_size, checksum, path) < 0) break;
      continue;
    }
    if (z == Z_DATA_ERROR) break;
    if (z == Z_BUF_ERROR) {
      report_error_plain(900040, 1, path);
      return load_damaged;
    }
    report_error_plain(106010, 1, path);
    return load_damaged;
  }
  report_error_plain(104100, 1, mount_name, path);
  return load_damaged;
}

}  // namespace

int load_file(FileHandle* handle, const char* path, bool report_lookup_errors, bool do_lookup) {
  if (do_lookup) {
    const int found = find_file(handle, path);
    if (found <= 0) {
      if (report_lookup_errors) {
        if (found == 0) report_error_plain(104060, 1, path);
        else if (found == -1) report_error_plain(104010, 1, path);
        else report_error_plain(901040, 1, path);
      }
      return load_not_found;
    }
  }
  handle->data = nullptr;
  handle->size = 0;
  switch (handle->source) {
    case file_source_memory: {
      const int bank = handle->memory_bank, index = handle->memory_index;
      if (bank < 0 || bank >= kMemoryBankCount || index < 0 || index >= memory_banks[bank].count)
        return load_read_failed;
      const MemoryFile& e = memory_banks[bank].entries[index];
      uint8_t* data = allocate(size_t(e.size));
      if (!data) {
        report_error_plain(104030, 1, path);
        return load_read_failed;
      }
      if (e.size > 0) std::memcpy(data, e.data, size_t(e.size));
      handle->data = data;
      handle->size = e.size;
      return load_ok;
    }
    case file_source_link: {
      if (handle->link_index < 0 || size_t(handle->link_index) >= link_files.size()) return load_read_failed;
      const LinkFile& f = link_files[size_t(handle->link_index)];
      uint8_t* data = allocate(f.bytes.size());
      if (!data) {
        report_error_plain(104030, 1, path);
        return load_read_failed;
      }
      if (!f.bytes.empty()) std::memcpy(data, f.bytes.data(), f.bytes.size());
      handle->data = data;
      handle->size = int32_t(f.bytes.size());
      return load_ok;
    }
    case file_source_disk:
      return read_disk_file(handle, path);
    case file_source_pack:
      return read_pack_member(handle, path);
    default:
      return load_read_failed;
  }
}
