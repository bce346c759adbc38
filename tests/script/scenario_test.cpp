// Scenario tests in the script language: compiled with zsc, run headless by zepra, read back through
// --dump-vars and the dialog log.
#include <gtest/gtest.h>

#include <string>

#include "tests/script/scenario.h"

using namespace script_test;

namespace {

// Runs a one-file game and expects it to compile; returns zepra's exit code.
int play(Game& game, const std::string& main, int frames = 10) {
  game.write("main.zs", main);
  // A failed compile is recorded with the compiler's output, but the run still follows. Further
  // source files must be written before play is called, because it compiles at once.
  EXPECT_EQ(game.compile(), 0) << game.compile_output;
  return game.run(frames);
}

}  // namespace

// Checks that loop_count starts at 1, that a loop of 0 skips its body, and that the number after
// break, again and leave counts enclosing blocks outwards.
TEST(Scenario, LoopsAndConditionBlocks) {
  Game game;
  const int rc = play(game, R"(
global int counts[3] = 0
global int pairs[8] = 0
global int np = 0
global int zero_runs = 0
global int visits = 0
global int leaves = 0

*SYSTEM_START
loop 3 {
  counts[loop_count - 1] = loop_count
}
loop 0 { zero_runs += 1 }
loop 3 {
  loop 3 {
    pairs[np] = loop_count
    np += 1
    if loop_count == 2 { break 2 }
  }
}
if 1 {
  visits += 1
  if visits < 3 { again 2 }
  leaves = 1
  if 1 {
    leave 2
  }
  leaves = 99
}
quit()
)");
  EXPECT_EQ(rc, 0);
  const auto v = game.vars();
  EXPECT_EQ(v.at("counts").values, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(game.integer("zero_runs"), 0);
  // Leaving just the inner loop would have stored two entries in each of three outer passes,
  // making np 6.
  EXPECT_EQ(game.integer("np"), 2);   // break 2 left both loops at the inner counter 2
  EXPECT_EQ(game.integer("pairs", 0), 1);
  EXPECT_EQ(game.integer("pairs", 1), 2);
  // The again 2 restarts the outer if block while visits is 1 and 2; the third pass goes on, and
  // leave 2 then skips the assignment of 99.
  EXPECT_EQ(game.integer("visits"), 3);
  EXPECT_EQ(game.integer("leaves"), 1);
}

// Pins down the number rules: integer results are cut towards zero, a remainder takes the sign of
// the dividend, division by zero gives 0, and adding 1 to the largest integer wraps to the
// smallest.
TEST(Scenario, ArithmeticAndArrays) {
  Game game;
  const int rc = play(game, R"(
global int a[8] = 0
global real r[4] = 1.0
global text t[2] = ""
global int grid[3][4][2] = 0
global int big = 9223372036854775807

*SYSTEM_START
a[0] = 7 / 2
a[1] = -7 / 2
a[2] = -7 % 2
a[3] = 5 / 0
a[4] = 5 % 0
a[5] = 2.9
a[6] = -2.9
a[7] = big + 1
r[0] = 5.0 / 0.0
r[1] = 7 / 2 * 1.0
t[0] = "a\nb\tc\\d"
t[1] = "n=" + 12
grid[2][3][1] = 42
grid[1][0][1] = 7
quit()
)");
  EXPECT_EQ(rc, 0);
  const auto v = game.vars();
  EXPECT_EQ(v.at("a").values, (std::vector<std::string>{"3", "-3", "-1", "0", "0", "2", "-2", "-9223372036854775808"}));
  EXPECT_EQ(game.value("r", 0), "0");
  // The same 7 / 2 that gives 3 in a[0] keeps its fraction here, where the expression has a real
  // factor.
  EXPECT_EQ(game.value("r", 1), "3.5");
  // The script source is a raw string, so zsc sees the escapes themselves; the expected text holds
  // the real newline and tab.
  EXPECT_EQ(game.value("t", 0), "a\nb\tc\\d");
  EXPECT_EQ(game.value("t", 1), "n=12");
  const auto& grid = v.at("grid");
  EXPECT_EQ(grid.dims, "3x4x2");
  // Stops the test here if the size is wrong, because the next checks index the vector directly.
  ASSERT_EQ(grid.values.size(), 24u);
  // A step in the first index passes 4 x 2 = 8 values and one in the second passes 2, so [2][3][1]
  // is value 23, the last, and [1][0][1] is value 9.
  EXPECT_EQ(grid.values[2 * 8 + 3 * 2 + 1], "42");   // the last index varies fastest
  EXPECT_EQ(grid.values[1 * 8 + 0 * 2 + 1], "7");
}

// Arguments and return values are numbered by position across all types, starting at 1: the real
// 2.5 is the second argument and is read as call_real[2]. The jump to second.zs and back shows
// that labels are found across files.
TEST(Scenario, CallsJumpsAndSecondFile) {
  Game game;
  game.write("second.zs", R"(
*in_second
from_second = 5
jump back_home
)");
  const int rc = play(game, R"(
global int got_int = 0
global real got_real = 0.0
global text got_text = ""
global int ret_int = 0
global real ret_real = 0.0
global text ret_text = ""
global int from_second = 0
global int depth = 0
global int deepest = 0

*SYSTEM_START
call both(41, 2.5, "abc")
ret_int = return_int[1]
ret_real = return_real[2]
ret_text = return_text[3]
jump in_second
*back_home
call dive()
quit()

*both
got_int = call_int[1]
got_real = call_real[2]
got_text = call_text[3]
return call_int[1] + 1, 0.25, "xyz"

*dive
depth += 1
if depth > deepest { deepest = depth }
if depth < 63 { call dive() }
depth -= 1
return
)");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(game.integer("got_int"), 41);
  EXPECT_EQ(game.value("got_real"), "2.5");
  EXPECT_EQ(game.value("got_text"), "abc");
  EXPECT_EQ(game.integer("ret_int"), 42);
  EXPECT_EQ(game.value("ret_real"), "0.25");
  EXPECT_EQ(game.value("ret_text"), "xyz");
  EXPECT_EQ(game.integer("from_second"), 5);
  // The call to both has already returned, so dive starts from an empty call stack.
  EXPECT_EQ(game.integer("deepest"), 63);   // 63 nested calls work
  EXPECT_EQ(game.dialogs().find("error_dialog"), std::string::npos) << game.dialogs();
}

// Here dive calls itself without a limit, one level beyond the depth that the previous test shows
// to work.
TEST(Scenario, SixtyFourthCallIsAnErrorWithItsLocation) {
  Game game;
  const int rc = play(game, R"(
global int depth = 0
global int frames_run = 0

*SYSTEM_START
call dive()
loop {
  frames_run += 1
  wait 1
}

*dive
depth += 1
call dive()
return
)", 30);
  EXPECT_EQ(game.integer("depth"), 63);   // the 64th call failed before its body ran
  // The counting loop stands after the call that never returns, so any value but 0 would mean the
  // script went on after the error.
  EXPECT_EQ(game.integer("frames_run"), 0);   // the fatal report ended the run
  const std::string log = game.dialogs();
  EXPECT_NE(log.find("main.zs"), std::string::npos) << log;
  EXPECT_NE(log.find("14 行目"), std::string::npos) << log;   // the line of the failing call
  EXPECT_NE(log.find("64"), std::string::npos);
  (void)rc;
}

// The game has no quit, so it ends when its 80 frames are used up, still with exit code 0.
TEST(Scenario, WaitsInFramesAndMilliseconds) {
  Game game;
  const int rc = play(game, R"(
global int t[4] = 0
global int passes = 0

*SYSTEM_START
wait 10
t[0] = timer[0]
wait 2
t[1] = timer[0]
wait 500 ms
t[2] = timer[0]
loop {
  passes += 1
  wait 1
}
)", 80);
  EXPECT_EQ(rc, 0);
  // Only differences of timer[0] are compared, so the time spent before the first reading does not
  // matter.
  const long long two_frames = game.integer("t", 1) - game.integer("t", 0);
  const long long half_second = game.integer("t", 2) - game.integer("t", 1);
  EXPECT_GE(two_frames, 30);
  // Two frames at 60 per second take about 33 ms; the bounds leave room for rounding to whole
  // milliseconds.
  EXPECT_LE(two_frames, 40);
  EXPECT_GE(half_second, 500);
  // A wait can end only on a frame, so up to about one frame more than the 500 ms is accepted.
  EXPECT_LE(half_second, 520);
  // 80 frames: 10 + 2 + about 30 for the waits, the rest one pass each.
  EXPECT_GE(game.integer("passes"), 30);
  EXPECT_LE(game.integer("passes"), 40);
}

// The size comes from the variable w, so the script compiles and the failure appears at run time:
// 2000 x 2001 is 4002000 elements, above the 4000000 named in the message.
TEST(Scenario, DeclarationFailureKeepsOldContents) {
  Game game;
  play(game, R"(
global int grid[2][2] = 3
global int w = 2000
global int after = 0

*SYSTEM_START
dim grid[w][2001] = 1
after = 1
quit()
)");
  const auto v = game.vars();
  EXPECT_EQ(v.at("grid").dims, "2x2");
  // Neither the new size nor the new fill value 1 may have reached the array.
  EXPECT_EQ(v.at("grid").values, (std::vector<std::string>{"3", "3", "3", "3"}));
  EXPECT_EQ(game.integer("after"), 0);
  const std::string log = game.dialogs();
  EXPECT_NE(log.find("4000000"), std::string::npos) << log;
  EXPECT_NE(log.find("main.zs"), std::string::npos);
}

// Without a destination the operation changes its source in place. Character positions start at 1,
// while array positions start at 0.
TEST(Scenario, VariableEditOperations) {
  Game game;
  const int rc = play(game, R"(
global text src = "abcdef"
global text sub = ""
global text cut = ""
global text num_text = ""
global int num = 0
global real num_real = 0.0
global text wide = "Ab1"
global text narrow = "ＡＢｃ"
global text up = "abｃ"
global text down = "ABＣ"
global int list[3] = 0
global text names[3] = ""
global int n = 42
global text digits = "123"
global text decimal = "2.5"

*SYSTEM_START
list[0] = 1
list[1] = 2
list[2] = 3
names[0] = "a"
names[1] = "b"
names[2] = "c"
variable_edit(source = src, destination = sub, substring, start = 2, length = 3)
variable_edit(source = src, destination = cut, remove, start = 2, length = 3)
variable_edit(source = n, destination = num_text, convert)
variable_edit(source = digits, destination = num, convert)
variable_edit(source = decimal, destination = num_real, convert)
variable_edit(source = wide, full_width)
variable_edit(source = narrow, half_width)
variable_edit(source = up, upper)
variable_edit(source = down, lower)
variable_edit(source = list, insert = 0)
variable_edit(source = names, resize = 5)
variable_edit(source = names, delete = 1)
quit()
)");
  EXPECT_EQ(rc, 0);
  // From "abcdef", start 2 and length 3 select "bcd"; remove with the same numbers leaves "aef".
  EXPECT_EQ(game.value("sub"), "bcd");
  EXPECT_EQ(game.value("cut"), "aef");
  EXPECT_EQ(game.value("num_text"), "42");
  EXPECT_EQ(game.integer("num"), 123);
  EXPECT_EQ(game.value("num_real"), "2.5");
  EXPECT_EQ(game.value("wide"), "Ａｂ１");
  EXPECT_EQ(game.value("narrow"), "ABc");
  // Changing case keeps the width: the full-width letter is raised too, but stays full-width.
  EXPECT_EQ(game.value("up"), "ABＣ");
  EXPECT_EQ(game.value("down"), "abｃ");
  const auto v = game.vars();
  // Insert keeps the array's size, so 1, 2, 3 becomes 0, 1, 2 and the last value drops out.
  EXPECT_EQ(v.at("list").values, (std::vector<std::string>{"0", "1", "2"}));
  // The resize to 5 runs first; delete then closes the gap at position 1 and fills the end with an
  // empty text, so the size stays 5.
  EXPECT_EQ(v.at("names").values, (std::vector<std::string>{"a", "c", "", "", ""}));
  EXPECT_EQ(game.dialogs().find("error_dialog"), std::string::npos) << game.dialogs();
}

TEST(Scenario, RunTimeErrorsNameFileAndLineAndEndTheRun) {
  struct Case { std::string body; std::string code_text; int line; };
  // The label, the index and the start position are held in variables, so each case passes the
  // compiler and fails only when its line runs.
  const Case cases[] = {
      {"global text name = \"nowhere\"\n*SYSTEM_START\njump (name)\n", "nowhere", 3},
      {"global int a[3] = 0\nglobal int i = 5\n*SYSTEM_START\na[i] = 1\n", "main.zs", 4},
      {"global text s = \"abc\"\nglobal text d = \"\"\nglobal int k = 9\n*SYSTEM_START\n\n"
       "variable_edit(source = s, destination = d, substring, start = k, length = 1)\n", "main.zs", 6},
  };
  for (const Case& c : cases) {
    Game game;
    // The added lines follow the failing one directly, so a script that carried on would fall
    // through to the label after and set ran. Adding them at the end keeps the line numbers in the
    // cases valid.
    game.write("main.zs", c.body + "global int ran = 0\n*after\nran = 1\nquit()\n");
    ASSERT_EQ(game.compile(), 0) << game.compile_output;
    game.run(10);
    EXPECT_EQ(game.integer("ran"), 0);
    const std::string log = game.dialogs();
    EXPECT_NE(log.find("error_dialog"), std::string::npos) << c.body;
    EXPECT_NE(log.find("main.zs"), std::string::npos) << log;
    EXPECT_NE(log.find(std::to_string(c.line) + " 行目"), std::string::npos) << log;
    EXPECT_NE(log.find(c.code_text), std::string::npos) << log;
  }
}
