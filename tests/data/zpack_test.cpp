// The pack tool, run as a program: create / list / verify / extract round trips, damage reports, bad
// input, and bundling a pack into a copy of the engine. The engine's own loader reads what it writes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "data/file_access.h"
#include "data/pack_format.h"
#include "data/packs.h"
#include "shell/engine_state.h"
#include "tests/data/data_test_support.h"

using namespace data_test;
namespace fs = std::filesystem;

namespace {

const std::string zpack = ZEPRA_BINARY_DIR "/zpack";

// The quotes let an engine path that contains spaces reach the tool as a single shell argument.
std::string shell_quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class Zpack : public GameFolderTest {
 protected:
  // Relative names in the arguments refer to the test folder. The tests below expect exit status 0
  // for success, 1 for damage found and 2 for input the tool refuses.
  int run(const std::string& arguments, std::string* output) { return run_command(zpack + " " + arguments, output); }

  // The loader's view of a member of the mounted packs, or "<missing>".
  Bytes load(const char* name) {
    FileHandle h;
    // A visible text instead of empty bytes keeps a missing member distinct from one that is
    // present but empty.
    if (load_file(&h, name, false) != 0) return text_bytes("<missing>");
    Bytes b(h.data, h.data + h.size);
    std::free(h.data);
    return b;
  }

  // No file in the folder has a temporary name left behind.
  void expect_no_temporaries() {
    for (auto& e : fs::recursive_directory_iterator(folder))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }

  Bytes compressible(size_t size) {
    Bytes b = pattern_bytes(size, 11);
    // Only the letters A to E remain, so the data shrinks well under zlib; a byte of 13 gives 13 %
    // 5 = 3 and so becomes 'D'.
    for (auto& v : b) v = uint8_t('A' + v % 5);
    return b;
  }
};

TEST_F(Zpack, CreateListExtractAndTheEngineReadsTheSameBytes) {
  const Bytes config = text_bytes("config"), sky = pattern_bytes(5000, 1), big = compressible(300000);
  const Bytes japanese = text_bytes("story");
  write("src/zsbin/zscfg.zbn", config);
  write("src/BG/Sky.PNG", sky);
  write("src/big.bin", big);
  write("src/日本語.txt", japanese);
  const char* modes[] = {"--store", "--compress", "--compress --no-repair"};
  for (const char* mode : modes) {
    SCOPED_TRACE(mode);
    std::string out;
    ASSERT_EQ(run("create game.zpf " + std::string(mode) + " src", &out), 0) << out;
    ASSERT_EQ(run("list game.zpf", &out), 0) << out;
    EXPECT_NE(out.find("bg\\sky.png"), std::string::npos) << out;
    EXPECT_NE(out.find("zsbin\\zscfg.zbn"), std::string::npos) << out;
    EXPECT_NE(out.find("日本語.txt"), std::string::npos) << out;
    // The search matches both compressing modes, including the one without repair data, so only
    // --store is expected to list "plain".
    EXPECT_NE(out.find(std::strstr(mode, "compress") ? "zlib" : "plain"), std::string::npos) << out;
    ASSERT_EQ(run("verify game.zpf", &out), 0) << out;
    EXPECT_NE(out.find("4 members, 0 damaged"), std::string::npos) << out;

    // Files extracted in the previous round would satisfy the comparisons below, so the folder is
    // emptied before each extraction.
    fs::remove_all(path("out"));
    ASSERT_EQ(run("extract game.zpf out", &out), 0) << out;
    EXPECT_EQ(read_file(path("out/bg/sky.png")), sky);
    EXPECT_EQ(read_file(path("out/big.bin")), big);
    EXPECT_EQ(read_file(path("out/日本語.txt")), japanese);

    // The previous round's pack is still mounted, and its tables describe a file that has since
    // been rewritten.
    clear_pack_tables();
    ASSERT_EQ(mount_packs(), 0);
    EXPECT_EQ(load("bg\\sky.png"), sky);
    EXPECT_EQ(load("big.bin"), big);
    // The pack stores the name in Shift-JIS, while listing and extracting show it in UTF-8. The
    // loader therefore needs these bytes and not the name used on disk.
    EXPECT_EQ(load("\x93\xfa\x96\x7b\x8c\xea.txt"), japanese);   // the Shift-JIS name
    FileHandle h;
    ASSERT_EQ(find_pack_member(&h, "bg\\sky.png"), file_source_pack);
    EXPECT_EQ(h.kind, file_kind_png);
    expect_no_temporaries();
  }
}

TEST_F(Zpack, NamedFilesAndPrefixedFoldersGetNormalisedNames) {
  write("a.dat", text_bytes("a"));
  write("b.dat", text_bytes("b"));
  write("compiled/ZSC.zbn", text_bytes("c"));
  std::string out;
  // Each group of four backslashes is two in the string and one after the shell, so the tool
  // receives Data\sub\b.ogg. A file argument gives the whole member name, while a folder argument
  // gives a prefix for the names below it.
  ASSERT_EQ(run("create update1.zpf a.dat=Data/X.DAT b.dat=Data\\\\sub\\\\b.ogg compiled=ZSBIN", &out), 0) << out;
  ASSERT_EQ(run("list update1.zpf", &out), 0);
  EXPECT_NE(out.find("data\\x.dat"), std::string::npos) << out;
  EXPECT_NE(out.find("ogg"), std::string::npos) << out;
  EXPECT_NE(out.find("data\\sub\\b.ogg"), std::string::npos) << out;
  EXPECT_NE(out.find("zsbin\\zsc.zbn"), std::string::npos) << out;
}

TEST_F(Zpack, VerifyAndExtractReportDamageAndWhetherItCanBeRepaired) {
  write("src/a.bin", compressible(5000));
  write("src/b.bin", pattern_bytes(3000, 2));
  for (bool repair : {true, false}) {
    SCOPED_TRACE(repair);
    std::string out;
    ASSERT_EQ(run(std::string("create game.zpf --store ") + (repair ? "" : "--no-repair ") + "src", &out), 0) << out;
    Bytes pack = read_file(path("game.zpf"));
    const auto entries = pack_entries(pack);
    const PackEntry& b = entries.at(1);
    // The damage below is meant for the second entry, so this makes sure the tool stored the files
    // in name order.
    ASSERT_STREQ(b.name, "b.bin");
    pack[b.data_offset + 2500] ^= 0x11;
    write("game.zpf", pack);
    // Verifying returns 1 even when the damage could be repaired, and it names only the damaged
    // member, so a.bin must not appear.
    EXPECT_EQ(run("verify game.zpf", &out), 1) << out;
    EXPECT_NE(out.find(repair ? "damaged, repairable: b.bin" : "damaged, not repairable: b.bin"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("a.bin"), std::string::npos) << out;
    fs::remove_all(path("out"));
    // Extraction repairs what it can and then succeeds. Without repair data it fails, yet the
    // intact a.bin is still written and no b.bin is left behind.
    EXPECT_EQ(run("extract game.zpf out", &out), repair ? 0 : 1) << out;
    EXPECT_EQ(read_file(path("out/a.bin")), read_file(path("src/a.bin")));
    if (repair) {
      EXPECT_EQ(read_file(path("out/b.bin")), read_file(path("src/b.bin")));
    } else {
      EXPECT_FALSE(fs::exists(path("out/b.bin")));
    }
  }
}

TEST_F(Zpack, BadInputGetsAClearErrorAndLeavesNoOutput) {
  // The create rows that fail name this file as their output, so its old content at the end shows
  // that a failed run does not replace an existing pack.
  write("keep.zpf", text_bytes("an older pack that must survive"));
  write("garbage.zpf", pattern_bytes(100, 4));
  Bytes overrun = make_pack({{"a.txt", text_bytes("a")}});
  store_u32le(&overrun[12], 10);
  write("overrun.zpf", overrun);
  // Taken literally, this name leads from out back into the test folder. The check for escape.txt
  // at the end looks exactly there.
  write("evil.zpf", make_pack({{"..\\escape.txt", text_bytes("x")}}));
  write("ok.txt", text_bytes("ok"));
  write("valid.zpf", make_pack({{"a.txt", text_bytes("a")}}));
  const std::string long_name(300, 'n');
  struct Case {
    std::string arguments;
    const char* message;
  };
  // "a" and "A" count as the same name because names are folded before they are compared. The
  // 300-character name exceeds the limit of 255 that the message mentions.
  const Case cases[] = {
      {"create keep.zpf missing.txt=a.txt", "missing.txt"},
      {"create keep.zpf ok.txt=" + long_name, "255"},
      {"create keep.zpf ok.txt=a ok.txt=A", "twice"},
      {"create keep.zpf ok.txt=../a.txt", "folder name"},   // names extract would refuse
      {"create keep.zpf ok.txt=a//b.txt", "folder name"},
      {"create keep.zpf ok.txt=a/./b.txt", "folder name"},
      {"create --store keep.zpf ok.txt=a", "comes first"},
      {"create keep.zpf --fast ok.txt=a", "unknown option"},
      {"create keep.zpf", "no members"},
      {"list garbage.zpf", "not a pack"},
      {"list overrun.zpf", "runs past"},
      {"verify missing.zpf", "cannot open"},
      {"extract evil.zpf out", "not a file name below"},
      {"bundle --engine ok.txt --pack valid.zpf --out game", "size record"},
      {"bundle --engine ok.txt --pack keep.zpf --out game", "not a pack"},
      {"bundle --engine . --pack valid.zpf --out game", "cannot read ."},   // a folder, not a file
      {"bundle --engine ok.txt --pack . --out game", "cannot read ."},
      {"frobnicate", "usage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string out;
    EXPECT_EQ(run(c.arguments, &out), 2) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
  EXPECT_EQ(read_file(path("keep.zpf")), text_bytes("an older pack that must survive"));
  EXPECT_FALSE(fs::exists(path("game")));
  EXPECT_FALSE(fs::exists(path("escape.txt")));
  expect_no_temporaries();
}

TEST_F(Zpack, BundleAppendsThePackAndPreviewToACopyOfTheEngine) {
  const fs::path engine_file = ZEPRA_BINARY_DIR "/zepra";
  if (!fs::exists(engine_file)) GTEST_SKIP() << "the engine is not built";
  const Bytes pack = make_pack({{"zsbin\\zscfg.zbn", text_bytes("config")}, {"a.txt", text_bytes("inside")}});
  Bytes bmp(54 + 12, 0);   // a 2x2 24-bit BMP
  bmp[0] = 'B';
  bmp[1] = 'M';
  store_u32le(&bmp[2], uint32_t(bmp.size()));
  // Offset 28 of a BMP header holds the bits per pixel, which the tool requires to be 24.
  bmp[28] = 24;
  for (bool preview : {false, true}) {
    SCOPED_TRACE(preview);
    TearDown();
    SetUp();
    write("game.zpf", pack);
    write("preview.bmp", bmp);
    write("a.txt", text_bytes("loose"));
    std::string out;
    ASSERT_EQ(run("bundle --engine " + shell_quoted(engine_file) + " --pack game.zpf" +
                      (preview ? " --preview preview.bmp" : "") + " --out game",
                  &out),
              0)
        << out;
    struct stat st {};
    ASSERT_EQ(stat(path("game").c_str(), &st), 0);
    // The result has to be a program that can be started, so the owner's execute permission must
    // be set on the copy.
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    // The copy's size record holds the engine's size; the block there is found as the engine finds it.
    const Bytes bundled = read_file(path("game"));
    const uint64_t engine_size = fs::file_size(engine_file);
    char marker[kSizeRecordMarkerLength];
    for (size_t i = 0; i < kSizeRecordMarkerLength; ++i) marker[i] = zepra_size_record.marker[i];
    // The marker is the one in the engine's own zepra_size_record, and the four bytes after it
    // hold the recorded size in little-endian order. This is the value the copy uses to find its
    // appended block.
    auto at = std::search(bundled.begin(), bundled.end(), marker, marker + kSizeRecordMarkerLength);
    ASSERT_NE(at, bundled.end());
    const uint32_t recorded = load_u32le(&*(at + kSizeRecordMarkerLength));
    EXPECT_EQ(recorded, engine_size);
    // The 16 is the header in front of the optional preview and the pack. With the 66-byte
    // preview, the copy grows by 82 bytes plus the pack.
    EXPECT_EQ(bundled.size(), engine_size + 16 + (preview ? bmp.size() : 0) + pack.size());

    std::snprintf(engine.engine_binary, sizeof engine.engine_binary, "%s", path("game").c_str());
    ASSERT_EQ(check_appended_data_of(engine.engine_binary, recorded), 1);
    EXPECT_EQ(engine.screen_saver_mode, preview ? 1 : 0);
    if (preview) {
      // The preview offset counts from the start of the whole file and not from the appended
      // block, so it can index the bundled bytes directly.
      EXPECT_EQ(Bytes(bundled.begin() + std::ptrdiff_t(appended_preview_offset),
                      bundled.begin() + std::ptrdiff_t(appended_preview_offset + appended_preview_size)),
                bmp);
    }
    ASSERT_EQ(mount_packs(), 0);
    EXPECT_EQ(load("a.txt"), text_bytes("inside"));   // the loose file beside it is not read

    // A bundled game is not an engine to bundle again.
    EXPECT_EQ(run("bundle --engine game --pack game.zpf --out again", &out), 2) << out;
    EXPECT_NE(out.find("already carries a game"), std::string::npos) << out;
  }
  std::string out;
  write("notbmp.bmp", text_bytes("hello"));
  // The folder from the last round is still in place, so game.zpf exists and the preview is the
  // only bad input.
  EXPECT_EQ(run("bundle --engine " + shell_quoted(engine_file) + " --pack game.zpf --preview notbmp.bmp --out game2", &out), 2);
  EXPECT_NE(out.find("24-bit BMP"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(path("game2")));
}

}  // namespace

namespace {

// The one-file game runs: its scripts come from the appended pack, not from compiled files beside it.
TEST_F(Zpack, ABundledGameRunsFromItsAppendedPackOnly) {
  const std::string zsc = ZEPRA_BINARY_DIR "/zsc", engine_file = ZEPRA_BINARY_DIR "/zepra";
  if (!fs::exists(zsc) || !fs::exists(engine_file)) GTEST_SKIP() << "zsc or the engine is not built";
  // Both projects are the same apart from the number their script stores in answer, so the value
  // in the dump tells which compiled scripts were run.
  auto project = [&](const char* folder, int answer) {
    write(std::string(folder) + "/zsproject.ini", text_bytes("screen = 160x120\nsound = 0\n"));
    write(std::string(folder) + "/main.zs",
          text_bytes("global int answer = 0\n*SYSTEM_START\nanswer = " + std::to_string(answer) + "\nwait 1000\n"));
  };
  project("packed", 42);
  project("beside", 7);
  std::string out;
  ASSERT_EQ(run_command(zsc + " packed", &out), 0) << out;
  ASSERT_EQ(run_command(zsc + " -o game/zsbin beside", &out), 0) << out;   // loose files the bundle must ignore
  // The prefix gives the compiled files the member names zsbin\..., the same place they have when
  // they lie loose in a game folder.
  ASSERT_EQ(run("create game.zpf packed/zsbin=zsbin", &out), 0) << out;
  ASSERT_EQ(run("bundle --engine " + shell_quoted(engine_file) + " --pack game.zpf --out game/play", &out), 0) << out;
  // The game starts inside game, where the loose zsbin folder from the other project lies next to
  // it. If the disk were consulted, those files would be within reach.
  ASSERT_EQ(run_command("cd game && ./play --headless --frames 5 --dump-vars vars.txt", &out), 0) << out;
  const Bytes vars = read_file(path("game/vars.txt"));
  const std::string dump(vars.begin(), vars.end());
  // The value follows a tab in the dump. A result of 42 can only come from the packed script,
  // since the loose one sets 7.
  EXPECT_NE(dump.find("\t42"), std::string::npos) << dump;
}

}  // namespace
