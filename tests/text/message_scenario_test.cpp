// Message text end to end: a game compiled with zsc and run headless, its frames read back. The text
// layer is 300 x 100 at (10, 10) over a dark blue screen; the default style types white 20-pixel cells,
// so character k of line n covers x = 10 + 20k .. +19, y = 10 + 20n .. +19 of the screen. A red marker
// is shown by the line after the message, so it appears once the message wait has ended.
#include "scenario_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace text_test;

namespace {

constexpr uint32_t kBackground = 0xFF000040;

std::string game_script(const std::string& settings, const std::string& story) {
  return "*SYSTEM_START\n"
         "set_layer(path=\"bg\", picture=\"bg.png\", order=1)\n"
         "set_layer(path=\"text\", picture=\"clear.png\", order=2, x=10, y=10)\n"
         "message_set(layer=\"text\", " + settings + ")\n" + story +
         "set_layer(path=\"marker\", picture=\"marker.png\", order=3, x=300, y=220)\n"
         "wait(frames=10000)\n";
}

void make_game(ScenarioGame& game, const std::string& settings, const std::string& story) {
  game.write_file("zsproject.ini", "screen = 320x240\nsound = 0\n");
  game.write_picture("bg.png", 320, 240, kBackground);
  game.write_picture("clear.png", 300, 100, 0x00000000);
  game.write_picture("marker.png", 10, 10, 0xFFFF0000);
  game.write_file("main.zs", game_script(settings, story));
  ASSERT_EQ(game.compile(), "");
}

bool cell_inked(const Picture& p, int line, int k) {
  if (p.width < 320 || p.height < 240) return false;
  for (int y = 10 + 20 * line; y < 30 + 20 * line; ++y)
    for (int x = 10 + 20 * k; x < 30 + 20 * k; ++x)
      if (p.at(x, y) != kBackground) return true;
  return false;
}

int inked_cells(const Picture& p, int line, int max_cells) {
  int n = 0;
  for (int k = 0; k < max_cells; ++k) n += cell_inked(p, line, k);
  return n;
}

bool marker_shown(const Picture& p) { return p.width >= 320 && p.height >= 240 && p.at(305, 225) == 0xFFFF0000; }

// The shot of a frame, failing the test when the engine wrote none.
Picture shot_of(const ScenarioGame& game, int frame) {
  Picture p = game.shot(frame);
  if (p.width != 320 || p.height != 240) ADD_FAILURE() << "no 320 x 240 shot of frame " << frame;
  return p;
}

std::vector<int> frames(int from, int to) {
  std::vector<int> v;
  for (int f = from; f <= to; ++f) v.push_back(f);
  return v;
}

// Two lines: five characters, then three on the next line.
const std::string kTwoLines =
    "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A\n"   // あいうえお
    "\xE3\x81\x8B\xE3\x81\x8D\xE3\x81\x8F@\n";                         // かきく@

class MessageScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    if (game.folder().empty()) GTEST_SKIP() << "no temporary folder";
  }
  ScenarioGame game;
};

}  // namespace

TEST_F(MessageScenario, TwoLinesTypedOverFramesThenHeldUntilEnter) {
  make_game(game, "mode=1, char_delay=100, end_wait=1", kTwoLines);
  ASSERT_EQ(game.run(100, "80 key 13 down\n81 key 13 up\n", frames(1, 100)), 0);
  // The frame in which each of the eight characters first shows.
  std::vector<int> shown(8, -1);
  bool marker_early = false;
  for (int f = 1; f <= 100; ++f) {
    Picture p = game.shot(f);
    ASSERT_EQ(p.width, 320) << "no shot of frame " << f;
    for (int k = 0; k < 8; ++k)
      if (shown[k] < 0 && cell_inked(p, k < 5 ? 0 : 1, k < 5 ? k : k - 5)) shown[k] = f;
    if (f <= 80) marker_early |= marker_shown(p);
    if (f == 79) {
      EXPECT_EQ(inked_cells(p, 0, 14), 5);
      EXPECT_EQ(inked_cells(p, 1, 14), 3);
    }
    if (f == 83) {
      EXPECT_TRUE(marker_shown(p)) << "Enter ends the wait";
    }
  }
  ASSERT_GT(shown[0], 0);
  EXPECT_LE(shown[0], 3) << "the first character waits for no delay";
  // 100 ms per character at 60 frames per second: six frames apart, the line feed taking no time.
  for (int k = 1; k < 8; ++k) {
    EXPECT_NEAR(shown[k] - shown[0], 6 * k, 1) << "character " << k;
  }
  EXPECT_FALSE(marker_early) << "the wait mark holds the script until Enter";
}

TEST_F(MessageScenario, ClickDuringTypingShowsTheRestAtOnce) {
  make_game(game, "mode=1, char_delay=100, end_wait=1", kTwoLines);
  ASSERT_EQ(game.run(40, "10 button left down\n11 button left up\n", frames(8, 40)), 0);
  Picture before = shot_of(game, 9);
  EXPECT_LT(inked_cells(before, 0, 14) + inked_cells(before, 1, 14), 4);
  Picture after = shot_of(game, 12);
  EXPECT_EQ(inked_cells(after, 0, 14), 5);
  EXPECT_EQ(inked_cells(after, 1, 14), 3);
  EXPECT_FALSE(marker_shown(shot_of(game, 40))) << "the click showed the text; the wait still holds";
}

TEST_F(MessageScenario, HeldCtrlSkipsTypingAndWaits) {
  const std::string story = "\xE3\x81\x82\xE3\x81\x84@\n"                  // あい@
                            "\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A@\n";     // うえお@
  make_game(game, "mode=1, char_delay=500, end_wait=1", story);
  ASSERT_EQ(game.run(30, "5 key 17 down\n", frames(4, 30)), 0);
  EXPECT_FALSE(marker_shown(shot_of(game, 4)));
  Picture p = shot_of(game, 14);
  EXPECT_TRUE(marker_shown(p)) << "both messages and their waits were skipped";
  EXPECT_EQ(inked_cells(p, 0, 14), 5) << "the second message continues the line";
}

TEST_F(MessageScenario, PageMarkClearsTheLayer) {
  const std::string story = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86@\n"   // あいう@
                            "\xE3\x81\x8B@\n";                          // か@
  make_game(game, "mode=1, char_delay=50, end_wait=1, end_page=1", story);
  ASSERT_EQ(game.run(50, "30 key 13 down\n31 key 13 up\n", {25, 36}), 0);
  Picture first = shot_of(game, 25), second = shot_of(game, 36);
  EXPECT_EQ(inked_cells(first, 0, 14), 3);
  EXPECT_TRUE(cell_inked(second, 0, 0)) << "the next message starts at the top left";
  EXPECT_FALSE(cell_inked(second, 0, 1));
  EXPECT_FALSE(cell_inked(second, 0, 2)) << "the page mark cleared the earlier text";
  if (first.empty() || second.empty()) return;
  bool same = true;
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 30; ++x) same &= first.at(x, y) == second.at(x, y);
  EXPECT_FALSE(same) << "cell 0 holds the new character";
}

TEST_F(MessageScenario, ModeZeroEndsAtOnceAndClearsTheBuffer) {
  const std::string story = "\xE3\x81\x9F\xE3\x81\xA1\xE3\x81\xA4@\n"    // たちつ@ in mode 0
                            "message_set(mode=1, end_wait=1)\n"
                            "\xE3\x81\xAA@\n";                           // な@ in mode 1
  make_game(game, "mode=0, char_delay=50", story);
  ASSERT_EQ(game.run(40, "", {3, 40}), 0);
  Picture p = shot_of(game, 40);
  EXPECT_TRUE(cell_inked(p, 0, 0));
  EXPECT_FALSE(cell_inked(p, 0, 1)) << "the mode 0 message was cleared before the next one was typed";
  EXPECT_FALSE(marker_shown(p));
}

TEST_F(MessageScenario, LongLineWrapsByTheLineRules) {
  std::string story;
  for (int i = 0; i < 13; ++i) story += "\xE3\x81\x82";          // あ x 13 fill cells 0..12
  story += "\xE3\x80\x82\xE3\x81\x84\xE3\x81\x86";               // 。 takes the last cell, い and う wrap
  story += "@\n";
  make_game(game, "mode=1, char_delay=0, end_wait=1", story);
  ASSERT_EQ(game.run(10, "", {8}), 0);
  Picture p = shot_of(game, 8);
  EXPECT_EQ(inked_cells(p, 0, 14), 14) << "thirteen characters and the full stop on the first line";
  EXPECT_TRUE(cell_inked(p, 1, 0));
  EXPECT_TRUE(cell_inked(p, 1, 1));
  EXPECT_FALSE(cell_inked(p, 1, 2));
}

TEST_F(MessageScenario, TextStyleChangesTheFollowingText) {
  const std::string story = "\xE3\x81\x82\n"                                         // あ in the default style
                            "set_text_style(colour_top=0xFF0000, size=32, height=32)\n"
                            "\xE3\x81\x84\xE3\x81\x86@\n";                           // いう: red, 32 pixels
  make_game(game, "mode=1, char_delay=0, end_wait=1", story);
  ASSERT_EQ(game.run(10, "", {8}), 0);
  Picture p = shot_of(game, 8);
  if (p.empty()) return;
  // A command line between story lines adds no line feed: いう follow あ on the first line, red and in
  // 32-pixel cells.
  auto red_in = [&](int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        if (p.at(x, y) != kBackground && (p.at(x, y) & 0xFF) < 0x40 && ((p.at(x, y) >> 16) & 0xFF) > 0x80) return true;
    return false;
  };
  EXPECT_TRUE(cell_inked(p, 0, 0));
  EXPECT_FALSE(red_in(10, 10, 20, 20)) << "text appended before the change keeps its style";
  EXPECT_TRUE(red_in(30, 10, 32, 32));
  EXPECT_TRUE(red_in(62, 10, 32, 32)) << "the second character advances by the new size";
  EXPECT_FALSE(red_in(94, 10, 32, 32));
}
