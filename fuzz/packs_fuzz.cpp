// The pack header and directory readers over arbitrary bytes: the input is taken as a whole pack file.
// Every entry the walk accepts must lie inside the stated directory, and the directory inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "data/pack_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  PackHeader header;
  if (parse_pack_header(bytes, &header) != pack_format_ok) return 0;
  if (uint64_t(kPackHeaderSize) + header.directory_size > size) return 0;   // the mount refuses it
  std::span<const uint8_t> directory = bytes.subspan(kPackHeaderSize, header.directory_size);
  uint64_t end_of_entries = kPackHeaderSize;
  (void)walk_pack_directory(directory, header.entry_count, [&](const PackEntry& e) {
    const uint64_t end = uint64_t(e.entry_offset) + kPackEntryFixedSize + e.name_length;
    if (e.entry_offset != end_of_entries || end > kPackHeaderSize + uint64_t(header.directory_size)) std::abort();
    end_of_entries = end;
    // What a reader does next with the entry: the stored bytes and their repair data, bounded by the input.
    if (uint64_t(e.data_offset) + e.stored_size <= size && e.stored_size <= (1u << 20)) {
      const uint8_t* stored = data + e.data_offset;
      const uint64_t after = uint64_t(e.data_offset) + e.stored_size;
      const uint32_t blocks = (e.stored_size + kParityBlockSize - 1) / kParityBlockSize;
      if (after + 8 + uint64_t(blocks) * 2 + kParityBlockSize <= size) {
        std::vector<uint8_t> copy(stored, stored + e.stored_size);
        std::span<const uint8_t> checks(data + after + 8, size_t(blocks) * 2);
        (void)repair_stored_bytes(copy.data(), e.stored_size, e.checksum, load_u32le(data + after + 4), checks,
                                  data + after + 8 + size_t(blocks) * 2);
      }
    }
    return 0;
  });
  return 0;
}
