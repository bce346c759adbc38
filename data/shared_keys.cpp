// The shared format values' run-time forms: the name-length map and the script key.
#include "data/shared_keys.h"

#include "data/checksums.h"

std::array<uint8_t, 256> name_length_map{};
std::array<uint8_t, 256> name_length_unmap{};
std::array<uint8_t, 4> script_key{};

namespace {
constexpr bool pairs_are_distinct() {
  std::array<int, 256> seen{};
  for (auto [a, b] : name_length_pairs) {
    if (a == b || seen[a]++ || seen[b]++) return false;
  }
  return true;
}
static_assert(pairs_are_distinct(), "each entry of the name-length map may be exchanged once");
static_assert(sizeof(script_key_text) == 7, "the script key text has six characters");
}  // namespace

void build_name_length_map() {
  for (int i = 0; i < 256; ++i) name_length_map[i] = uint8_t(i);
  for (auto [a, b] : name_length_pairs) {
    name_length_map[a] = b;
    name_length_map[b] = a;
  }
  for (int i = 0; i < 256; ++i) name_length_unmap[name_length_map[i]] = uint8_t(i);
}

uint32_t derive_script_key() {
  uint32_t key = crc32_of(script_key_text, 6);
  script_key = {uint8_t(key >> 24), uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)};
  return key;
}
