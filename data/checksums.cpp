// CRC-32 and Adler-32 for the pack layer, the script loader and the object tree.
//
// CRC-32 is ours (slicing by eight over tables built at compile time); Adler-32 is zlib's own routine.
// Both are pure functions, callable from any thread.
#include "data/checksums.h"

#include <array>
#include <bit>
#include <cstring>
#include <zlib.h>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// tables[0] is the classic byte table; tables[k][b] is the CRC of byte b followed by k zero bytes, which
// lets eight input bytes be folded per loop turn.
constexpr std::array<std::array<uint32_t, 256>, 8> make_tables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    t[0][b] = c;
  }
  for (uint32_t b = 0; b < 256; ++b)
    for (int k = 1; k < 8; ++k) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  return t;
}
constexpr auto crc_tables = make_tables();

}  // namespace

uint32_t crc32_bytewise(const void* data, size_t size, uint32_t crc) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~crc;
  for (size_t i = 0; i < size; ++i) c = crc_tables[0][(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

uint32_t crc32_of(const void* data, size_t size, uint32_t crc) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~crc;
  // Eight bytes per turn: about 4x the byte loop (see BM_Crc32 in bench/data_bench.cpp).
  while (size >= 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    if constexpr (std::endian::native == std::endian::big) {
      lo = __builtin_bswap32(lo);
      hi = __builtin_bswap32(hi);
    }
    lo ^= c;
    c = crc_tables[7][lo & 0xFF] ^ crc_tables[6][(lo >> 8) & 0xFF] ^ crc_tables[5][(lo >> 16) & 0xFF] ^
        crc_tables[4][lo >> 24] ^ crc_tables[3][hi & 0xFF] ^ crc_tables[2][(hi >> 8) & 0xFF] ^
        crc_tables[1][(hi >> 16) & 0xFF] ^ crc_tables[0][hi >> 24];
    p += 8;
    size -= 8;
  }
  while (size--) c = crc_tables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return ~c;
}

uint32_t adler32_of(const void* data, size_t size, uint32_t adler) {
  const auto* p = static_cast<const Bytef*>(data);
  uLong a = adler;
  // zlib takes uInt lengths; feed huge buffers in pieces.
  while (size > 0) {
    uInt piece = size > 0x40000000u ? 0x40000000u : uInt(size);
    a = ::adler32(a, p, piece);
    p += piece;
    size -= piece;
  }
  return uint32_t(a);
}
