// Message text: line breaking at the right edge, typing over frames on the test clock, the message wait
// with its continue and skip keys, message_end's marks, and the buffer limits.
#include "text_fixture.h"

#include "graphics/message_buffer.h"
#include "script/dispatch.h"
#include "script/errors.h"
#include "script/message_commands.h"
#include "shell/engine_state.h"
#include "shell/input.h"

#include <cstring>
#include <memory>
#include <string>

using namespace text_test;

namespace {

// The message buffer, settings, input counters, engine flags and test clock are global, so each
// test starts here to shed what an earlier one left behind. The target ends up null, so a test
// that draws has to attach its own layer after this call.
void reset_message_state() {
  start_text_environment();
  clear_message_buffer();
  message_buffer.target = nullptr;
  message_buffer.char_delay = 0;
  message_settings = MessageSettings{};
  input.counter.fill(0);
  engine.quit_requested = 0;
  fake_now = 1000;
}

// Goes in as literal text. The ASSERT leaves only this helper when it fails, so the calling test
// carries on with its own checks.
void append(const char* utf8) {
  std::vector<uint8_t> bytes = sjis(utf8);
  ASSERT_EQ(append_message_characters(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                                      kMessageTextLimit, false),
            0);
}

// A row gives the layer size, the pen's start and the expected result. With size 20 on a 200 pixel
// layer the "last cell" of the row names is x = 160, not 180: a kanji there moves to (0, 20), a
// full stop stays and leaves the pen at 180, and from 180 even the full stop breaks although 180 +
// 20 would still fit. Vertically, y = 20 in a layer 40 high already counts as not fitting.
struct BreakCase {
  const char* name;
  int width, height, x, y;
  const char* text;            // typed from (x, y) with no delays
  int cell_x, cell_y;          // where the first character's cell lands (-1: not drawn)
  int end_x, end_y;            // pen after the text
};

// Size 20 in the fixed-pitch default face: two-byte characters advance 20, one-byte 10.
const BreakCase kBreakCases[] = {
    {"ordinary kanji fits with four cells to spare", 200, 100, 120, 0, "\xE6\xBC\xA2", 120, 0, 140, 0},
    {"ordinary kanji on the last cell moves on", 200, 100, 160, 0, "\xE6\xBC\xA2", 0, 20, 20, 20},
    {"full stop stays on the last cell", 200, 100, 160, 0, "\xE3\x80\x82", 160, 0, 180, 0},
    {"small tsu stays on the last cell", 200, 100, 160, 0, "\xE3\x81\xA3", 160, 0, 180, 0},
    {"closing bracket stays on the last cell", 200, 100, 160, 0, "\xE3\x80\x8D", 160, 0, 180, 0},
    {"past the last cell even a full stop breaks", 200, 100, 180, 0, "\xE3\x80\x82", 0, 20, 20, 20},
    {"opening bracket within four cells starts the next line", 200, 100, 120, 0, "\xE3\x80\x8C", 0, 20, 20, 20},
    {"opening bracket with room stays", 200, 100, 100, 0, "\xE3\x80\x8C", 100, 0, 120, 0},
    {"exclamation and question are kept together", 200, 100, 140, 0, "\xEF\xBC\x81\xEF\xBC\x9F", 140, 0, 180, 0},
    {"a lone question on the last cell breaks", 200, 100, 160, 0, "\xEF\xBC\x9F", 0, 20, 20, 20},
    {"one-byte character near the edge stays", 200, 100, 150, 0, "A", 150, 0, 160, 0},
    {"one-byte character on the last cell breaks", 200, 100, 165, 0, "A", 0, 20, 10, 20},
    {"text below the layer is dropped", 200, 40, 0, 20, "\xE6\xBC\xA2", -1, -1, 0, 20},
    {"a break into a line that does not fit drops", 200, 40, 180, 0, "\xE6\xBC\xA2", -1, -1, 0, 20},
};

}  // namespace

class LineBreaking : public ::testing::TestWithParam<BreakCase> {};

// With char_delay at 0 a single type_message call runs through the whole text. The entry check
// applies to dropped text too: it must be consumed, not left pending.
TEST_P(LineBreaking, FirstCharacterLandsWhereTheRulesSay) {
  const BreakCase& c = GetParam();
  reset_message_state();
  TestLayer layer(c.width, c.height);
  set_message_target(&layer.node);
  append(c.text);
  // The pen is placed last, after the target is attached and the text appended, so that typing
  // starts exactly at the row's position.
  message_buffer.x = c.x;
  message_buffer.y = c.y;
  type_message();
  EXPECT_EQ(message_buffer.next_entry, message_buffer.entry_count);
  // Only the first character's cell is looked at; a second character shows in the end position, as
  // with the kept-together pair, which goes from 140 to 180 in two advances of 20.
  if (c.cell_x >= 0) {
    EXPECT_TRUE(layer.cell_has_ink(c.cell_x, c.cell_y, 20, 20)) << "no ink in the expected cell";
  } else {
    // The whole layer is searched, so dropped text that turns up anywhere fails the row.
    EXPECT_FALSE(layer.cell_has_ink(0, 0, c.width, c.height)) << "dropped text was drawn";
  }
  EXPECT_EQ(message_buffer.x, c.end_x);
  EXPECT_EQ(message_buffer.y, c.end_y);
  // The layer is a local of this test, so it is detached before its node and record go away.
  set_message_target(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rules, LineBreaking, ::testing::ValuesIn(kBreakCases),
                         [](const ::testing::TestParamInfo<BreakCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // needs distinct names, so two rows must still differ once their
                           // punctuation has become underscores.
                           std::string n = info.param.name;
                           // The cast matters because isalnum is undefined for negative char
                           // values.
                           for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// Starting at 1000, the due times are 1000 for the first character, 1050 for the second, 1075 for
// "A" and 1100 for "B". next_byte counts text bytes, so it goes 2, 4, 5, 6; the line feed moves
// the pen without changing it.
TEST(MessageTyping, FirstCharacterAtOnceThenByDelayAndLineFeeds) {
  reset_message_state();
  TestLayer layer(200, 100);
  set_message_target(&layer.node);
  message_buffer.char_delay = 50;
  append("\xE3\x81\x82\xE3\x81\x84");   // あい: 50 ms each
  ASSERT_EQ(append_message_mark('R'), 0);
  append("AB");                          // 25 ms each
  type_message();
  EXPECT_EQ(message_buffer.next_byte, 2) << "the first character waits for nothing";
  fake_now += 49;
  type_message();
  EXPECT_EQ(message_buffer.next_byte, 2);
  fake_now += 1;
  type_message();
  EXPECT_EQ(message_buffer.next_byte, 4);
  EXPECT_TRUE(layer.cell_has_ink(20, 0, 20, 20));
  // The clock is now at 1074, one millisecond before "A" is due, yet the line feed has already
  // been carried out.
  fake_now += 24;   // the line feed takes no time; "A" is due 25 ms after "い"
  type_message();
  EXPECT_EQ(message_buffer.next_byte, 4);
  EXPECT_EQ(message_buffer.y, 20);
  fake_now += 1;
  type_message();
  EXPECT_EQ(message_buffer.next_byte, 5);
  EXPECT_TRUE(layer.cell_has_ink(0, 20, 10, 20));
  fake_now += 1000;   // a late frame draws everything that has come due
  type_message();
  EXPECT_EQ(message_buffer.next_entry, message_buffer.entry_count);
  // Two one-byte characters on the second line, 10 pixels each.
  EXPECT_EQ(message_buffer.x, 20);
  set_message_target(nullptr);
}

// In a layer 45 high the two line feeds bring the pen to y = 40, where a cell of 20 no longer
// fits. The text there is dropped, but the wait mark behind it must still stop the typing.
TEST(MessageTyping, PageClearsTheLayerAndDroppedTextStillStopsAtItsWait) {
  reset_message_state();
  TestLayer layer(200, 45);
  set_message_target(&layer.node);
  append("\xE6\xBC\xA2");
  ASSERT_EQ(append_message_mark('R'), 0);
  ASSERT_EQ(append_message_mark('R'), 0);
  append("\xE5\xAD\x97");   // 字: below the layer, dropped
  ASSERT_EQ(append_message_mark('C'), 0);
  ASSERT_EQ(append_message_mark('P'), 0);
  append("\xE5\xAD\x97");   // drawn at the top again after the page
  type_message();
  EXPECT_TRUE(message_buffer.waiting);
  EXPECT_TRUE(layer.cell_has_ink(0, 0, 20, 20));
  EXPECT_FALSE(layer.cell_has_ink(0, 20, 200, 25));
  // Continues by hand: typing stopped with next_entry still on the wait mark, so the flag is
  // cleared and the mark stepped over. Otherwise the page mark would not be reached.
  message_buffer.waiting = 0;
  message_buffer.next_entry += 1;
  type_message();
  EXPECT_EQ(message_buffer.next_entry, message_buffer.entry_count);
  EXPECT_EQ(message_buffer.x, 20);
  EXPECT_EQ(message_buffer.y, 0);
  // The layer was cleared by the page and holds only the last character, 字 (not 漢 again).
  TestLayer expected(200, 45);
  TextStyle style = text_state.styles[0];
  std::vector<uint8_t> ji = sjis("\xE5\xAD\x97");
  // The reference glyph goes straight into a blank layer of the same size, in the same style, so
  // the comparison covers position and shape and also catches anything the page left behind.
  draw_glyph_into(ji.data(), 0, style, 0, 0, 0, GlyphTarget{expected.record->surface.pixels, 200, 45});
  for (int y = 0; y < 45; ++y)
    for (int x = 0; x < 200; ++x) ASSERT_EQ(layer.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
  set_message_target(nullptr);
}

// The mark is accepted when appended and refused only when typed. next_entry stays on it, so the
// "A" behind it is not reached.
TEST(MessageTyping, UnknownOpStopsTyping) {
  reset_message_state();
  TestLayer layer(100, 100);
  set_message_target(&layer.node);
  ASSERT_EQ(append_message_mark('Z'), 0);
  append("A");
  type_message();
  EXPECT_EQ(error_state.last_code, 900010);
  EXPECT_EQ(message_buffer.next_entry, 0);
  set_message_target(nullptr);
}

// Runs a message the way a script does: message_end goes through the command table, then frame()
// steps the wait for the thread while the test clock advances.
class MessageWait : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come first, since it puts the settings back to their defaults and the target to null;
    // the lines below then set both.
    reset_message_state();
    bind_message_commands();
    thread = std::make_unique<ScriptThread>();
    set_message_target(&layer.node);
    message_settings.mode = 1;
    message_settings.end_wait = 1;
    message_buffer.char_delay = 100;
    // The command handlers work on the global dispatch state, which borrows the thread; the
    // fixture keeps ownership.
    dispatch_state.current_thread = thread.get();
    dispatch_state.current_argc = 0;
  }
  // The globals point at members of the fixture, which are destroyed after this, so both pointers
  // are cleared here.
  void TearDown() override {
    set_message_target(nullptr);
    dispatch_state.current_thread = nullptr;
  }
  // message_end through the dispatch table, as a script line would run it.
  void end_message() { EXPECT_NE(command_handler(63)(), 0) << "message_end yields"; }
  // One frame of the runner for this thread; keys pressed in this frame count 1, held ones more.
  void frame(std::initializer_list<int> pressed = {}, std::initializer_list<int> held = {}) {
    // Counters last for one frame only; a key that stays down has to be passed again in each call.
    input.counter.fill(0);
    for (int k : pressed) input.counter[static_cast<size_t>(k)] = 1;
    for (int k : held) input.counter[static_cast<size_t>(k)] = 5;
    message_wait_step(thread.get());
    // The clock moves after the step, so the first frame runs at 1000 and the n-th at 1000 + 16 *
    // (n - 1).
    fake_now += 16;
  }
  TestLayer layer{300, 100};
  std::unique_ptr<ScriptThread> thread;
};

// The text is entry 0. SetUp's end_wait gives C, the two settings here give R and P, and E closes
// the message: five entries in that order.
TEST_F(MessageWait, MessageEndAddsTheConfiguredMarks) {
  message_settings.end_line_feed = 1;
  message_settings.end_page = 1;
  append("A");
  end_message();
  ASSERT_EQ(message_buffer.entry_count, 5);
  EXPECT_EQ(std::string({char(message_buffer.entries[1].op), char(message_buffer.entries[2].op),
                         char(message_buffer.entries[3].op), char(message_buffer.entries[4].op)}),
            "CRPE");
  EXPECT_EQ(message_buffer.entries[2].height, text_state.styles[0].height);
  EXPECT_TRUE(thread->message_wait);
}

TEST_F(MessageWait, TypedOverFramesThenHeldUntilEnter) {
  append("\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86");   // あいう at 100 ms each
  end_message();
  frame();
  EXPECT_EQ(message_buffer.next_byte, 2);
  // These frames run from 1016 to 1192. The second character was due at 1100, the third is due at
  // 1200.
  for (int i = 0; i < 12; ++i) frame();   // 192 ms later: the third character is not yet due
  EXPECT_EQ(message_buffer.next_byte, 4);
  // The first of these runs at 1208 and types the third character; the typing then reaches the
  // wait mark.
  for (int i = 0; i < 7; ++i) frame();
  EXPECT_EQ(message_buffer.next_byte, 6);
  EXPECT_TRUE(message_buffer.waiting);
  for (int i = 0; i < 30; ++i) frame({' '});   // other keys do not continue
  EXPECT_TRUE(thread->message_wait);
  frame({13});
  EXPECT_FALSE(message_buffer.waiting);
  // The key press releases the wait mark; this further frame lets the message run to its end and
  // clear itself.
  frame();
  EXPECT_FALSE(thread->message_wait);
  EXPECT_EQ(message_buffer.entry_count, 0) << "the finished message is cleared";
}

// The click comes at 1016, while the second character is not due before 1100, so all 8 bytes by
// the next frame can only come from the click. It does not pass the wait mark as well: that takes
// a second press.
TEST_F(MessageWait, ClickDuringTypingShowsTheRestAtOnce) {
  append("\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88");
  end_message();
  frame();
  EXPECT_EQ(message_buffer.next_byte, 2);
  frame({1});   // left button pressed in this frame
  frame();
  EXPECT_EQ(message_buffer.next_byte, 8);
  EXPECT_TRUE(message_buffer.waiting) << "the rest is shown, then the wait mark holds";
  frame({1}, {});
  frame();
  EXPECT_FALSE(thread->message_wait);
}

// At 100 ms per two-byte character each letter here takes 50 ms, and the three frames end at 1032.
// Both the typing and the waits must therefore be skipped, by a key whose counter is past 1 and so
// is no fresh press.
TEST_F(MessageWait, HeldCtrlSkipsEveryWaitMark) {
  append("AB");
  ASSERT_EQ(append_message_mark('C'), 0);
  append("CD");
  end_message();
  frame({}, {17});
  frame({}, {17});
  frame({}, {17});
  EXPECT_FALSE(thread->message_wait) << "both waits passed within three frames";
}

TEST_F(MessageWait, ContinueKeySetToZeroIsNoKey) {
  message_settings.continue_keys = {kNoMessageKey, kNoMessageKey, kNoMessageKey, kNoMessageKey};
  append("A");
  end_message();
  // "A" is typed in the first of these frames, as a first character has no delay, so the remaining
  // presses meet the wait mark and must leave it standing.
  for (int i = 0; i < 5; ++i) frame({1}, {});
  EXPECT_TRUE(thread->message_wait);
  EXPECT_TRUE(message_buffer.waiting);
}

// The thread is still put into the wait, and the next step ends it. The two entries are the text
// and the closing E.
TEST_F(MessageWait, ModeZeroEndsAtOnceAndClearsAtTheNextFrame) {
  message_settings.mode = 0;
  append("\xE3\x81\x82");
  end_message();
  EXPECT_TRUE(thread->message_wait);
  EXPECT_EQ(message_buffer.entry_count, 2) << "no wait mark in mode 0";
  frame();
  EXPECT_FALSE(thread->message_wait);
  EXPECT_EQ(message_buffer.entry_count, 0);
  EXPECT_FALSE(layer.cell_has_ink(0, 0, 300, 100)) << "mode 0 types nothing";
}

TEST(MessageBufferLimits, ErrorsAndNothingAppended) {
  reset_message_state();
  std::string big(1025, 'x');
  // One byte over the 1024 a single value may have; it is refused whole, with its own error code.
  EXPECT_EQ(append_message_value(big.data(), big.size()), -1);
  EXPECT_EQ(error_state.last_code, 102030);
  EXPECT_EQ(message_buffer.entry_count, 0);
  std::string kilo(1024, 'x');
  for (int i = 0; i < 7; ++i) ASSERT_EQ(append_message_value(kilo.data(), kilo.size()), 0);   // 7168 bytes
  // 8189 - 7168 = 1021 bytes, under the limit for one value, so from here on only the total limit
  // is in play.
  std::string rest(8189 - 7168, 'y');
  ASSERT_EQ(append_message_value(rest.data(), rest.size()), 0);                             // exactly 8189
  EXPECT_EQ(append_message_value("z", 1), -1);
  EXPECT_EQ(error_state.last_code, 102000);
  EXPECT_EQ(message_buffer.byte_length, 8189);
  // Literal text may go one byte further, to 8190, not to 8191.
  ASSERT_EQ(append_message_characters("z", 1, kMessageTextLimit, false), 0);
  EXPECT_EQ(append_message_characters("z", 1, kMessageTextLimit, false), -1);
  EXPECT_EQ(message_buffer.byte_length, 8190);
  // The terminator sits right behind the last accepted byte, so the refused append has not written
  // there.
  EXPECT_EQ(message_buffer.bytes[8190], '\0');
  engine.quit_requested = 0;
}

// The six bytes make five characters: a, space, b, the two-byte one and a space. The two-byte
// entry takes the full delay of 40, the one-byte entries half of it.
TEST(MessageBufferLimits, ValuesReplaceControlsAndKeepTwoByteCharactersWhole) {
  reset_message_state();
  message_buffer.char_delay = 40;
  const char value[] = "a\tb\x82\xA0\xB1";   // tab and a half-width kana become spaces; あ stays
  ASSERT_EQ(append_message_value(value, sizeof value - 1), 0);
  EXPECT_EQ(std::string(message_buffer.bytes.data(), 6), std::string("a b\x82\xA0 "));
  ASSERT_EQ(message_buffer.entry_count, 5);
  EXPECT_EQ(message_buffer.entries[3].op, '2');
  EXPECT_EQ(message_buffer.entries[3].delay, 40);
  EXPECT_EQ(message_buffer.entries[0].delay, 20);
  // A lead byte at the very end of literal text is one character on its own, not half of a pair.
  ASSERT_EQ(append_message_characters("\x82", 1, kMessageTextLimit, false), 0);
  // The value filled entries 0 to 4, so 5 is the new one.
  EXPECT_EQ(message_buffer.entries[5].op, '1');
}

// The extra bound lets the loop end even if the limit did not hold; the count would then come out
// too high and fail the test.
TEST(MessageBufferLimits, MarksCannotOverrunTheEntries) {
  reset_message_state();
  int added = 0;
  while (append_message_mark('E') == 0 && added < kMessageEntries + 10) ++added;
  EXPECT_EQ(added, kMessageEntries);
  EXPECT_EQ(error_state.last_code, 102000);
  clear_message_buffer();
  engine.quit_requested = 0;
}

// An argument whose expression lies past the script's expression area (a damaged compiled file) is a bad
// instruction: nothing is read from beyond the area and nothing is appended.
TEST_F(MessageWait, AppendedArgumentsOutsideTheExpressionAreaAreRefused) {
  const uint8_t expressions[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  // The area has 8 bytes: 4 + 4 just fits, 4 + 5 is one too many, offset 9 is refused even with
  // length 0, and the last pair has a sum beyond 32 bits.
  struct Range { uint32_t offset, length; bool good; } ranges[] = {
      {0, 8, true}, {4, 4, true}, {4, 5, false}, {9, 0, false}, {0xFFFFFFF0u, 0x20, false}};
  for (int command : {90, 85}) {
    for (const Range& r : ranges) {
      if (r.good && command == 85) continue;   // those bytes are no expression to evaluate
      SCOPED_TRACE("command " + std::to_string(command) + " offset " + std::to_string(r.offset) + " length " +
                   std::to_string(r.length));
      clear_message_buffer();
      engine.quit_requested = 0;
      error_state.last_code = 0;
      // An argument record has 12 bytes: a header of four, then the length at 4 and the offset at
      // 8. They are copied in with memcpy because a byte array need not be aligned for 32-bit
      // access.
      uint8_t record[12] = {0, 3, 0, 0};   // parameter 0, kind text
      std::memcpy(record + 4, &r.length, 4);
      std::memcpy(record + 8, &r.offset, 4);
      uint8_t* table[1] = {record};
      thread->argument_table = table;
      thread->expressions = expressions;
      thread->expression_size = sizeof expressions;
      dispatch_state.current_instruction = 0;
      dispatch_state.current_argc = 1;
      const int result = command_handler(command)();
      dispatch_state.current_argc = 0;
      // The table and its record are locals of this pass, so the thread must not keep pointing at
      // them.
      thread->argument_table = nullptr;
      if (r.good) {
        // Reached only for command 90, which appends the bytes as they are, so the buffer grows by
        // exactly the argument's length.
        EXPECT_EQ(message_buffer.byte_length, static_cast<int>(r.length));
        continue;
      }
      EXPECT_NE(result, 0);
      EXPECT_EQ(error_state.last_code, 900034);
      EXPECT_EQ(message_buffer.entry_count, 0);
    }
  }
  engine.quit_requested = 0;
}
