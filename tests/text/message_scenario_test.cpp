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

// The settings go inside the message_set call and the story stands on its own lines, so the story
// must end with a line feed or the marker command would join its last line. The long final wait
// keeps the game alive while the frames are taken.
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
  // Fully transparent, so a pixel differing from the background inside the text area can come from
  // text alone.
  game.write_picture("clear.png", 300, 100, 0x00000000);
  game.write_picture("marker.png", 10, 10, 0xFFFF0000);
  game.write_file("main.zs", game_script(settings, story));
  // The compiler's messages are the result, and an empty string means that it accepted the script.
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

// Looks at the middle of the 10 x 10 marker placed at (300, 220).
bool marker_shown(const Picture& p) { return p.width >= 320 && p.height >= 240 && p.at(305, 225) == 0xFFFF0000; }

// The shot of a frame, failing the test when the engine wrote none.
Picture shot_of(const ScenarioGame& game, int frame) {
  Picture p = game.shot(frame);
  // Records the failure without ending the test, so callers still get a picture and must cope with
  // an empty one.
  if (p.width != 320 || p.height != 240) ADD_FAILURE() << "no 320 x 240 shot of frame " << frame;
  return p;
}

// Both ends are included.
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
    // A skip in SetUp keeps the test body from running.
    if (game.folder().empty()) GTEST_SKIP() << "no temporary folder";
  }
  ScenarioGame game;
};

}  // namespace

// Reads every frame back to find when each character appears. Frames 1 to 80 must not show the
// marker, as the Enter key (13) goes down in frame 80.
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
    // The last character is due about 42 frames after the first, so the text has long been
    // complete here and just the wait is left.
    if (f == 79) {
      EXPECT_EQ(inked_cells(p, 0, 14), 5);
      EXPECT_EQ(inked_cells(p, 1, 14), 3);
    }
    if (f == 83) {
      EXPECT_TRUE(marker_shown(p)) << "Enter ends the wait";
    }
  }
  // Checked before the differences below, which mean nothing if the first character never showed
  // and is still -1.
  ASSERT_GT(shown[0], 0);
  EXPECT_LE(shown[0], 3) << "the first character waits for no delay";
  // 100 ms per character at 60 frames per second: six frames apart, the line feed taking no time.
  for (int k = 1; k < 8; ++k) {
    // Measured from the first character, so a late start does not count as an error. Character 7
    // is due 42 frames after it, give or take one.
    EXPECT_NEAR(shown[k] - shown[0], 6 * k, 1) << "character " << k;
  }
  EXPECT_FALSE(marker_early) << "the wait mark holds the script until Enter";
}

// Typing eight characters at six frames each takes over 40 frames, so a full text in frame 12 can
// come only from the click in frame 10. The same click must not also end the wait.
TEST_F(MessageScenario, ClickDuringTypingShowsTheRestAtOnce) {
  make_game(game, "mode=1, char_delay=100, end_wait=1", kTwoLines);
  ASSERT_EQ(game.run(40, "5 mouse 160 120\n10 button left down\n11 button left up\n", frames(8, 40)), 0);
  Picture before = shot_of(game, 9);
  // In frame 9 just the first few characters can have been typed.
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
  // Key 17 is Ctrl, and it goes down without being released. At 500 ms, or 30 frames, per
  // character the five characters could not be typed by frame 14 without skipping.
  ASSERT_EQ(game.run(30, "5 key 17 down\n", frames(4, 30)), 0);
  // Frame 4 comes before the key, so the marker must still be missing.
  EXPECT_FALSE(marker_shown(shot_of(game, 4)));
  Picture p = shot_of(game, 14);
  EXPECT_TRUE(marker_shown(p)) << "both messages and their waits were skipped";
  EXPECT_EQ(inked_cells(p, 0, 14), 5) << "the second message continues the line";
}

TEST_F(MessageScenario, PageMarkClearsTheLayer) {
  const std::string story = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86@\n"   // あいう@
                            "\xE3\x81\x8B@\n";                          // か@
  make_game(game, "mode=1, char_delay=50, end_wait=1, end_page=1", story);
  // At 50 ms, three frames per character, the first message is complete well before frame 25.
  // Enter in frame 30 ends its wait, and frame 36 leaves time for the second message's single
  // character.
  ASSERT_EQ(game.run(50, "30 key 13 down\n31 key 13 up\n", {25, 36}), 0);
  Picture first = shot_of(game, 25), second = shot_of(game, 36);
  EXPECT_EQ(inked_cells(first, 0, 14), 3);
  EXPECT_TRUE(cell_inked(second, 0, 0)) << "the next message starts at the top left";
  EXPECT_FALSE(cell_inked(second, 0, 1));
  EXPECT_FALSE(cell_inked(second, 0, 2)) << "the page mark cleared the earlier text";
  if (first.empty() || second.empty()) return;
  // Cell 0 has ink in both shots, so ink alone does not show that the old character went. The
  // pixels are compared to prove that the cell changed.
  bool same = true;
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 30; ++x) same &= first.at(x, y) == second.at(x, y);
  EXPECT_FALSE(same) << "cell 0 holds the new character";
}

// Mode 0 does not hold the script at the wait mark, so the next message is reached without any
// input. That one runs in mode 1 and does hold, which is why the marker is still missing in frame
// 40.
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

// Sixteen characters go in: fourteen stay on the first line and two move to the second. With no
// delay they are all there by frame 8.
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
  // The new text starts at x = 10 + 20 = 30, after the one 20-pixel cell. The next cell starts at
  // 30 + 32 = 62 and the text ends at 94, where nothing red may follow.
  EXPECT_TRUE(red_in(30, 10, 32, 32));
  EXPECT_TRUE(red_in(62, 10, 32, 32)) << "the second character advances by the new size";
  EXPECT_FALSE(red_in(94, 10, 32, 32));
}

// The script stores each answer in a variable of its own, and the values are read back after the
// run. The limits show as 200 + 100 stopping at 256, 10 - 250 at 0, and blend at 1.
TEST_F(MessageScenario, TextStyleQueriesAndRangeLimits) {
  game.write_file("zsproject.ini", "screen = 320x240\nsound = 0\n");
  game.write_file("main.zs",
                  "int fonts\nint size_a\nint size_b\nint size_c\nint blend_a\nint advance\nint measured\n"
                  "text face\nint nj\nint none\n"
                  "*SYSTEM_START\n"
                  "get_text_style(font_count=1, result=fonts)\n"
                  "set_text_style(size=200)\n"
                  "get_text_style(size=1, result=size_a)\n"
                  "set_text_style(size+=100, blend+=5)\n"          // add stops at the upper end
                  "get_text_style(size=1, result=size_b)\n"
                  "get_text_style(blend=1, result=blend_a)\n"
                  "set_text_style(size=10)\n"
                  "set_text_style(size-=250)\n"                    // subtract stops at the lower end
                  "get_text_style(size=1, result=size_c)\n"
                  "set_text_style(size=24)\n"
                  "get_text_style(advance=1, text=\"A\", result=advance)\n"
                  "get_text_style(measured_height=1, text=\"\xE6\xBC\xA2\", result=measured)\n"
                  "get_text_style(face=1, font=1, result=face)\n"
                  "get_text_style(non_japanese=1, font=2, result=nj)\n"
                  "none = 7\n"
                  "get_text_style(result=none)\n"                  // no query gives 0
                  "wait(frames=100)\n");
  ASSERT_EQ(game.compile(), "");
  ASSERT_EQ(game.run(3, "", {}), 0);
  // The leading zero turns a missing value into 0, so the check fails instead of stoi throwing; 12
  // becomes 012, which is still read as decimal.
  EXPECT_GT(std::stoi("0" + game.variable("fonts")), 1);
  EXPECT_EQ(game.variable("size_a"), "200");
  EXPECT_EQ(game.variable("size_b"), "256");
  EXPECT_EQ(game.variable("blend_a"), "1");
  EXPECT_EQ(game.variable("size_c"), "0");
  EXPECT_EQ(game.variable("advance"), "12") << "a one-byte character of the fixed-pitch face: half the size";
  EXPECT_EQ(game.variable("measured"), "24");
  // Text variables are read back with their quotes, so the expected value carries them too.
  EXPECT_EQ(game.variable("face"), "\"IPA\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF\"") << "IPA gothic by its Japanese name";
  EXPECT_EQ(game.variable("nj"), "1") << "font 2 is the same family's western entry";
  // The variable held 7 before the call, so the 0 was written by the query and is not a leftover
  // starting value.
  EXPECT_EQ(game.variable("none"), "0");
  EXPECT_EQ(game.dialogs(), "") << "no errors";
}

// Fonts are numbered from 1 in scripts, which makes 0 as wrong as 999. The error ends the script,
// so each number needs a game of its own.
TEST_F(MessageScenario, FontNumbersOutOfRangeAreReported) {
  for (const char* number : {"0", "999"}) {
    ScenarioGame run_game;
    run_game.write_file("zsproject.ini", "screen = 320x240\nsound = 0\n");
    run_game.write_file("main.zs", std::string("int after\n*SYSTEM_START\nset_text_style(font=") + number +
                                       ")\nafter = 1\nwait(frames=100)\n");
    ASSERT_EQ(run_game.compile(), "");
    run_game.run(5, "", {});
    const std::string log = run_game.dialogs();
    EXPECT_NE(log.find("[set_text_style]"), std::string::npos) << log;
    // The spaces around the number keep a 0 or 999 inside a longer number from matching.
    EXPECT_NE(log.find(std::string(" ") + number + " "), std::string::npos) << log;
    EXPECT_EQ(run_game.variable("after"), "0") << "the error is fatal: the next line never runs";
  }
}

TEST_F(MessageScenario, KeysSetToZeroAreNoKeysAndQueriesReadThePen) {
  // The part in braces is an expression, typed as its value 12. The variables start at -1 so that
  // a 0 read back must have come from a query.
  const std::string story = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86{6 * 2}@\n"   // あいう12@
                            "int x = -1\nint y = -1\nint waiting = -1\n"
                            "message_get(x=1, result=x)\nmessage_get(y=1, result=y)\n"
                            "message_get(waiting=1, result=waiting)\n";
  make_game(game, "mode=1, char_delay=0, end_wait=1, continue_key_1=0, continue_key_2=0, continue_key_3=32", story);
  // The click and Enter both come before the shot of frame 38, and the space bar (32) follows in
  // frame 40, so the two shots separate the disabled keys from the one still set.
  ASSERT_EQ(game.run(50, "5 mouse 160 120\n10 button left down\n11 button left up\n20 key 13 down\n21 key 13 up\n"
                         "40 key 32 down\n41 key 32 up\n",
                     {38, 45}),
            0);
  EXPECT_FALSE(marker_shown(shot_of(game, 38))) << "neither the left button nor Enter continue any more";
  EXPECT_TRUE(marker_shown(shot_of(game, 45))) << "the space bar does";
  // The pen is measured from the layer's corner, so the layer's offset of 10 on the screen is not
  // part of it.
  EXPECT_EQ(game.variable("x"), "80") << "three kana of 20 and two digits of 10";
  EXPECT_EQ(game.variable("y"), "0");
  EXPECT_EQ(game.variable("waiting"), "0");
}

TEST_F(MessageScenario, BadTargetsAndOverlongValuesAreFatal) {
  struct Case {
    const char* script;
    const char* expected_in_dialog;
  } cases[] = {
      {"message_set(layer=\"nothere\")\n", "nothere"},
      {"text t\nloop 1025 {\n  t += \"x\"\n}\nmessage_set(layer=\"text\", mode=1)\n> {t}@\n", "1024"},   // the value limit
  };
  for (const Case& c : cases) {
    ScenarioGame run_game;
    run_game.write_file("zsproject.ini", "screen = 320x240\nsound = 0\n");
    run_game.write_picture("clear.png", 300, 100, 0x00000000);
    run_game.write_file("main.zs", std::string("int after\n*SYSTEM_START\n"
                                               "set_layer(path=\"text\", picture=\"clear.png\", order=2)\n") +
                                       c.script + "after = 1\nwait(frames=100)\n");
    ASSERT_EQ(run_game.compile(), "");
    run_game.run(5, "", {});
    EXPECT_NE(run_game.dialogs().find(c.expected_in_dialog), std::string::npos) << c.script << run_game.dialogs();
    // The line after the bad command would have set this to 1, so 0 shows that the script stopped
    // at the error.
    EXPECT_EQ(run_game.variable("after"), "0") << c.script;
  }
}
