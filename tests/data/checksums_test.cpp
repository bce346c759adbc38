// CRC-32 and Adler-32 against zlib, over lengths and alignments that exercise the eight-byte loop, its
// tail and continuation across calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <zlib.h>

#include "data/checksums.h"
#include "data/shared_keys.h"
#include "tests/data/data_test_support.h"

using data_test::pattern_bytes;

TEST(Checksums, MatchZlibOverLengthsAlignmentsAndContinuation) {
  const auto bytes = pattern_bytes(5000, 7);
  EXPECT_EQ(crc32_of("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_of(nullptr, 0), 0u);
  EXPECT_EQ(adler32_of(nullptr, 0), 1u);
  for (size_t offset : {0, 1, 3, 7}) {
    for (size_t length : {0, 1, 7, 8, 9, 15, 16, 63, 1024, 1031, 4093}) {
      const uint8_t* p = bytes.data() + offset;
      const uint32_t z = uint32_t(crc32(0, p, uInt(length)));
      EXPECT_EQ(crc32_of(p, length), z) << offset << "+" << length;
      EXPECT_EQ(crc32_bytewise(p, length), z);
      EXPECT_EQ(adler32_of(p, length), uint32_t(adler32(1, p, uInt(length))));
      // Continuing over a split gives the value of the whole.
      const size_t half = length / 3;
      EXPECT_EQ(crc32_of(p + half, length - half, crc32_of(p, half)), z);
    }
  }
}

TEST(Checksums, EveryAdlerRoutineMatchesZlibAcrossItsReductionBlocks) {
  // 5552 bytes is where the sums must be reduced; bytes of 0xFF give the largest sums.
  const std::vector<uint8_t> ones(70000, 0xFF);
  const auto varied = pattern_bytes(70000, 9);
  const std::vector<uint8_t>* inputs[] = {&ones, &varied};
  for (int level : {1, 2}) {
    for (const std::vector<uint8_t>* bytes : inputs) {
      for (size_t length : {0, 15, 31, 33, 5551, 5552, 5553, 5552 * 2 + 16, 65536, 70000}) {
        const uint8_t* p = bytes->data();
        EXPECT_EQ(adler32_at_level(level, p, length), uint32_t(adler32(1, p, uInt(length)))) << level << " " << length;
        const uint32_t start = uint32_t(adler32(1, p, 1001));
        if (length > 1001) {
          EXPECT_EQ(adler32_at_level(level, p + 1001, length - 1001, start),
                    uint32_t(adler32(start, p + 1001, uInt(length - 1001))));
        }
      }
    }
  }
}

// The fused copy gives the same value as zlib and writes exactly the bytes asked for, whatever the
// alignment of either side and the length (the 128-byte loop, its reduction blocks and the tail).
TEST(Checksums, CopyAndChecksumInOnePassMatchesZlibAndCopiesExactly) {
  const std::vector<uint8_t> ones(40000, 0xFF);
  const auto varied = pattern_bytes(40000, 11);
  const std::vector<uint8_t>* inputs[] = {&ones, &varied};
  for (int level : {0, 1, 2}) {
    for (const std::vector<uint8_t>* bytes : inputs) {
      for (size_t length : {0, 1, 127, 128, 129, 5503, 5504, 5505, 16384 + 77, 38000}) {
        for (size_t shift : {0, 3}) {
          SCOPED_TRACE(testing::Message() << level << " " << length << " " << shift);
          const uint8_t* p = bytes->data() + shift;
          std::vector<uint8_t> out(length + 8, 0xA5);
          EXPECT_EQ(copy_adler32_at_level(level, out.data() + 5 - shift, p, length),
                    uint32_t(adler32(1, p, uInt(length))));
          EXPECT_TRUE(std::equal(p, p + length, out.data() + 5 - shift));
          for (size_t i = 0; i < 5 - shift; ++i) EXPECT_EQ(out[i], 0xA5);   // nothing before or after
          for (size_t i = length + 5 - shift; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5);
        }
      }
      const uint32_t start = uint32_t(adler32(1, bytes->data(), 1001));
      std::vector<uint8_t> out(30000);
      EXPECT_EQ(copy_adler32_at_level(level, out.data(), bytes->data() + 1001, out.size(), start),
                uint32_t(adler32(start, bytes->data() + 1001, uInt(out.size()))));
    }
  }
}

TEST(SharedKeys, NameLengthMapIsAnInvolutionWithTwelvePairsAndTheKeyIsBigEndian) {
  build_name_length_map();
  int moved = 0;
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(name_length_map[name_length_map[i]], i);
    EXPECT_EQ(name_length_unmap[name_length_map[i]], i);
    moved += name_length_map[i] != i;
  }
  EXPECT_EQ(moved, 24);
  const uint32_t key = derive_script_key();
  EXPECT_EQ(key, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(script_key_text), 6)));
  EXPECT_EQ(script_key[0], uint8_t(key >> 24));
  EXPECT_EQ(script_key[3], uint8_t(key));
}
