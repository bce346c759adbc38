// The loader: lookup order and shadowing, pack member reads with repair, and read failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <zlib.h>

#include "data/file_access.h"
#include "platform/platform.h"
#include "platform/posix/file_syscalls.h"
#include "data/packs.h"
#include "script/errors.h"
#include "shell/engine_state.h"
#include "tests/data/data_test_support.h"

using namespace data_test;

namespace {

// A copy of an "engine" (filler bytes) with the appended block and pack, as the bundler writes it.
void write_bundle(const std::filesystem::path& path, uint32_t engine_size, const Bytes& pack) {
  // The block starts right after the filler, so engine_size is also the recorded size to pass to
  // check_appended_data_of. With 300 filler bytes the header lies at 300 and the pack at 316.
  Bytes b = pattern_bytes(engine_size, 99);
  // The byte 16 is the low byte of the distance from the header to the pack, little-endian. The
  // zeros after it include the preview size, so the pack follows the header directly.
  const uint8_t header[16] = {'Z', 'S', 'E', 'R', 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  b.insert(b.end(), header, header + 16);
  b.insert(b.end(), pack.begin(), pack.end());
  write_file(path, b);
}

// The size is passed explicitly because the loaded bytes need not end in a zero. The handle keeps
// its buffer, and the caller still has to free h.data.
std::string loaded_text(const FileHandle& h) { return std::string(reinterpret_cast<char*>(h.data), size_t(h.size)); }

// Tests that loop over a table call TearDown() and then SetUp() at the top of each round. That
// keeps the calls paired with the ones gtest makes before and after the test body, and gives each
// case a fresh folder.
class FileAccess : public GameFolderTest {};

TEST_F(FileAccess, LookupOrderMemoryLinkDiskPackAndAppendedPacksHideTheDisk) {
  struct Case {
    bool memory, link, disk, appended;
    int source;
    const char* text;
  };
  // Every source holds its own name as content, so the text proves which one answered. The first
  // four rows take away the strongest remaining source one at a time, and the last two repeat the
  // question with an appended pack.
  const Case cases[] = {
      {true, true, true, false, file_source_memory, "memory"},
      {false, true, true, false, file_source_link, "link"},
      {false, false, true, false, file_source_disk, "disk"},
      {false, false, false, false, file_source_pack, "pack"},
      {false, false, true, true, file_source_pack, "pack"},    // appended packs: the disk is never searched
      {true, false, true, true, file_source_memory, "memory"},
  };
  const Bytes pack = make_pack({{"a.txt", text_bytes("pack")}});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.memory << c.link << c.disk << c.appended);
    TearDown();
    SetUp();
    // The appended block has to be recognised before mount_packs() runs, because mounting then
    // reads the executable named in engine.engine_binary instead of searching the folder.
    if (c.appended) {
      write_bundle(path("game.bin"), 300, pack);
      std::snprintf(engine.engine_binary, sizeof engine.engine_binary, "%s", path("game.bin").c_str());
      ASSERT_EQ(check_appended_data_of(engine.engine_binary, 300), 1);
      write("other.zpf", make_pack({{"b.txt", text_bytes("other")}}));   // lies in the folder: not mounted
    } else {
      write("game.zpf", pack);
    }
    ASSERT_EQ(mount_packs(), 0);
    // The loose file is created after mounting and must still be found, so the disk is searched at
    // lookup time and not from a list made while mounting.
    if (c.disk) write("A.TXT", text_bytes("disk"));   // found case-insensitively
    if (c.link) {
      ASSERT_EQ(add_link_file("A.txt", "link", 4), 0);
    }
    // Six bytes are copied without the terminating zero, so the loader has to go by the size
    // given. The buffer comes from malloc, and the test does not free it after handing it over.
    if (c.memory) {
      auto* data = static_cast<uint8_t*>(std::malloc(6));
      std::memcpy(data, "memory", 6);
      ASSERT_EQ(add_memory_file(2, "A.Txt", data, 6, file_kind_png), 0);
    }
    FileHandle h;
    ASSERT_EQ(load_file(&h, "a.txt", true), 0);
    EXPECT_EQ(h.source, c.source);
    EXPECT_EQ(loaded_text(h), c.text);
    if (c.source == file_source_memory) {
      EXPECT_EQ(h.memory_bank, 2);
    }
    std::free(h.data);
    FileHandle other;
    // In the appended rows b.txt exists only in other.zpf, so finding it would mean a pack from
    // the folder was mounted beside the appended one.
    EXPECT_EQ(find_file(&other, "b.txt"), 0);
  }
}

TEST_F(FileAccess, PackLookupHashesTheNameAsGivenAndTellsCollidingNamesApart) {
  // These two names have the same CRC-32.
  write("game.zpf", make_pack({{"fswd4dyg3i.txt", text_bytes("first")}, {"yc3ktahsjd.txt", text_bytes("second")},
                               {"pic.png", text_bytes("png")}}));
  ASSERT_EQ(mount_packs(), 0);
  FileHandle h;
  // The member stored second is asked for first. A lookup that stopped at the first entry with a
  // matching hash would return "first" here, so the names have to be compared as well.
  ASSERT_EQ(load_file(&h, "yc3ktahsjd.txt", true), 0);
  EXPECT_EQ(loaded_text(h), "second");
  std::free(h.data);
  ASSERT_EQ(load_file(&h, "fswd4dyg3i.txt", true), 0);
  EXPECT_EQ(loaded_text(h), "first");
  std::free(h.data);
  // The member holds the text "png" and no image, so its kind follows from the name and not from
  // the content.
  ASSERT_EQ(find_file(&h, "pic.png"), file_source_pack);
  EXPECT_EQ(h.kind, file_kind_png);

  // Pack names are not folded at lookup, so the capitals hash differently and the member is
  // missed, although a loose file would be found. The last argument asks for a report, which gives
  // code 104060.
  EXPECT_EQ(load_file(&h, "PIC.PNG", true), load_not_found);
  EXPECT_EQ(error_state.last_code, 104060);
  // Clearing the state first makes the count below cover only the quiet lookup, where a missing
  // file must leave no report.
  reset_error_state();
  EXPECT_EQ(load_file(&h, "missing.png", false), load_not_found);
  EXPECT_EQ(error_state.report_count, 0);
}

// Each file holds the single byte "x", so only the extension can decide the kind. "x.BMP" shows
// that case is ignored, and "x.txt" that an unknown extension gives kind 0 while the file is still
// found.
TEST_F(FileAccess, DiskKindDetectionFollowsTheExtensionOrder) {
  const std::pair<const char*, int> cases[] = {{"x.BMP", 1}, {"x.png", 2}, {"x.jpg", 3}, {"x.gif", 4},
                                               {"x.psd", 7}, {"x.wav", 5}, {"x.ogg", 6}, {"x.txt", 0}};
  for (auto [name, kind] : cases) {
    write(name, text_bytes("x"));
    FileHandle h;
    ASSERT_EQ(find_disk_file(&h, name, true), file_source_disk) << name;
    EXPECT_EQ(h.kind, kind) << name;
  }
}

// Member bytes: compressible but not trivial, so a zlib stream spans several 1024-byte blocks.
Bytes member_bytes(size_t size) {
  Bytes b = pattern_bytes(size, 5);
  // Reducing each byte modulo 7 leaves only the letters a to g. A byte of 250 gives 250 % 7 = 5
  // and so becomes 'f'.
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t('a' + b[i] % 7);
  return b;
}

TEST_F(FileAccess, OneDamagedBlockIsRepairedWithBothLogLines) {
  struct Case {
    const char* name;
    size_t size;
    bool compress;
    size_t damage_at;   // offset inside the stored bytes
  };
  // With 1024-byte blocks, offset 1500 is in the second of three blocks, 2047 is the last byte of
  // a full final block, 3 is in a lone short block, and 1100 is in the second block of the
  // compressed stream.
  const Case cases[] = {
      {"plain.bin", 3000, false, 1500},
      {"exact.bin", 2048, false, 2047},        // 1024 * k bytes: the last block has no padding
      {"short.bin", 10, false, 3},
      {"zipped.bin", 40000, true, 1100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const Bytes original = member_bytes(c.size);
    Bytes pack = make_pack({{c.name, original}}, c.compress);
    const PackEntry e = pack_entries(pack).at(0);
    // These two checks guard the test itself: the member must be stored in the form the row is
    // about, and the damaged byte must belong to the member and not to what follows it.
    ASSERT_EQ(e.stored_form, c.compress ? stored_zlib : stored_plain);
    ASSERT_GT(e.stored_size, c.damage_at);
    pack[e.data_offset + c.damage_at] ^= 0x5A;
    write("game.zpf", pack);
    ASSERT_EQ(mount_packs(), 0);
    FileHandle h;
    ASSERT_EQ(load_file(&h, c.name, true), 0);
    EXPECT_EQ(Bytes(h.data, h.data + h.size), original);
    std::free(h.data);
    const std::string log = info_txt();
    EXPECT_NE(log.find(std::string("[") + c.name + "] ファイルに破損が見つかりました。修復を試みます。"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("[") + c.name + "] ファイルの修復に成功しました。"), std::string::npos) << log;
    // A successful repair is only written to the log. It must not count as an error report.
    EXPECT_EQ(error_state.report_count, 0);
  }
}

// Damage inside a zlib stream can make it inflate past the member's size (zlib then says "buffer full",
// not "bad data"); the stored bytes still fail their checksum and are repaired like any damaged block.
TEST_F(FileAccess, ADamagedStreamThatOverflowsItsBufferIsRepairedToo) {
  const Bytes original = member_bytes(40000);
  const Bytes intact = make_pack({{"z.bin", original}}, true);
  const PackEntry e = pack_entries(intact).at(0);
  ASSERT_EQ(e.stored_form, stored_zlib);
  Bytes pack, out(original.size());
  bool found = false;
  // Which damaged byte makes the stream overflow depends on the compressed data, so the loop tries
  // offsets until one does. Each try starts from the intact pack, so only one byte differs, and
  // pack still holds the matching damage when the loop ends.
  for (size_t at = 1100; at < 2048 && !found; ++at) {   // one byte of the second block
    pack = intact;
    pack[e.data_offset + at] ^= 0xFF;
    // uncompress() takes the buffer size in length and overwrites it with the number of bytes
    // produced, so it has to be set again for each try.
    uLongf length = uLongf(out.size());
    found = uncompress(out.data(), &length, &pack[e.data_offset], e.stored_size) == Z_BUF_ERROR;
  }
  ASSERT_TRUE(found);
  write("game.zpf", pack);
  ASSERT_EQ(mount_packs(), 0);
  FileHandle h;
  ASSERT_EQ(load_file(&h, "z.bin", true), 0) << error_state.last_code;
  EXPECT_TRUE(Bytes(h.data, h.data + h.size) == original);
  std::free(h.data);
  EXPECT_NE(info_txt().find("[z.bin] ファイルの修復に成功しました。"), std::string::npos);
  EXPECT_EQ(error_state.report_count, 0);
}

TEST_F(FileAccess, MembersBeyondRepairAreRefusedWith104100) {
  struct Case {
    const char* what;
    bool repair;
    std::vector<size_t> damage;
    bool first_log_line;
  };
  // Offsets 100 and 1100 lie in blocks 0 and 1. Without repair data no attempt is logged. With it
  // the attempt is logged, but two bad blocks are more than it can restore.
  const Case cases[] = {
      {"no repair data", false, {100}, false},
      {"two damaged blocks", true, {100, 1100}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Bytes pack = make_pack({{"m.bin", member_bytes(3000)}}, false, c.repair);
    const PackEntry e = pack_entries(pack).at(0);
    for (size_t at : c.damage) pack[e.data_offset + at] ^= 0xFF;
    write("game.zpf", pack);
    ASSERT_EQ(mount_packs(), 0);
    FileHandle h;
    EXPECT_EQ(load_file(&h, "m.bin", true), load_damaged);
    EXPECT_EQ(error_state.last_code, 104100);
    EXPECT_NE(utf8(error_state.error_message).find("PacFile = .\\game.zpf\nFile = m.bin"), std::string::npos)
        << utf8(error_state.error_message);
    // Unlike a missing file, a member that cannot be restored also asks the engine to quit.
    EXPECT_EQ(engine.quit_requested, 1);
    const std::string log = info_txt();
    EXPECT_EQ(log.find("修復を試みます") != std::string::npos, c.first_log_line);
    EXPECT_EQ(log.find("修復に成功しました"), std::string::npos);
  }
}

TEST_F(FileAccess, DamagedRecordsAndVanishedPacksFailCleanly) {
  struct Case {
    const char* what;
    int result;
    int code;
  };
  const Case cases[] = {
      {"member data cut off", load_damaged, 104100},
      {"size beyond the pack", load_damaged, 104100},
      {"unknown stored form", load_read_failed, 901040},
      {"pack removed after mounting", load_read_failed, 901040},
      {"zlib stream with a wrong size", load_damaged, 900040},
      {"zlib size no stream could give", load_damaged, 104100},   // refused before allocating 2 GB
  };
  // Each round mounts an intact pack and only then replaces the file. The checks made while
  // mounting have already passed, so the load itself has to notice the damage.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // The label also chooses the stored form: rows whose text begins with "zlib" get a compressed
    // member, so a new row must follow that wording.
    const bool zipped = std::strncmp(c.what, "zlib", 4) == 0;
    Bytes pack = make_pack({{"m.bin", member_bytes(5000)}}, zipped);
    const PackEntry e = pack_entries(pack).at(0);
    const size_t record = e.data_record_pos();
    write("game.zpf", pack);
    ASSERT_EQ(mount_packs(), 0);
    // The labels are compared as pointers. This works because c refers to an element of cases, so
    // its what is the very pointer being compared. Here 100 of the 5000 stored bytes remain.
    if (c.what == cases[0].what) pack.resize(e.data_offset + 100);
    // In the data record the form is at byte 0, the member's size at 1 and the stored size at 5.
    // Both sizes change together so that they still agree, as they must for a plain member.
    if (c.what == cases[1].what) store_u32le(&pack[record + 5], 0x7FFFFFF0u), store_u32le(&pack[record + 1], 0x7FFFFFF0u);
    if (c.what == cases[2].what) pack[record] = 7;
    if (c.what == cases[4].what) store_u32le(&pack[record + 1], 100);   // inflates past the buffer
    if (c.what == cases[5].what) store_u32le(&pack[record + 1], 0x7FFFFFF0u);
    write("game.zpf", pack);
    if (c.what == cases[3].what) std::filesystem::remove(path("game.zpf"));
    FileHandle h;
    EXPECT_EQ(load_file(&h, "m.bin", true), c.result);
    EXPECT_EQ(error_state.last_code, c.code);
  }
}

// Large plain members are copied out of a mapping of the pack and checked in the same pass: the repair
// data must still be found after them, the pack base inside an executable must be honoured, and a mapping
// the system refuses must fall back to reading.
TEST_F(FileAccess, LargePlainMembersAreCheckedAndRepairedWhetherMappedOrRead) {
  struct Case {
    const char* what;
    bool appended, damaged, refuse_mapping;
  };
  const Case cases[] = {
      {"intact", false, false, false},
      {"one damaged block", false, true, false},
      {"damaged, appended to the executable", true, true, false},
      {"damaged, mapping refused", false, true, true},
  };
  const Bytes original = member_bytes(kMappedMemberSize + 1500);
  // Only a lambda without captures converts to the plain function pointer in platform.files, so
  // the counter and the saved function are static, which lets the lambda use them without
  // capturing.
  static int mappings;
  static const void* (*const real_map_read)(int, uint64_t, size_t) = platform.files.map_read;
  // The destructor puts the real function back even when a failed ASSERT returns early, so later
  // tests do not run with the replacement.
  struct Restore {
    ~Restore() { platform.files.map_read = real_map_read; }
  } restore;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Bytes pack = make_pack({{"big.bin", original}});
    const PackEntry e = pack_entries(pack).at(0);
    ASSERT_EQ(e.stored_form, stored_plain);
    if (c.damaged) pack[e.data_offset + kMappedMemberSize - 10] ^= 0x5A;
    if (c.appended) {
      write_bundle(path("game.bin"), 300, pack);
      std::snprintf(engine.engine_binary, sizeof engine.engine_binary, "%s", path("game.bin").c_str());
      ASSERT_EQ(check_appended_data_of(engine.engine_binary, 300), 1);
    } else {
      write("game.zpf", pack);
    }
    ASSERT_EQ(mount_packs(), 0);
    // The replacement from the previous round may still be in place while packs are mounted, so
    // the count is cleared after mounting and covers only the load below.
    mappings = 0;
    platform.files.map_read = [](int handle, uint64_t offset, size_t size) {
      const void* mapped = real_map_read(handle, offset, size);
      mappings += mapped != nullptr;
      return mapped;
    };
    if (c.refuse_mapping) platform.files.map_read = [](int, uint64_t, size_t) -> const void* { return nullptr; };
    FileHandle h;
    ASSERT_EQ(load_file(&h, "big.bin", true), 0);
    EXPECT_EQ(mappings, c.refuse_mapping ? 0 : 1);
    EXPECT_TRUE(Bytes(h.data, h.data + h.size) == original);
    std::free(h.data);
    const std::string log = info_txt();
    EXPECT_EQ(log.find("[big.bin] ファイルの修復に成功しました。") != std::string::npos, c.damaged) << log;
    EXPECT_EQ(error_state.report_count, 0);
  }
}

// Short reads from the system are continued; a read that fails gives the loader's error and no buffer.
TEST_F(FileAccess, ShortAndFailingSystemReads) {
  const Bytes bytes = member_bytes(5000);
  write("loose.bin", bytes);
  write("game.zpf", make_pack({{"m.bin", bytes}}));
  ASSERT_EQ(mount_packs(), 0);
  struct Restore {
    ~Restore() { reset_file_syscalls(); }
  } restore;
  // At most 700 bytes arrive per call, so 5000 bytes take at least eight calls. The reader has to
  // move both buffer and offset forward by what it got. Mounting was done earlier and is not
  // affected.
  file_syscalls.pread = [](int fd, void* buffer, size_t size, off_t offset) {
    return ::pread(fd, buffer, size < 700 ? size : 700, offset);
  };
  for (const char* name : {"loose.bin", "m.bin"}) {
    FileHandle h;
    ASSERT_EQ(load_file(&h, name, true), 0) << name;
    EXPECT_EQ(Bytes(h.data, h.data + h.size), bytes);
    std::free(h.data);
  }
  file_syscalls.pread = [](int, void*, size_t, off_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  FileHandle h;
  EXPECT_EQ(load_file(&h, "loose.bin", true), load_read_failed);   // a failed disk read: no message
  EXPECT_EQ(error_state.report_count, 0);
  // The same failing call gives different results: the loose file is a silent read failure, while
  // the pack member counts as damaged and is reported.
  EXPECT_EQ(load_file(&h, "m.bin", true), load_damaged);
  EXPECT_EQ(error_state.last_code, 104100);
}

TEST_F(FileAccess, NamesAreFoldedOnlyOutsideShiftJisCharacters) {
  // "表" is 0x95 0x5C in Shift-JIS: its trail byte is a backslash and must not be treated as a letter.
  char name[] = "A\x95\x5C" "B\x83\x41.TXT";   // "ア" = 0x83 0x41: its trail byte looks like 'A'
  normalize_file_name(name);
  // Only A, B and TXT change; both two-byte characters keep their trail bytes. The literal is
  // split after \x5C because the following b would otherwise be read as another hex digit.
  EXPECT_STREQ(name, "a\x95\x5C" "b\x83\x41.txt");
  EXPECT_TRUE(has_extension("pic.PNG", ".png"));
  // The name is shorter than the extension, three characters against four, so the length must be
  // compared before looking at the tail.
  EXPECT_FALSE(has_extension("png", ".png"));
  auto* data = static_cast<uint8_t*>(std::malloc(1));
  data[0] = 'x';
  ASSERT_EQ(add_memory_file(0, "\x83\x41.txt", data, 1, 0), 0);
  FileHandle h;
  EXPECT_EQ(find_memory_file(&h, "\x83\x41.TXT"), file_source_memory);
  // Folding byte by byte would turn the trail byte 0x41 into 0x61 and make these two names equal.
  EXPECT_EQ(find_memory_file(&h, "\x83\x61.txt"), 0);   // a different character, not a case variant
}

}  // namespace
