/*
 * Gives the data tests one headless platform for the whole run and a temporary game folder for
 * each fixture test. The platform has to be running before the Shift-JIS conversion here is used.
 * The fixture changes process-wide state, namely the engine fields, the pack tables and the
 * current folder, so its tests cannot share a process in parallel. Packs are built and read back
 * through the engine's own pack code, and errors there are reported as failures of the calling
 * test.
 */
#include "tests/data/data_test_support.h"

#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "data/file_access.h"
#include "data/packs.h"
#include "data/shared_keys.h"
#include "platform/platform.h"
#include "script/errors.h"
#include "shell/engine_state.h"

namespace data_test {

namespace {

// The headless platform for every test of this program.
class HeadlessPlatform : public ::testing::Environment {
 public:
  void SetUp() override {
    PlatformOptions options;
    options.headless = true;
    ASSERT_EQ(platform_start(options), 0);
    build_name_length_map();
  }
  void TearDown() override { platform_stop(); }
};
// Registered during static initialisation, before the tests run. GoogleTest owns the object and
// deletes it, so nothing here may.
const auto* const headless_environment = ::testing::AddGlobalTestEnvironment(new HeadlessPlatform);

// Also empties exe_folder_real, so a fixture must set that path after this call.
void reset_file_layer() {
  engine.quit_requested = 0;
  engine.packaged_game = 0;
  engine.data_in_exe = 0;
  engine.screen_saver_mode = 0;
  engine.engine_binary[0] = 0;
  engine.exe_folder_real[0] = 0;
  reset_error_state();
  reset_log_header();
  clear_pack_tables();
  clear_link_files();
  for (int b = 0; b < kMemoryBankCount; ++b) clear_memory_bank(b);
}

}  // namespace

Bytes pattern_bytes(size_t size, uint32_t seed) {
  Bytes b(size);
  // A state of 0 would stay 0 through all the shifts; adding 1 lets seed 0 start from 1. Its first
  // step gives 270369, and shifting that right by 7 yields the byte 64.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = uint8_t(x >> 7);
  }
  return b;
}

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes make_pack(const std::vector<std::pair<std::string, Bytes>>& members, bool compress, bool repair,
                uint32_t version, bool allow_duplicates) {
  std::vector<PackMemberSource> sources;
  for (const auto& [name, bytes] : members) {
    const int kind = kind_from_extension(name.c_str());
    // An extension without a known kind is stored as kind 0.
    sources.push_back({name, bytes, uint8_t(kind < 0 ? 0 : kind)});
  }
  PackWriteOptions options;
  options.compress = compress;
  options.repair_data = repair;
  options.version = version;
  options.allow_duplicates = allow_duplicates;
  Bytes out;
  std::string error;
  // EXPECT is used because ASSERT cannot return from a function with a result; the pack is
  // returned even after a failure.
  EXPECT_EQ(build_pack(sources, options, &out, &error), 0) << error;
  return out;
}

std::vector<PackEntry> pack_entries(const Bytes& pack) {
  std::vector<PackEntry> entries;
  PackHeader h;
  EXPECT_EQ(parse_pack_header(pack, &h), pack_format_ok);
  std::span<const uint8_t> dir(pack.data() + kPackHeaderSize, h.directory_size);
  EXPECT_EQ(walk_pack_directory(dir, h.entry_count, [&](const PackEntry& e) {
              entries.push_back(e);
              return 0;
            }),
            pack_format_ok);
  return entries;
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// A missing file reads as empty, so the result does not tell the two apart.
Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int run_command(const std::string& command_line, std::string* output) {
  output->clear();
  std::FILE* pipe = popen((command_line + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
  // The pipe is read to its end first, so the command cannot block on a full pipe while it is
  // being waited for.
  const int status = pclose(pipe);
  // A command ended by a signal gives -1, the same as a pipe that could not be opened.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void GameFolderTest::SetUp() {
  reset_file_layer();
  // Must be a writable array: mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/zepra-data-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  folder = pattern;
  previous_folder = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  std::snprintf(engine.exe_folder_real, sizeof engine.exe_folder_real, "%s/", folder.c_str());
}

void GameFolderTest::TearDown() {
  // Leaves the folder before deleting it. The error_code overload keeps a failed removal from
  // throwing.
  std::filesystem::current_path(previous_folder);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  reset_file_layer();
}

std::string GameFolderTest::info_txt() const {
  const Bytes b = read_file(folder / "info.txt");
  return utf8(std::string(b.begin(), b.end()).c_str());
}

std::string GameFolderTest::utf8(const char* sjis) {
  char out[65536];
  const int n = platform.text.sjis_to_utf8(sjis, std::strlen(sjis), out, sizeof out);
  // The length comes from the converter, so no terminator is needed; a failed conversion gives an
  // empty string.
  return n < 0 ? std::string() : std::string(out, size_t(n));
}

}  // namespace data_test
