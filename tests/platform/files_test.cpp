// The file layer: case-insensitive names, Windows separators, Shift-JIS names, and failures of the
// system calls underneath.
#include "platform/posix/file_syscalls.h"
#include "tests/platform/platform_fixtures.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

std::string read_through_layer(const std::string& path) {
  int handle = platform.files.open_read(path.c_str());
  if (handle < 0) return "<missing>";
  std::string bytes(static_cast<size_t>(platform.files.size(handle)), '\0');
  int64_t got = platform.files.read(handle, bytes.data(), bytes.size());
  platform.files.close(handle);
  if (got != static_cast<int64_t>(bytes.size())) return "<short>";
  return bytes;
}

struct FilesTest : ::testing::Test {
  HeadlessPlatform headless;
  ScratchFolder scratch;
  void SetUp() override {
    ASSERT_EQ(headless.started, 0);
    // A game copied from Windows: capitals on disk, the engine asks in lower case.
    scratch.write("MyGame/BG/Title.PNG", "title");
    scratch.write("MyGame/zsbin/ZSCFG.ZBN", "config");
    scratch.write("MyGame/Save/Slot1.dat", "slot");
    scratch.write("MyGame/same/a.txt", "lower");
    scratch.write("MyGame/same/A.TXT", "upper");
    scratch.write("MyGame/\xE8\x83\x8C\xE6\x99\xAF/\xE8\xA1\xA8.txt", "sjis");  // 背景/表.txt
    scratch.write("MyGame/BG/\xEF\xBC\xA1\xCE\xA9.txt", "wide");  // ＡΩ.txt
  }
  void TearDown() override { reset_file_syscalls(); }
};

TEST_F(FilesTest, FindsNamesInAnyCaseWithEitherSeparator) {
  const std::string base = scratch.path + "/MyGame";
  struct Case {
    std::string path, expected;
  } cases[] = {
      {base + "\\bg\\title.png", "title"},
      {base + "/BG/TITLE.png", "title"},
      {lower(base) + "\\zsbin\\zscfg.zbn", "config"},        // a lower-cased absolute folder path
      {base + "\\\\zsbin//zscfg.zbn", "config"},              // doubled separators
      {base + "/same/a.txt", "lower"},                        // the exact name wins
      {base + "/same/A.TXT", "upper"},
      {base + "/same/A.txt", "upper"},                        // no exact name: the first in byte order
      {base + "/\x94\x77\x8C\x69\\\x95\x5C.txt", "sjis"},     // Shift-JIS 背景\表.txt; 表 ends in 0x5C
      // The folder's real name (UTF-8, as the disk gives it) joined with a Shift-JIS name.
      {base + "/\xE8\x83\x8C\xE6\x99\xAF/\x95\x5C.txt", "sjis"},
      {base + "/bg/\x82\x81\x83\xD6.txt", "wide"},           // ａω.txt: Windows folds these letters too
      {base + "/bg/missing.png", "<missing>"},
      {base + "/nofolder/title.png", "<missing>"},
      {base + "/bg", "<missing>"},                            // a folder is not a file
  };
  for (const Case& c : cases) EXPECT_EQ(read_through_layer(c.path), c.expected) << c.path;

  const std::string mixed = base + "/\xE8\x83\x8C\xE6\x99\xAF/\x95\x5C\x8E\xA6.txt";  // .../背景/ + 表示.txt
  int handle = platform.files.open_write(mixed.c_str(), false);
  ASSERT_GE(handle, 0);
  platform.files.close(handle);
  EXPECT_TRUE(file_exists(base + "/\xE8\x83\x8C\xE6\x99\xAF/\xE8\xA1\xA8\xE7\xA4\xBA.txt"));

  char real[1024];
  ASSERT_EQ(platform.files.resolve((lower(base) + "\\bg\\title.png").c_str(), real, sizeof real), 0);
  EXPECT_EQ(std::string(real), base + "/BG/Title.PNG");
  EXPECT_EQ(platform.files.resolve((base + "/BG/Title.PNG").c_str(), real, 8), -1) << "too small a buffer";
}

TEST_F(FilesTest, RelativePathsStartAtTheCurrentFolder) {
  char saved[1024];
  ASSERT_EQ(platform.files.current_folder(saved, sizeof saved), 0);
  ASSERT_EQ(platform.files.set_current_folder((lower(scratch.path) + "/mygame").c_str()), 0);
  EXPECT_EQ(read_through_layer("zsbin\\zscfg.zbn"), "config");
  EXPECT_EQ(read_through_layer(".\\BG\\title.png"), "title");
  EXPECT_EQ(read_through_layer("save\\..\\bg\\title.png"), "title");
  ASSERT_EQ(chdir(saved), 0);
}

TEST_F(FilesTest, InfoAndListingSeeTheRealEntries) {
  PlatformFileInfo info{};
  ASSERT_EQ(platform.files.info((scratch.path + "/mygame/save/SLOT1.DAT").c_str(), &info), 0);
  EXPECT_EQ(info.size, 4u);
  EXPECT_FALSE(info.is_folder);
  ASSERT_EQ(platform.files.info((scratch.path + "\\MYGAME\\SAVE").c_str(), &info), 0);
  EXPECT_TRUE(info.is_folder);
  EXPECT_EQ(platform.files.info((scratch.path + "/mygame/nothing").c_str(), &info), -1);

  std::vector<std::string> seen;
  auto visit = [](void* user, const char* name, bool is_folder) {
    static_cast<std::vector<std::string>*>(user)->push_back(std::string(name) + (is_folder ? "/" : ""));
  };
  ASSERT_EQ(platform.files.list_folder((scratch.path + "\\mygame").c_str(), visit, &seen), 0);
  std::sort(seen.begin(), seen.end());
  std::vector<std::string> expected = {"BG/", "Save/", "same/", "zsbin/", "\x94\x77\x8C\x69/"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected) << "names come back in Shift-JIS, without . and ..";
  EXPECT_EQ(platform.files.list_folder((scratch.path + "/none").c_str(), visit, &seen), -1);
}

TEST_F(FilesTest, MakeFolderCopyRenameRemoveMatchExistingNames) {
  const std::string game = lower(scratch.path) + "/mygame";
  ASSERT_EQ(platform.files.make_folder((game + "\\SAVE\\slot2\\deep").c_str()), 0);
  EXPECT_TRUE(file_exists(scratch.path + "/MyGame/Save/slot2/deep")) << "existing parents are matched";
  EXPECT_EQ(platform.files.make_folder((game + "\\save\\slot2").c_str()), 0) << "an existing folder is fine";
  EXPECT_EQ(platform.files.make_folder((game + "\\save\\slot1.dat").c_str()), -1) << "a file is in the way";
  // Under a folder whose real name is UTF-8 (背景): the UTF-8 bytes are never read as Shift-JIS and
  // made under a garbled name; a Shift-JIS name joined to them (新) is made as 新.
  const std::string utf8_folder = scratch.path + "/MyGame/\xE8\x83\x8C\xE6\x99\xAF";
  ASSERT_EQ(platform.files.make_folder((utf8_folder + "/sub").c_str()), 0);
  EXPECT_TRUE(file_exists(utf8_folder + "/sub"));
  ASSERT_EQ(platform.files.make_folder((utf8_folder + "/\x90\x56\\deep").c_str()), 0);
  EXPECT_TRUE(file_exists(utf8_folder + "/\xE6\x96\xB0/deep"));
  ASSERT_EQ(platform.files.make_folder((game + "\\\x94\x77\x8C\x69\\\x95\x5C").c_str()), 0);  // 背景\表
  EXPECT_TRUE(file_exists(utf8_folder + "/\xE8\xA1\xA8"));

  ASSERT_EQ(platform.files.copy((game + "\\save\\slot1.DAT").c_str(), (game + "\\save\\slot2\\copy.dat").c_str()), 0);
  EXPECT_EQ(read_whole_file(scratch.path + "/MyGame/Save/slot2/copy.dat"), "slot");
  // Writing a name that exists in other letters replaces that file instead of adding a twin.
  int handle = platform.files.open_write((game + "/SAVE/SLOT2/COPY.DAT").c_str(), false);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(platform.files.write(handle, "new", 3), 3);
  platform.files.close(handle);
  EXPECT_EQ(read_whole_file(scratch.path + "/MyGame/Save/slot2/copy.dat"), "new");
  EXPECT_FALSE(file_exists(scratch.path + "/MyGame/Save/slot2/COPY.DAT"));

  ASSERT_EQ(platform.files.rename((game + "\\save\\slot2\\copy.dat").c_str(), (game + "\\save\\moved.dat").c_str()), 0);
  EXPECT_TRUE(file_exists(scratch.path + "/MyGame/Save/moved.dat"));
  ASSERT_EQ(platform.files.remove((game + "\\save\\MOVED.dat").c_str()), 0);
  EXPECT_FALSE(file_exists(scratch.path + "/MyGame/Save/moved.dat"));
  EXPECT_EQ(platform.files.remove((game + "\\save\\moved.dat").c_str()), -1);
  ASSERT_EQ(platform.files.remove((game + "\\save\\slot2\\DEEP").c_str()), 0);
  EXPECT_FALSE(file_exists(scratch.path + "/MyGame/Save/slot2/deep"));
}

// Injected system-call failures: partial reads are completed, errors and a full disk are errors.
ssize_t read_three_at_most(int fd, void* buffer, size_t size) { return ::read(fd, buffer, std::min<size_t>(size, 3)); }
ssize_t read_fails(int, void*, size_t) {
  errno = EIO;
  return -1;
}
ssize_t disk_full(int, const void*, size_t size) {
  if (size > 2) return 2;  // the first part fits, then the disk is full
  errno = ENOSPC;
  return -1;
}
int open_missing(const char*, int, mode_t) {
  errno = ENOENT;
  return -1;
}

// A mapping shows the file's bytes from any offset and outlives the handle; a range the file does not
// hold is refused, since touching such pages would fault instead of failing.
TEST_F(FilesTest, MappingsShowTheBytesAndRefuseRangesPastTheEnd) {
  std::string bytes(20000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  scratch.write("big.bin", bytes);
  const int handle = platform.files.open_read((scratch.path + "/big.bin").c_str());
  ASSERT_GE(handle, 0);
  struct Case {
    uint64_t offset;
    size_t size;
    bool mapped;
  };
  const Case cases[] = {{0, 20000, true},  {4097, 12000, true}, {19999, 1, true},        {0, 0, false},
                        {19999, 2, false}, {20001, 1, false},   {UINT64_MAX - 1, 4, false}};
  std::vector<std::pair<const Case*, const void*>> mappings;
  for (const Case& c : cases) {
    const void* m = platform.files.map_read(handle, c.offset, c.size);
    EXPECT_EQ(m != nullptr, c.mapped) << c.offset << "+" << c.size;
    if (m) mappings.emplace_back(&c, m);
  }
  platform.files.close(handle);
  for (auto [c, m] : mappings) {
    EXPECT_EQ(std::string(static_cast<const char*>(m), c->size), bytes.substr(c->offset, c->size)) << c->offset;
    platform.files.unmap(m, c->size);
  }
}

TEST_F(FilesTest, SystemCallFailuresAreReportedNeverHidden) {
  const std::string title = scratch.path + "/MyGame/BG/Title.PNG";
  file_syscalls.read = read_three_at_most;
  EXPECT_EQ(read_through_layer(title), "title") << "short reads are continued";

  file_syscalls.read = read_fails;
  EXPECT_EQ(read_through_layer(title), "<short>");
  reset_file_syscalls();

  file_syscalls.open = open_missing;
  EXPECT_EQ(platform.files.open_read(title.c_str()), -1);
  reset_file_syscalls();

  file_syscalls.write = disk_full;
  int handle = platform.files.open_write((scratch.path + "/full.dat").c_str(), false);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(platform.files.write(handle, "abcdef", 6), -1);
  platform.files.close(handle);
  // A copy onto a full disk leaves neither the target nor a temporary file behind.
  EXPECT_EQ(platform.files.copy(title.c_str(), (scratch.path + "/MyGame/copy.png").c_str()), -1);
  reset_file_syscalls();
  std::vector<std::string> seen;
  auto visit = [](void* user, const char* name, bool) { static_cast<std::vector<std::string>*>(user)->push_back(name); };
  ASSERT_EQ(platform.files.list_folder((scratch.path + "/MyGame").c_str(), visit, &seen), 0);
  for (const std::string& name : seen) EXPECT_EQ(name.find("copy"), std::string::npos) << name;
}

}  // namespace
