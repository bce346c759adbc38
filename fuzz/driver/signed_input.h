// For decoder fuzz targets: runs one input as it is, then again with the format's signature written
// over its first bytes, so that mutations reach past the first check of the decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

template <typename Decode>
void decode_plain_and_signed(const uint8_t* data, size_t size, const char* signature, Decode decode) {
  decode(data, size);
  std::vector<uint8_t> signed_copy(data, data + size);
  const size_t n = std::strlen(signature);
  for (size_t i = 0; i < n && i < signed_copy.size(); ++i) signed_copy[i] = uint8_t(signature[i]);
  decode(signed_copy.data(), signed_copy.size());
}
