// Reading and writing the pack archive format (layout in data/pack_format.h).
//
// The readers here work on bytes already in memory and never look outside the span they are given; the
// engine's mount code, the pack tool and the fuzz target all go through them. The writer builds a pack
// member by member, so the tool holds one member in memory at a time.
#include "data/pack_format.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <zlib.h>

#include "data/checksums.h"
#include "data/file_access.h"
#include "data/shared_keys.h"

namespace {

// A function-local static is initialised once, even when several threads get here together, so the
// map is complete before a caller reads it. Functions that use either table call this first.
void ensure_name_length_map() {
  // The engine builds the map at start-up; the tools and tests may not have. Building is idempotent.
  static const bool built = (build_name_length_map(), true);
  (void)built;
}

}  // namespace

// Returns static literals, so the caller never frees the text. Values outside the listed codes get
// the closing fallback.
const char* pack_error_text(int error) {
  switch (error) {
    case pack_format_ok: return "ok";
    case pack_not_a_pack: return "not a pack (no ZPF magic)";
    case pack_truncated_header: return "the pack header is cut short";
    case pack_old_version: return "the pack format version is older than 234";
    case pack_directory_overrun: return "a directory entry runs past the stated directory size";
    case pack_directory_truncated: return "the file ends inside the directory";
  }
  return "unknown pack error";
}

// The magic is tested before the length, so a 10-byte file with the right magic counts as
// truncated while other short input is simply not a pack. The three fields are stored before the
// version test, so they are filled in for pack_old_version too. The entry count and directory size
// are not compared with the span here.
int parse_pack_header(std::span<const uint8_t> bytes, PackHeader* out) {
  if (bytes.size() < 4 || std::memcmp(bytes.data(), pack_magic, 4) != 0) return pack_not_a_pack;
  if (bytes.size() < 16) return pack_truncated_header;
  out->version = load_u32le(bytes.data() + 4);
  out->entry_count = load_u32le(bytes.data() + 8);
  out->directory_size = load_u32le(bytes.data() + 12);
  if (out->version < kPackMinVersion) return pack_old_version;
  return pack_format_ok;
}

// Decodes one entry at *cursor and moves the cursor past it only on success. After a failure the
// cursor is unchanged, but out may be partly overwritten. The name hash is copied, not checked.
int decode_pack_entry(std::span<const uint8_t> dir, size_t* cursor, PackEntry* out) {
  ensure_name_length_map();
  size_t at = *cursor;
  // Testing at first keeps the unsigned subtraction from wrapping. Five bytes cover the hash and
  // the disguised length, which must be known before the full entry size can be tested.
  if (at > dir.size() || dir.size() - at < 5) return pack_directory_overrun;
  out->hash = load_u32le(dir.data() + at);
  uint8_t n = name_length_map[dir[at + 4] ^ name_mask];
  if (dir.size() - at < size_t(kPackEntryFixedSize) + n) return pack_directory_overrun;
  out->name_length = n;
  const uint8_t* p = dir.data() + at + 5;
  for (int i = 0; i < n; ++i) out->name[i] = char(p[i] ^ name_mask);
  out->name[n] = '\0';
  p += n;
  out->kind = p[0];
  out->stored_form = p[1];
  out->size = load_u32le(p + 2);
  out->stored_size = load_u32le(p + 6);
  out->data_offset = load_u32le(p + 10);
  out->checksum = load_u32le(p + 14);
  *cursor = at + kPackEntryFixedSize + n;
  return pack_format_ok;
}

// ---------------------------------------------------------------------------------------------------
// Writing.

std::vector<uint8_t> build_repair_data(std::span<const uint8_t> stored, bool with_parity) {
  // The record starts with the block size, or with four zero bytes when there is no parity. For
  // 2500 stored bytes and 1024-byte blocks there are 3 blocks, the last of 452 bytes, so the
  // record takes 8 + 6 + 1024 = 1038 bytes.
  std::vector<uint8_t> out;
  if (!with_parity) {
    out.assign(4, 0);
    return out;
  }
  const uint32_t length = uint32_t(stored.size());
  const uint32_t blocks = (length + kParityBlockSize - 1) / kParityBlockSize;
  // resize zero-fills the parity area, which the XOR loop needs as its starting value. A short
  // last block therefore counts as if padded with zeros, and repair_stored_bytes relies on the
  // same convention.
  out.resize(8 + size_t(blocks) * 2 + kParityBlockSize);
  store_u32le(out.data(), kParityBlockSize);
  store_u32le(out.data() + 4, blocks);
  uint8_t* checks = out.data() + 8;
  uint8_t* parity = checks + size_t(blocks) * 2;
  for (uint32_t b = 0; b < blocks; ++b) {
    const size_t start = size_t(b) * kParityBlockSize;
    const size_t chunk = std::min<size_t>(kParityBlockSize, length - start);
    const uint32_t crc = crc32_of(stored.data() + start, chunk);
    // Only the low 16 bits of the CRC-32 are kept, low byte first.
    checks[b * 2] = uint8_t(crc);
    checks[b * 2 + 1] = uint8_t(crc >> 8);
    for (size_t i = 0; i < chunk; ++i) parity[i] ^= stored[start + i];
  }
  return out;
}

// Works in place, so the name is changed even when the result is false. For example, "/Data/A.PNG"
// becomes "data\a.png", and a name made only of separators ends up empty and is refused. The 255
// limit matches the one-byte length in the directory.
bool normalize_member_name(std::string* name) {
  std::string& s = *name;
  for (size_t i = 0; i < s.size(); ++i) {
    uint8_t b = uint8_t(s[i]);
    if (is_sjis_lead(b) && i + 1 < s.size()) {
      ++i;  // the trail byte is part of the character, never a letter or separator
      continue;
    }
    if (b == '/') s[i] = '\\';
    else if (b >= 'A' && b <= 'Z') s[i] = char(b + 32);
  }
  while (!s.empty() && s.front() == '\\') s.erase(s.begin());
  return !s.empty() && s.size() <= 255;
}

// Inverse of the length step in decode_pack_entry: table first, then mask, where the reader
// unmasks first and then looks up.
uint8_t disguise_name_length(uint8_t length) {
  ensure_name_length_map();
  return uint8_t(name_length_unmap[length] ^ name_mask);
}

// Works in two passes: the names alone fix the directory size, then each member is loaded, packed
// and written behind the space reserved for it. write_at must therefore accept offsets out of
// order, since header and directory come last. Names are stored and compared byte for byte as
// given.
int write_pack(const std::vector<PackMemberInfo>& members, const PackMemberLoader& load,
               const PackWriteOptions& options, const PackWriteAt& write_at,
               const PackProgress& progress, std::string* error) {
  ensure_name_length_map();
  if (members.size() > 0xFFFFFFFFu) {
    *error = "too many members";
    return -1;
  }
  uint64_t directory_size = 0;
  std::unordered_set<std::string> seen;
  for (const auto& m : members) {
    if (m.name.empty() || m.name.size() > 255) {
      *error = "member name must be 1 to 255 bytes: " + m.name;
      return -1;
    }
    if (!options.allow_duplicates && !seen.insert(m.name).second) {
      *error = "member named twice: " + m.name;
      return -1;
    }
    directory_size += kPackEntryFixedSize + m.name.size();
  }
  // Member data begin right after the directory. Two names of 5 and 7 bytes with 23 fixed bytes
  // each give a 58-byte directory, so behind a 16-byte header the first member starts at 74.
  uint64_t position = kPackHeaderSize + directory_size;
  if (position > 0xFFFFFFFFu) {
    *error = "the directory is too large";
    return -1;
  }
  std::vector<uint8_t> directory;
  directory.reserve(size_t(directory_size));
  std::vector<uint8_t> bytes, packed;
  for (size_t i = 0; i < members.size(); ++i) {
    const auto& m = members[i];
    bytes.clear();
    // The loader fills in *error itself when it fails; nothing is added here.
    if (load(i, &bytes, error) != 0) return -1;
    if (bytes.size() > 0x7FFFFFFFu) {
      *error = "member larger than 2 GiB: " + m.name;
      return -1;
    }
    uint8_t form = stored_plain;
    const std::vector<uint8_t>* stored = &bytes;
    if (options.compress && !bytes.empty()) {
      uLongf capacity = compressBound(uLong(bytes.size()));
      packed.resize(capacity);
      if (compress2(packed.data(), &capacity, bytes.data(), uLong(bytes.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
        *error = "compression failed: " + m.name;
        return -1;
      }
      // compress2 has replaced capacity with the real compressed length, so this trims the unused
      // tail before sizes are compared.
      packed.resize(capacity);
      // A member that does not shrink is kept plain: it reads faster and is verified on every read.
      if (packed.size() < bytes.size()) {
        form = stored_zlib;
        stored = &packed;
      }
    }
    const std::vector<uint8_t> repair = build_repair_data(*stored, options.repair_data);
    // Offsets are stored in 32 bits, so the end of each member and its repair data is kept within
    // that range.
    if (position + stored->size() + repair.size() > 0xFFFFFFFFu) {
      *error = "the pack would exceed 4 GiB";
      return -1;
    }
    const uint32_t offset = uint32_t(position);
    if (write_at(position, stored->data(), stored->size()) != 0 ||
        write_at(position + stored->size(), repair.data(), repair.size()) != 0) {
      *error = "write failed";
      return -1;
    }
    position += stored->size() + repair.size();

    uint8_t entry[kPackEntryFixedSize + 255];
    const uint8_t n = uint8_t(m.name.size());
    store_u32le(entry, crc32_of(m.name.data(), n));
    entry[4] = disguise_name_length(n);
    for (int k = 0; k < n; ++k) entry[5 + k] = uint8_t(m.name[k]) ^ name_mask;
    uint8_t* r = entry + 5 + n;
    r[0] = m.kind;
    r[1] = form;
    store_u32le(r + 2, uint32_t(bytes.size()));
    store_u32le(r + 6, uint32_t(stored->size()));
    store_u32le(r + 10, offset);
    // The Adler-32 covers the stored form, compressed or not, so a reader can check and repair the
    // bytes before inflating them.
    store_u32le(r + 14, adler32_of(stored->data(), stored->size()));
    directory.insert(directory.end(), entry, entry + kPackEntryFixedSize + n);
    if (progress) progress(i + 1, members.size());
  }
  uint8_t header[kPackHeaderSize] = {};
  std::memcpy(header, pack_magic, 4);
  store_u32le(header + 4, options.version);
  store_u32le(header + 8, uint32_t(members.size()));
  store_u32le(header + 12, uint32_t(directory.size()));
  // Offsets, sizes and checksums are complete only now. A run that fails earlier has written no
  // header.
  if (write_at(0, header, sizeof header) != 0 ||
      write_at(kPackHeaderSize, directory.data(), directory.size()) != 0) {
    *error = "write failed";
    return -1;
  }
  return 0;
}

int build_pack(const std::vector<PackMemberSource>& members, const PackWriteOptions& options,
               std::vector<uint8_t>* out, std::string* error) {
  std::vector<PackMemberInfo> infos;
  infos.reserve(members.size());
  for (const auto& m : members) infos.push_back({m.name, m.kind});
  out->clear();
  auto load = [&](size_t i, std::vector<uint8_t>* bytes, std::string*) {
    *bytes = members[i].bytes;
    return 0;
  };
  auto write_at = [&](uint64_t offset, const uint8_t* data, size_t size) {
    // The first member lands beyond the empty header and directory area; resize fills that gap
    // with zeros until the last two writes replace it.
    if (offset + size > out->size()) out->resize(size_t(offset + size));
    // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
    if (size) std::memcpy(out->data() + offset, data, size);
    return 0;
  };
  return write_pack(infos, load, options, write_at, nullptr, error);
}

// ---------------------------------------------------------------------------------------------------
// Repair.

int repair_stored_bytes(uint8_t* data, uint32_t length, uint32_t expected_adler, uint32_t block_count,
                        std::span<const uint8_t> block_checks, const uint8_t* parity) {
  // The tool writes exactly one check per 1024-byte block; any other count cannot describe this member,
  // and trusting it would index past the data.
  const uint32_t blocks = (length + kParityBlockSize - 1) / kParityBlockSize;
  if (block_count != blocks || block_checks.size() < size_t(blocks) * 2) return -1;
  // w becomes the XOR of all blocks as they are now. A column where it equals the parity is
  // consistent and is left alone.
  uint8_t w[kParityBlockSize] = {};
  for (uint32_t b = 0; b < blocks; ++b) {
    const size_t start = size_t(b) * kParityBlockSize;
    const size_t chunk = std::min<size_t>(kParityBlockSize, length - start);
    for (size_t i = 0; i < chunk; ++i) w[i] ^= data[start + i];
  }
  for (uint32_t b = 0; b < blocks; ++b) {
    const size_t start = size_t(b) * kParityBlockSize;
    const size_t chunk = std::min<size_t>(kParityBlockSize, length - start);
    const uint16_t check = uint16_t(block_checks[b * 2] | block_checks[b * 2 + 1] << 8);
    if (uint16_t(crc32_of(data + start, chunk)) == check) continue;
    // Parity XORed with the same column of every other block yields the missing byte: with parity
    // 0x0F and other bytes 0x03 and 0x05, the result is 0x09. This holds for one damaged block.
    // With two damaged in the same column, the first absorbs both errors and the second then
    // recomputes to its present value.
    for (size_t i = 0; i < chunk; ++i) {
      if (parity[i] == w[i]) continue;
      uint8_t v = parity[i];
      for (uint32_t a = 0; a < blocks; ++a) {
        const size_t p = size_t(a) * kParityBlockSize + i;
        // The length test skips columns the short last block does not have, which count as zero.
        if (a != b && p < length) v ^= data[p];
      }
      data[start + i] = v;
    }
  }
  // The 16-bit checks only locate damage; the Adler-32 over the whole member decides. On -1 the
  // buffer may already have been altered.
  return adler32_of(data, length) == expected_adler ? 1 : -1;
}
