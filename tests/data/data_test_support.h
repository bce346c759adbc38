// Shared by the data tests: a temporary game folder as the current folder, the headless platform, and
// small builders for packs and their members.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "data/pack_format.h"

namespace data_test {

using Bytes = std::vector<uint8_t>;

Bytes pattern_bytes(size_t size, uint32_t seed);   // deterministic, varied bytes
Bytes text_bytes(const std::string& s);

// A pack of the given members (names normalised by the caller), kinds from the extension.
Bytes make_pack(const std::vector<std::pair<std::string, Bytes>>& members, bool compress = false,
                bool repair = true, uint32_t version = kPackWriteVersion, bool allow_duplicates = false);
// The decoded directory of a pack in memory (asserts it is well-formed).
std::vector<PackEntry> pack_entries(const Bytes& pack);

void write_file(const std::filesystem::path& path, const Bytes& bytes);
Bytes read_file(const std::filesystem::path& path);

// Runs a shell command line, returns its exit status; stdout and stderr are captured into *output.
int run_command(const std::string& command_line, std::string* output);

// A fresh game folder that is the current folder and engine.exe_folder_real; engine, error state, log
// header and the file layer's tables are reset before and after each test.
class GameFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path folder;
  std::filesystem::path path(const std::string& relative) const { return folder / relative; }
  void write(const std::string& relative, const Bytes& bytes) const { write_file(folder / relative, bytes); }
  std::string info_txt() const;                  // the engine log as UTF-8
  static std::string utf8(const char* sjis);     // a Shift-JIS text as UTF-8

 private:
  std::filesystem::path previous_folder;
};

}  // namespace data_test
