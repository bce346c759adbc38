// A bounded reader over a whole file in memory, shared by the hand-written decoders. Reads past the
// end return 0 and set `overrun`, so a decoder checks once per structure instead of once per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct PictureCursor {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  bool overrun = false;

  explicit PictureCursor(std::span<const uint8_t> file) : data(file.data()), size(file.size()) {}

  size_t left() const { return size - pos; }
  bool at_end() const { return pos >= size; }

  uint8_t u8() {
    if (pos >= size) { overrun = true; return 0; }
    return data[pos++];
  }
  uint16_t u16() {
    uint16_t lo = u8();
    return uint16_t(lo | (u8() << 8));
  }
  uint32_t u32() {
    uint32_t lo = u16();
    return lo | (uint32_t(u16()) << 16);
  }
  // Skips n bytes; false (and overrun) when fewer are left.
  bool skip(size_t n) {
    if (n > left()) { pos = size; overrun = true; return false; }
    pos += n;
    return true;
  }
  // The next n bytes, or nullptr (and overrun) when fewer are left.
  const uint8_t* take(size_t n) {
    if (n > left()) { pos = size; overrun = true; return nullptr; }
    const uint8_t* p = data + pos;
    pos += n;
    return p;
  }
};

inline uint16_t read_le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t read_le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
