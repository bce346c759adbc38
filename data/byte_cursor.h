// A bounded reader over bytes in memory, for the loaders of compiled files and their disassembler:
// every read checks what is left; after a failed read `ok` stays false and reads give 0 / nullptr, so a
// loader checks once per record instead of once per field. Little-endian, as the files are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct ByteCursor {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool ok = true;

  bool need(size_t n) {
    if (!ok || pos > size || size - pos < n) { ok = false; return false; }
    return true;
  }
  uint8_t u8() { return need(1) ? data[pos++] : 0; }
  uint16_t u16() { return read<uint16_t>(); }
  uint32_t u32() { return read<uint32_t>(); }
  int64_t i64() { return read<int64_t>(); }
  double f64() { return read<double>(); }
  const uint8_t* bytes(size_t n) {
    if (!need(n)) return nullptr;
    const uint8_t* p = data + pos;
    pos += n;
    return p;
  }
  // A NUL-terminated text inside the buffer (the pointer is into it), or nullptr.
  const char* text() {
    if (!ok || pos >= size) { ok = false; return nullptr; }
    const void* nul = std::memchr(data + pos, 0, size - pos);
    if (nul == nullptr) { ok = false; return nullptr; }
    const char* t = reinterpret_cast<const char*>(data + pos);
    pos = static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) + 1;
    return t;
  }
  void seek(size_t p) { if (p > size) ok = false; else pos = p; }

 private:
  template <typename T> T read() {
    if (!need(sizeof(T))) return T{};
    T v;
    std::memcpy(&v, data + pos, sizeof(T));
    pos += sizeof(T);
    return v;
  }
};
