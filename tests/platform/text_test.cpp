// Shift-JIS (code page 932) and UTF-8.
#include "tests/platform/platform_fixtures.h"

#include <cstring>

namespace {

struct TextTest : ::testing::Test {
  HeadlessPlatform headless;
};

// Lengths are bytes without the terminator and change with the encoding: the three half-width
// katakana are 3 bytes in Shift-JIS, 9 in UTF-8 and 3 again on the way back.
TEST_F(TextTest, RoundTripsThroughUtf8) {
  struct Case {
    const char* sjis;
    const char* utf8;
  } cases[] = {
      {"zsbin\\zscfg.zbn", "zsbin\\zscfg.zbn"},
      {"\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81\x42\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5\x82\xB7\x82\xA9\x81\x48",
       "終了します。よろしいですか？"},
      {"\xB1\xB2\xB3", "ｱｲｳ"},                    // half-width katakana, one byte each
      {"\x95\x5C\x8E\xA6", "表示"},                // a second byte equal to '\'
      {"\x81\x60\x87\x40", "～①"},                // the code page's own mappings
  };
  for (const Case& c : cases) {
    char utf8[256], back[256];
    int length = platform.text.sjis_to_utf8(c.sjis, std::strlen(c.sjis), utf8, sizeof utf8);
    // Stops the test on a mismatch, because the way back reads utf8 as its input.
    ASSERT_EQ(length, static_cast<int>(std::strlen(c.utf8))) << c.utf8;
    EXPECT_STREQ(utf8, c.utf8);
    ASSERT_EQ(platform.text.utf8_to_sjis(utf8, std::strlen(utf8), back, sizeof back),
              static_cast<int>(std::strlen(c.sjis)));
    EXPECT_STREQ(back, c.sjis);
  }
}

TEST_F(TextTest, RefusesWhatDoesNotConvertOrFit) {
  // Filled beforehand, so the empty string found after the failed call shows that the failure
  // itself cleared the buffer.
  char out[64] = "unchanged";
  EXPECT_EQ(platform.text.sjis_to_utf8("ab\x82", 3, out, sizeof out), -1) << "a lead byte without its pair";
  EXPECT_STREQ(out, "");
  EXPECT_EQ(platform.text.sjis_to_utf8("\x85\x40", 2, out, sizeof out), -1) << "an unassigned pair";
  EXPECT_EQ(platform.text.utf8_to_sjis("\xF0\x9F\x98\x80", 4, out, sizeof out), -1) << "no Shift-JIS form";
  EXPECT_EQ(platform.text.utf8_to_sjis("\xE3\x81", 2, out, sizeof out), -1) << "cut UTF-8";
  // Two characters of three bytes each and a terminator make 7. With one byte less the conversion
  // fails and leaves an empty string, not a shortened one.
  EXPECT_EQ(platform.text.sjis_to_utf8("\x82\xA0\x82\xA0", 4, out, 6), -1) << "six bytes of UTF-8 need room for seven";
  EXPECT_STREQ(out, "");
  EXPECT_EQ(platform.text.sjis_to_utf8("\x82\xA0\x82\xA0", 4, out, 7), 6);
}

// A second byte of 0 marks a one-byte character, and a result of 0 means there is no such
// character. In the last row 85 40 is an unassigned pair, and 20 is too low for a second byte,
// which starts at 40.
TEST_F(TextTest, OneCharacterToItsCodePoint) {
  struct Case {
    unsigned first, second;
    uint32_t code_point;
  } cases[] = {
      {'A', 0, 0x41},      {0x5C, 0, 0x5C},    {0xB1, 0, 0xFF71},  {0x82, 0xA0, 0x3042},
      {0x81, 0x40, 0x3000}, {0x87, 0x40, 0x2460}, {0x95, 0x5C, 0x8868}, {0xEA, 0xA4, 0x7199},
      {0x85, 0x40, 0},     {0x82, 0x20, 0},    {0xA0, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform.text.sjis_char_to_unicode(c.first, c.second), c.code_point)
        << std::hex << c.first << " " << c.second;
}

}  // namespace
