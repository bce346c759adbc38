// The pack archive format, shared by the engine's mount and read code, the pack tool and the tests.
//
// Layout (little-endian; offsets count from the start of the pack, which for a pack appended to the
// executable is the pack base):
//   header (32 bytes): "ZPF\0", u32 version (readers accept >= 234), u32 entry count, u32 directory size,
//                      16 bytes unused (zero)
//   directory at 32:   entries back to back, n + 23 bytes each (n = name length):
//                      u32 crc32 of the normalised name, u8 disguised length, n masked name bytes,
//                      u8 kind, then the data record: u8 stored form (0 plain, 1 zlib), u32 size,
//                      u32 stored size, u32 offset of the stored bytes, u32 Adler-32 of the stored bytes
//   member data:       the stored bytes, then the repair data: u32 parity length (0 none, else 1024),
//                      u32 block count, block count x u16 (low 16 bits of each block's crc32),
//                      1024 parity bytes (XOR of all 1024-byte blocks)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

inline constexpr char pack_magic[4] = {'Z', 'P', 'F', '\0'};
constexpr uint32_t kPackHeaderSize = 32;
constexpr uint32_t kPackMinVersion = 234;
constexpr uint32_t kPackWriteVersion = 234;
constexpr uint32_t kPackEntryFixedSize = 23;   // an entry is name length + 23 bytes
constexpr uint32_t kDataRecordSize = 17;       // stored form .. checksum
constexpr uint32_t kParityBlockSize = 1024;

enum PackStoredForm : uint8_t {
  stored_plain = 0,   // the member's bytes as they are
  stored_zlib = 1,    // a zlib stream (inflated with uncompress)
};

// The appended block at the engine's recorded size.
inline constexpr char appended_magic[4] = {'Z', 'S', 'E', 'R'};
constexpr uint32_t kAppendedHeaderSize = 16;

struct PackHeader {
  uint32_t version = 0;
  uint32_t entry_count = 0;
  uint32_t directory_size = 0;
};

// One decoded directory entry.
struct PackEntry {
  uint32_t hash = 0;
  uint32_t entry_offset = 0;   // offset of the entry from the start of the pack
  uint8_t name_length = 0;
  char name[256] = {};         // plain name, terminated
  uint8_t kind = 0;
  uint8_t stored_form = 0;
  uint32_t size = 0;
  uint32_t stored_size = 0;
  uint32_t data_offset = 0;
  uint32_t checksum = 0;
  uint32_t data_record_pos() const { return entry_offset + 6 + name_length; }
};

inline uint32_t load_u32le(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void store_u32le(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

// A zlib stream cannot inflate to more than about 1032 times its length: a larger recorded size means a
// damaged entry, refused before a buffer of that size is allocated.
inline bool zlib_size_plausible(uint32_t size, uint32_t stored_size) {
  return size <= 0x7FFFFFFFu && uint64_t(size) <= uint64_t(stored_size) * 1032 + 64;
}

// Why a header or directory was refused (pack_error_text gives a readable reason for the tools).
enum PackFormatError : int {
  pack_format_ok = 0,
  pack_not_a_pack = 1,         // too short for the magic, or another magic
  pack_truncated_header = 2,   // magic present but the header is cut short
  pack_old_version = 3,        // version below 234
  pack_directory_overrun = 4,  // an entry runs past the stated directory size, or the count is off
  pack_directory_truncated = 5,// the file ends inside the directory
};
const char* pack_error_text(int error);

// Parses the 32-byte header (bytes may be shorter: then not_a_pack or truncated_header).
int parse_pack_header(std::span<const uint8_t> bytes, PackHeader* out);

// Walks a directory of `count` entries held in dir (exactly the stated directory size), calling
// visit(entry) for each. Never reads outside dir: an entry that runs past it gives
// pack_directory_overrun. The visitor returns 0 to go on, nonzero to stop (returned as is).
template <class Visit>
int walk_pack_directory(std::span<const uint8_t> dir, uint32_t count, Visit&& visit);
int decode_pack_entry(std::span<const uint8_t> dir, size_t* cursor, PackEntry* out);

template <class Visit>
int walk_pack_directory(std::span<const uint8_t> dir, uint32_t count, Visit&& visit) {
  size_t cursor = 0;
  PackEntry entry;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t start = cursor;
    if (int e = decode_pack_entry(dir, &cursor, &entry)) return e;
    entry.entry_offset = uint32_t(kPackHeaderSize + start);
    if (int r = visit(entry)) return r;
  }
  return pack_format_ok;
}

// ---------------------------------------------------------------------------------------------------
// Writing (the pack tool and the tests).

// The repair data of stored bytes: u32 1024, u32 block count, the block checks and one parity block;
// with_parity false gives the 4-byte "no repair data" record.
std::vector<uint8_t> build_repair_data(std::span<const uint8_t> stored, bool with_parity);

// Rebuilds one damaged 1024-byte block of data in place from the parity block; 1 when the Adler-32 then
// matches, -1 otherwise. block_checks holds block_count little-endian u16 values. A block count that does
// not match length is refused (-1).
int repair_stored_bytes(uint8_t* data, uint32_t length, uint32_t expected_adler, uint32_t block_count,
                        std::span<const uint8_t> block_checks, const uint8_t* parity);

struct PackWriteOptions {
  bool compress = false;          // zlib streams (a member that does not shrink is stored plain)
  bool repair_data = true;
  bool allow_duplicates = false;  // only the tests write packs that name a member twice
  uint32_t version = kPackWriteVersion;
};

// Normalises a member name: ASCII lower-case, '/' to '\', no leading separator. Returns false for a
// name that cannot be stored (empty, or longer than 255 bytes).
bool normalize_member_name(std::string* name);
// The disguised length byte of a name length.
uint8_t disguise_name_length(uint8_t length);

struct PackMemberInfo {
  std::string name;   // normalised
  uint8_t kind = 0;
};
// Fills bytes with member i; 0, or -1 with a reason.
using PackMemberLoader = std::function<int(size_t index, std::vector<uint8_t>* bytes, std::string* error)>;
// Writes size bytes at offset of the output; 0 or -1.
using PackWriteAt = std::function<int(uint64_t offset, const uint8_t* data, size_t size)>;
using PackProgress = std::function<void(size_t done, size_t total)>;

// Writes a complete pack: member data in order after the directory, then the header and directory.
// Returns 0, or -1 with a reason in *error.
int write_pack(const std::vector<PackMemberInfo>& members, const PackMemberLoader& load,
               const PackWriteOptions& options, const PackWriteAt& write_at, const PackProgress& progress,
               std::string* error);

// The same, in memory.
struct PackMemberSource {
  std::string name;            // normalised
  std::vector<uint8_t> bytes;  // the member itself
  uint8_t kind = 0;
};
int build_pack(const std::vector<PackMemberSource>& members, const PackWriteOptions& options,
               std::vector<uint8_t>* out, std::string* error);
