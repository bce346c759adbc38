// Mounting: the scan, update packs, duplicates, versions, the limits, appended data and damaged packs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "data/file_access.h"
#include "data/packs.h"
#include "script/errors.h"
#include "shell/engine_state.h"
#include "tests/data/data_test_support.h"

using namespace data_test;

namespace {

class Mounting : public GameFolderTest {
 protected:
  // The text of a member as the loader reads it, or "" when it is not found.
  std::string read_member(const char* name) {
    FileHandle h;
    // The lookup is asked not to report a missing file, so probing for absent members leaves the
    // error state that the tests check untouched. An empty member would also give "", so the
    // members read here hold text.
    if (load_file(&h, name, false) != 0) return "";
    std::string s(reinterpret_cast<char*>(h.data), size_t(h.size));
    std::free(h.data);
    return s;
  }
};

TEST_F(Mounting, UpdatePacksOverrideInNumberOrderAndMayRepeatANameInside) {
  // The mount order is data, update1, update2, update3, and a later pack wins. zsc.zbn exists as
  // "base", "one" and "three", so "three" is read, while only.txt still comes from the base pack.
  write("data.zpf", make_pack({{"zsbin\\zsc.zbn", text_bytes("base")}, {"only.txt", text_bytes("base")}}));
  write("pac/Update3.ZPF", make_pack({{"zsbin\\zsc.zbn", text_bytes("three")}}));
  write("update1.zpf", make_pack({{"zsbin\\zsc.zbn", text_bytes("one")}, {"one.txt", text_bytes("one")}}));
  // The final argument builds a pack that holds the same name twice. Inside an update pack the
  // later entry wins, so "second" is expected.
  write("update2.zpf", make_pack({{"twice.txt", text_bytes("first")}, {"twice.txt", text_bytes("second")}},
                                 false, true, kPackWriteVersion, true));
  ASSERT_EQ(mount_packs(), 0);
  EXPECT_EQ(pack_tables.pack_count, 4);
  EXPECT_STREQ(pack_tables.mount_names[0].data(), ".\\data.zpf");
  // The update number decides the position, even though this pack lies in the sub-folder. Mount
  // names are folded to lower case and written with backslashes.
  EXPECT_STREQ(pack_tables.mount_names[3].data(), ".\\pac\\update3.zpf");
  EXPECT_EQ(read_member("zsbin\\zsc.zbn"), "three");
  EXPECT_EQ(read_member("only.txt"), "base");
  EXPECT_EQ(read_member("one.txt"), "one");
  EXPECT_EQ(read_member("twice.txt"), "second");
  EXPECT_EQ(error_state.report_count, 0);
  EXPECT_EQ(engine.packaged_game, 0);   // no zsbin\zscfg.zbn anywhere
}

// Neither pack is an update, so there is no rule for which copy should win, and mounting stops.
// Lying in different folders does not make the names distinct; the message names the member.
TEST_F(Mounting, TheSameMemberInTwoOrdinaryPacksEndsStartUpWith104150) {
  write("a.zpf", make_pack({{"bg\\sky.png", text_bytes("a")}}));
  write("pac/b.zpf", make_pack({{"bg\\sky.png", text_bytes("b")}}));
  EXPECT_EQ(mount_packs(), -1);
  EXPECT_EQ(error_state.last_code, 104150);
  EXPECT_NE(utf8(error_state.error_message).find("[bg\\sky.png]"), std::string::npos);
}

TEST_F(Mounting, HeadersAndDirectoriesAreCheckedBeforeUse) {
  struct Case {
    const char* what;
    Bytes file;
    int result;
    int code;   // 0: mounted (or ignored) without a report
    int packs;
  };
  const Bytes good = make_pack({{"a.txt", text_bytes("a")}, {"b.txt", text_bytes("b")}});
  // Each call patches a fresh copy of the good pack, so a row has exactly one wrong field. The
  // header fields used are the version at 4, the entry count at 8 and the directory size at 12.
  auto patched = [&](size_t at, uint32_t value) {
    Bytes b = good;
    store_u32le(&b[at], value);
    return b;
  };
  Bytes overrun = good;   // the stated directory ends inside the second entry
  store_u32le(&overrun[12], load_u32le(&overrun[12]) - 3);
  Bytes long_name = good;  // the first name's length byte claims more than the directory holds
  // The first entry starts right after the header, and its name length is the fifth byte. Lengths
  // are stored disguised, so 250 has to be converted for the loader to read it as 250.
  long_name[kPackHeaderSize + 4] = disguise_name_length(250);
  // The packs column tells how far loading got: 0 when the header alone is refused, 1 when the
  // pack was already counted and its directory then failed. A file with another magic is skipped
  // silently, but a cut-off file with the right magic is an error.
  const Case cases[] = {
      {"version 234", good, 0, 0, 1},
      {"version 404", patched(4, 404), 0, 0, 1},
      {"version 233", patched(4, 233), -1, 104120, 0},
      {"another magic", text_bytes("PK\3\4 not a pack at all........"), 0, 0, 0},
      {"empty file", {}, 0, 0, 0},
      {"magic only", text_bytes(std::string("ZPF\0", 4)), -1, 104120, 0},
      {"header cut short", Bytes(good.begin(), good.begin() + 10), -1, 104120, 0},
      {"directory past the end of the file", Bytes(good.begin(), good.begin() + 40), -1, 104120, 1},
      {"entries past the directory size", overrun, -1, 104120, 1},
      {"name length past the directory", long_name, -1, 104120, 1},
      {"more entries than the directory holds", patched(8, 3), -1, 104120, 1},
      {"entry count beyond every limit", patched(8, 0xFFFFFFFFu), -1, 104140, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    write("game.zpf", c.file);
    write("readme.txt", text_bytes("not a pack"));
    write("notes.zpf.bak", good);   // does not end in .zpf
    EXPECT_EQ(mount_packs(), c.result);
    EXPECT_EQ(error_state.last_code, c.code);
    EXPECT_EQ(pack_tables.pack_count, c.packs);
    // b.txt is the second entry, so reading it shows that the directory was walked beyond its
    // first entry.
    if (c.result == 0 && c.packs == 1) {
      EXPECT_EQ(read_member("b.txt"), "b");
    }
  }
}

// Start-up ends after a refused pack, but a lookup made meanwhile (by the error report, say) must not read
// tables that were never filled.
TEST_F(Mounting, LookupsAfterARefusedPackFindNothing) {
  // This pack is valid by itself. Its member must still not be found, because the refusal of the
  // other pack ends the whole mount.
  write("a.zpf", make_pack({{"a.txt", text_bytes("a")}}));
  write("pac/old.zpf", make_pack({{"b.txt", text_bytes("b")}}, false, true, 233));
  EXPECT_EQ(mount_packs(), -1);
  EXPECT_EQ(error_state.last_code, 104120);
  FileHandle h;
  EXPECT_EQ(find_file(&h, "a.txt"), 0);
  EXPECT_EQ(read_member("a.txt"), "");
}

TEST_F(Mounting, OnlyThePacSubFolderOfTheGameFolderIsSearched) {
  // The folder name matches in any case. The other two packs lie one level too deep and in a
  // folder with another name, so only one pack may be counted.
  write("PAC/one.zpf", make_pack({{"one.txt", text_bytes("1")}}));
  write("pac/pac/deep.zpf", make_pack({{"deep.txt", text_bytes("2")}}));
  write("other/two.zpf", make_pack({{"two.txt", text_bytes("3")}}));
  ASSERT_EQ(mount_packs(), 0);
  ASSERT_EQ(pack_tables.pack_count, 1);
  EXPECT_STREQ(pack_tables.mount_names[0].data(), ".\\pac\\one.zpf");
  EXPECT_EQ(read_member("one.txt"), "1");
  EXPECT_EQ(read_member("deep.txt"), "");
  EXPECT_EQ(read_member("two.txt"), "");
}

TEST_F(Mounting, ExactlyOneHundredPacksMountAndTheNextIsRefused) {
  // Every pack gets a member name of its own, so the duplicate check cannot end the mount before
  // the pack limit is reached.
  for (int i = 0; i < 100; ++i) write("p" + std::to_string(i) + ".zpf", make_pack({{"m" + std::to_string(i), {}}}));
  ASSERT_EQ(mount_packs(), 0);
  EXPECT_EQ(pack_tables.pack_count, 100);
  FileHandle h;
  EXPECT_EQ(find_file(&h, "m99"), file_source_pack);
  write("p100.zpf", make_pack({{"m100", {}}}));
  EXPECT_EQ(mount_packs(), -1);
  EXPECT_EQ(error_state.last_code, 104130);
  // The spaces around the number keep the file name p100.zpf from satisfying this check.
  EXPECT_NE(utf8(error_state.error_message).find(" 100 "), std::string::npos);
}

TEST_F(Mounting, ExactlyOneHundredThousandEntriesMountAndOneMoreIsRefused) {
  std::vector<std::pair<std::string, Bytes>> members;
  // The two packs hold 60000 and 40000 entries, exactly 100000 together. Counting up through both
  // keeps the names unique.
  for (int i = 0; i < 60000; ++i) members.push_back({std::to_string(i), {}});
  write("a.zpf", make_pack(members, false, false));
  members.clear();
  for (int i = 60000; i < 100000; ++i) members.push_back({std::to_string(i), {}});
  write("b.zpf", make_pack(members, false, false));
  ASSERT_EQ(mount_packs(), 0);
  EXPECT_EQ(pack_tables.entry_count, 100000);
  FileHandle h;
  // These are the first and last names of each pack, where a mistake in merging the two
  // directories would show.
  for (const char* name : {"0", "59999", "60000", "99999"}) EXPECT_EQ(find_file(&h, name), file_source_pack) << name;
  // The merged table is sorted by hash.
  EXPECT_TRUE(std::is_sorted(pack_tables.hash.begin(), pack_tables.hash.end()));
  // An update pack may replace members, but its entries count towards the same limit, so this
  // single one makes 100001.
  write("update1.zpf", make_pack({{"extra", {}}}));
  EXPECT_EQ(mount_packs(), -1);
  EXPECT_EQ(error_state.last_code, 104140);
  EXPECT_NE(utf8(error_state.error_message).find("100000"), std::string::npos);
}

TEST_F(Mounting, AppendedDataIsTheOnlyPackAndMakesTheGamePackaged) {
  const Bytes pack = make_pack({{"zsbin\\zscfg.zbn", text_bytes("cfg")}, {"a.txt", text_bytes("inside")}});
  Bytes exe = pattern_bytes(1000, 3);
  const uint8_t preview[] = {'B', 'M', 1, 2, 3, 4};
  uint8_t header[16] = {'Z', 'S', 'E', 'R'};
  // The distance to the pack is 16 + 6 = 22, counted from the header. With 1000 filler bytes the
  // header is at 1000, the preview at 1016 and the pack at 1022.
  store_u32le(header + 4, 16 + sizeof preview);
  store_u32le(header + 8, sizeof preview);
  exe.insert(exe.end(), header, header + 16);
  exe.insert(exe.end(), preview, preview + sizeof preview);
  exe.insert(exe.end(), pack.begin(), pack.end());
  write("game.bin", exe);
  write("a.txt", text_bytes("loose"));
  write("loose.zpf", make_pack({{"b.txt", text_bytes("b")}}));
  const std::string exe_path = path("game.bin").string();

  // Recorded sizes that do not describe an appended block.
  for (uint32_t recorded : {0u, 4u, 999u, uint32_t(exe.size())}) {
    // None of these positions holds a complete header: 999 is one byte before the mark, and the
    // file size leaves nothing to read. The refusal must also leave data_in_exe at 0.
    EXPECT_EQ(check_appended_data_of(exe_path.c_str(), recorded), 0) << recorded;
    EXPECT_EQ(engine.data_in_exe, 0);
  }
  ASSERT_EQ(check_appended_data_of(exe_path.c_str(), 1000), 1);
  // These values are set by the check itself, before any pack is mounted. The preview in this
  // block is what goes with screen_saver_mode being 1.
  EXPECT_EQ(engine.packaged_game, 1);
  EXPECT_EQ(engine.screen_saver_mode, 1);
  EXPECT_EQ(appended_preview_offset, 1016u);
  EXPECT_EQ(appended_preview_size, sizeof preview);
  std::snprintf(engine.engine_binary, sizeof engine.engine_binary, "%s", exe_path.c_str());
  ASSERT_EQ(mount_packs(), 0);
  EXPECT_EQ(pack_tables.pack_count, 1);
  EXPECT_STREQ(pack_tables.mount_names[0].data(), appended_pack_name);
  // A loose a.txt and a loose pack lie in the folder too. Reading "inside" and missing b.txt shows
  // that neither was used.
  EXPECT_EQ(read_member("a.txt"), "inside");
  EXPECT_EQ(read_member("b.txt"), "");
}

TEST_F(Mounting, APackHoldingTheProjectConfigurationMakesTheGamePackaged) {
  // This is an ordinary pack beside the game, so here the member's presence, found while mounting,
  // marks the game as packaged, with no appended block involved.
  write("data.zpf", make_pack({{"zsbin\\zscfg.zbn", text_bytes("cfg")}}));
  ASSERT_EQ(mount_packs(), 0);
  EXPECT_EQ(engine.packaged_game, 1);
  // Packs are now opened relative to the current folder, which is the game folder.
  EXPECT_EQ(read_member("zsbin\\zscfg.zbn"), "cfg");
}

}  // namespace
