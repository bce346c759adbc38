// Registry values, read only, from a plain text file that stands in for the Windows registry
// (format in platform.h, PlatformSystem::registry_read). The file is read at each query: queries are
// rare (a script command) and the file may be edited while the game runs.
#include "platform/internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool sjis_lead(unsigned c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Compares two Shift-JIS texts ignoring ASCII case. The second byte of a two-byte character is never
// folded: 0x83 0x41 and 0x83 0x61 are two different characters, not two cases of one.
bool equal_folded(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (sjis_lead(ca) && i + 1 < a.size()) {
      if (ca != cb || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (ca >= 'A' && ca <= 'Z') ca += 32;
    if (cb >= 'A' && cb <= 'Z') cb += 32;
    if (ca != cb) return false;
  }
  return true;
}

// Drops the backslashes that end a key name, but not a 0x5C that is the second byte of a character.
void drop_trailing_backslashes(std::string* key) {
  for (;;) {
    size_t last_start = std::string::npos;
    for (size_t i = 0; i < key->size(); ++i) {
      last_start = i;
      if (sjis_lead(static_cast<unsigned char>((*key)[i])) && i + 1 < key->size()) ++i;
    }
    if (last_start == std::string::npos || last_start + 1 != key->size() || key->back() != '\\') return;
    key->pop_back();
  }
}

std::string trimmed(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

std::string registry_file() {
  if (const char* file = std::getenv("ZEPRA_REGISTRY"); file && *file) return file;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config) return std::string(config) + "/zepra/registry.txt";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.config/zepra/registry.txt";
}

int system_registry_read(const char* key_sjis, const char* value_name_sjis, char* out, size_t out_size) {
  if (out && out_size) out[0] = 0;
  if (!key_sjis || !value_name_sjis || !out || out_size == 0) return -1;
  FILE* file = std::fopen(registry_file().c_str(), "r");
  if (!file) return -1;
  // The file is UTF-8: compare in Shift-JIS, the engine's form.
  std::string want_key = key_sjis, want_name = *value_name_sjis ? value_name_sjis : "@";
  drop_trailing_backslashes(&want_key);
  bool in_key = false;
  int result = -1;
  char buffer[4096];
  std::string line;
  while (std::fgets(buffer, sizeof buffer, file)) {
    line = buffer;
    while (!line.empty() && line.back() != '\n' && std::fgets(buffer, sizeof buffer, file)) line += buffer;
    std::string sjis = trimmed(lossy_sjis(line.data(), line.size()));
    if (sjis.empty() || sjis[0] == '#' || sjis[0] == ';') continue;
    if (sjis[0] == '[') {
      size_t close = sjis.rfind(']');
      std::string key = close == std::string::npos ? "" : trimmed(sjis.substr(1, close - 1));
      drop_trailing_backslashes(&key);
      in_key = equal_folded(key, want_key);
      continue;
    }
    if (!in_key) continue;
    size_t equals = sjis.find('=');
    if (equals == std::string::npos || !equal_folded(trimmed(sjis.substr(0, equals)), want_name)) continue;
    std::string value = trimmed(sjis.substr(equals + 1));
    // The engine reads values into a 1024-byte buffer; longer ones are cut, never overrun and never
    // inside a two-byte character.
    size_t length = copy_whole_characters(value, 0, out, out_size);
    result = static_cast<int>(length);
    break;
  }
  std::fclose(file);
  return result;
}

}  // namespace

void fill_posix_registry(PlatformSystem* system) { system->registry_read = system_registry_read; }
