// Control flow and the runner over hand-built compiled scripts: loops, blocks, jumps into other scripts,
// calls with arguments and return values, waits, thread order, and the errors of each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "script/command_list.h"
#include "script/errors.h"
#include "script/opcodes.h"
#include "script/script_files.h"
#include "script/variables.h"
#include "shell/engine_state.h"
#include "tests/script/script_machine.h"

using namespace script_test;

namespace {

// let v[index_var] = value_expr; index_var += 1   (records a sequence into array v)
void record_value(Script& s, int array, int index_var, Bytes value) {
  s.add(command_let, {A(0, cat({elem(array), var(index_var), close()})), A(1, std::move(value))});
  s.add(command_let, {let_target(index_var, assign_add), A(1, i8(1))});
}

int64_t at(int array, int64_t k) { return read_integer(array, k); }

}  // namespace

TEST(ControlFlow, CountedLoopsAndBreaks) {
  Machine m;
  m.declare_int(1000, {16});
  m.declare_int(1001);
  Script s;
  // loop 3: record system variable 32
  const uint32_t loop = s.add(command_loop, {A(0, i8(3)), T(1, 0)});
  record_value(s, 1000, 1001, var(32));
  const uint32_t end = s.add(command_loop_end);
  s.set_target(loop, 1, end);
  // loop 0 never runs its body
  const uint32_t zero = s.add(command_loop, {A(0, i8(0)), T(1, 0)});
  record_value(s, 1000, 1001, i8(99));
  s.set_target(zero, 1, s.add(command_loop_end));
  // endless outer loop, inner loop of 5: break 2 at inner counter 2 (records 100 + counter)
  const uint32_t outer = s.add(command_loop, {A(0, i8(-1)), T(1, 0)});
  const uint32_t inner = s.add(command_loop, {A(0, i8(5)), T(1, 0)});
  record_value(s, 1000, 1001, cat({i8(100), var(32), op('+')}));
  const uint32_t block = s.add(command_if, {A(0, cat({var(32), i8(2), op('=')})), T(1, 0), T(2, 0)});
  s.add(command_loop_break, {A(0, i8(2))});
  s.set_target(block, 2, s.add(command_if_end));
  s.set_target(inner, 1, s.add(command_loop_end));
  s.set_target(outer, 1, s.add(command_loop_end));
  record_value(s, 1000, 1001, i8(7));
  s.add(command_quit);
  m.load({s}, {{"START", 0}});
  m.start("START");
  m.frames(1);
  EXPECT_EQ(last_error(), 0) << last_message();
  EXPECT_EQ(read_integer(1001, 0), 6);
  const int64_t want[] = {1, 2, 3, 101, 102, 7};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(at(1000, k), want[k]) << k;
  EXPECT_EQ(m.system()->loop_depth, 0);
  EXPECT_EQ(m.system()->if_depth, 0);
}

TEST(ControlFlow, ConditionBlocks) {
  Machine m;
  m.declare_int(1000, {16});
  m.declare_int(1001);
  m.declare_int(1002);
  Script s;
  // if 0 {1} else if 1 {2} else {3}
  const uint32_t head = s.add(command_if, {A(0, i8(0)), T(1, 0), T(2, 0)});
  record_value(s, 1000, 1001, i8(1));
  const uint32_t skip1 = s.add(command_if_skip);
  const uint32_t elseif = s.add(command_if_else, {A(0, i8(1)), T(1, 0)});
  record_value(s, 1000, 1001, i8(2));
  s.add(command_if_skip);
  const uint32_t else_branch = s.add(command_if_else);
  record_value(s, 1000, 1001, i8(3));
  const uint32_t end = s.add(command_if_end);
  s.set_target(head, 1, elseif);
  s.set_target(head, 2, end);
  s.set_target(elseif, 1, else_branch);
  (void)skip1;
  // if_again: the block runs while v1002 < 3, if_leave from the middle when it reaches 3.
  const uint32_t again = s.add(command_if, {A(0, i8(1)), T(1, 0), T(2, 0)});
  s.add(command_let, {let_target(1002, assign_add), A(1, i8(1))});
  const uint32_t leave_test = s.add(command_if, {A(0, cat({var(1002), i8(3), op('=')})), T(1, 0), T(2, 0)});
  s.add(command_if_leave, {A(0, i8(2))});
  s.set_target(leave_test, 2, s.add(command_if_end));
  s.add(command_if_again);
  s.set_target(again, 2, s.add(command_if_end));
  record_value(s, 1000, 1001, var(1002));
  s.add(command_quit);
  m.load({s}, {{"START", 0}});
  m.start("START");
  m.frames(1);
  EXPECT_EQ(last_error(), 0) << last_message();
  EXPECT_EQ(read_integer(1001, 0), 2);
  EXPECT_EQ(at(1000, 0), 2);
  EXPECT_EQ(at(1000, 1), 3);
  EXPECT_EQ(m.system()->if_depth, 0);
}

TEST(ControlFlow, ClosingWhatIsNotOpenAndFullStacks) {
  struct Case { int command; std::vector<Arg> args; int code; };
  const Case cases[] = {
      {command_if_end, {}, 101300},
      {command_if_skip, {}, 101300},
      {command_if_else, {A(0, i8(0)), T(1, 0)}, 101300},
      {command_if_leave, {A(0, i8(1))}, 101300},
      {command_loop_break, {A(0, i8(1))}, 101300},
      {command_loop_end, {}, 108120},
      {command_return, {}, 101300},   // the system thread cannot return at call depth 0
      {command_jump, {A(0, text("NOWHERE"), kind_text)}, 108180},
      {24, {}, 900050},
      {99, {}, 900050},
      {200, {}, 900050},
  };
  for (const Case& c : cases) {
    Machine m;
    Script s;
    s.add(c.command, c.args);
    s.add(command_quit);
    m.load({s}, {{"START", 0}});
    m.start("START");
    m.frames(1);
    EXPECT_EQ(last_error(), c.code) << c.command;
    EXPECT_TRUE(engine.quit_requested);
    // Errors name the script file and the line of the failing instruction.
    EXPECT_NE(last_message().find("script0.zs"), std::string::npos) << c.command;
    EXPECT_NE(last_message().find("10"), std::string::npos);
  }

  // 64 nested ifs: the 64th reports 101600.
  Machine m;
  Script s;
  for (int k = 0; k < 64; ++k) s.add(command_if, {A(0, i8(1)), T(1, 0), T(2, 0)});
  s.add(command_quit);
  m.load({s}, {{"START", 0}});
  m.start("START");
  m.frames(1);
  EXPECT_EQ(last_error(), 101600);
}

TEST(ControlFlow, CallsNestSixtyThreeDeep) {
  // SUB calls itself while v1000 < limit, counting; the limit decides success or 101600.
  for (int limit : {63, 64}) {
    Machine m;
    m.declare_int(1000);
    Script s;
    s.add(command_call, {A(0, text("SUB"), kind_text)});
    s.add(command_quit);
    const uint32_t sub = s.add(command_let, {let_target(1000, assign_add), A(1, i8(1))});
    const uint32_t test = s.add(command_if, {A(0, cat({var(1000), i8(static_cast<int8_t>(limit)), op('<')})), T(1, 0), T(2, 0)});
    s.add(command_call, {A(0, text("SUB"), kind_text)});
    s.set_target(test, 2, s.add(command_if_end));
    s.add(command_return);
    m.load({s}, {{"START", 0}, {"SUB", sub}});
    m.start("START");
    m.frames(1);
    if (limit == 63) {
      EXPECT_EQ(last_error(), 0) << last_message();
      EXPECT_EQ(read_integer(1000, 0), 63);
      EXPECT_EQ(m.system()->call_depth, 0);
    } else {
      EXPECT_EQ(last_error(), 101600);   // the 64th nested call
      EXPECT_EQ(read_integer(1000, 0), 63);
    }
  }
}

TEST(ControlFlow, CallArgumentsAndReturnValues) {
  Machine m;
  m.declare_int(1000, {8});
  m.declare_real(1001, {4});
  m.declare_text(1002, {4});
  Script s;
  // call SUB(int_1 = 5, real_2 = 2.5, text_3 = "abc")
  s.add(command_call, {A(0, text("SUB"), kind_text), A(1, i8(5)), A(12, real(2.5), kind_real), A(23, text("abc"), kind_text)});
  s.add(command_let, {A(0, cat({elem(1000), i8(0), close()})), A(1, cat({elem(38), i8(1), close()}))});
  s.add(command_let, {A(0, cat({elem(1001), i8(0), close()})), A(1, cat({elem(39), i8(2), close()}), kind_real)});
  s.add(command_let, {A(0, cat({elem(1002), i8(0), close()})), A(1, cat({elem(40), i8(3), close()}), kind_text)});
  s.add(command_quit);
  const uint32_t sub = s.add(command_let, {A(0, cat({elem(1000), i8(1), close()})), A(1, cat({elem(34), i8(1), close()}))});
  s.add(command_let, {A(0, cat({elem(1001), i8(1), close()})), A(1, cat({elem(35), i8(2), close()}), kind_real)});
  s.add(command_let, {A(0, cat({elem(1002), i8(1), close()})), A(1, cat({elem(36), i8(3), close()}), kind_text)});
  s.add(command_let, {A(0, cat({elem(1000), i8(2), close()})), A(1, cat({elem(34), i8(2), close()}))});   // not given: 0
  // return int_1 = 7, real_2 = 0.25, text_3 = "xyz"
  s.add(command_return, {A(0, i8(7)), A(11, real(0.25), kind_real), A(22, text("xyz"), kind_text)});
  m.load({s}, {{"START", 0}, {"SUB", sub}});
  m.start("START");
  m.frames(1);
  EXPECT_EQ(last_error(), 0) << last_message();
  EXPECT_EQ(at(1000, 1), 5);
  EXPECT_EQ(read_real(1001, 1), 2.5);
  const char* t = "";
  read_text(1002, 1, &t);
  EXPECT_STREQ(t, "abc");
  EXPECT_EQ(at(1000, 2), 0);
  EXPECT_EQ(at(1000, 0), 7);
  EXPECT_EQ(read_real(1001, 0), 0.25);
  read_text(1002, 0, &t);
  EXPECT_STREQ(t, "xyz");
}

TEST(ControlFlow, JumpIntoAnotherScriptLoadsItOnce) {
  Machine m;
  m.declare_int(1000);
  m.declare_text(1003, {}, "BACK");
  Script first, second;
  first.add(command_jump, {A(0, text("THERE"), kind_text)});
  // A label name built at run time is looked up when the jump runs.
  const uint32_t back = first.add(command_let, {let_target(1000, assign_add), A(1, i8(10))});
  first.add(command_quit);
  second.add(command_let, {let_target(1000, assign_add), A(1, i8(1))});
  second.add(command_jump, {A(0, var(1003), kind_text)});
  m.load({first, second}, {{"START", 0}, {"THERE", 0, 1}, {"BACK", back, 0}}, /*lazy=*/true);
  m.start("START");
  EXPECT_FALSE(script_files.images[1].loaded);
  m.frames(1);
  EXPECT_EQ(last_error(), 0) << last_message();
  EXPECT_EQ(read_integer(1000, 0), 11);
  EXPECT_TRUE(script_files.images[1].usable);
  // The constant jump of the first script was resolved at load time; the built one was not.
  uint32_t length;
  std::memcpy(&length, script_files.images[0].argument_table[0] + 4, 4);
  EXPECT_EQ(length & 0xF0000000u, 0x10000000u);
  std::memcpy(&length, script_files.images[1].argument_table[1] + 4, 4);
  EXPECT_EQ(length & 0xF0000000u, 0u);
  // Loaded once: the descrambled instruction bytes are what the file said.
  EXPECT_EQ(ensure_script_loaded(1)->instructions[0], command_let);
  EXPECT_EQ(ensure_script_loaded(1)->instructions[0], command_let);
}

TEST(ControlFlow, JumpIntoAScriptWithoutAFileFailsSafely) {
  Machine m;
  Script first;
  first.add(command_jump, {A(0, text("THERE"), kind_text)});
  first.add(command_quit);
  std::vector<std::string> names{"a.zs", "b.zs"};
  m.load({first}, {});
  Bytes list = script_list_file(names);
  ASSERT_EQ(parse_script_list(list.data(), list.size()), 0);
  Bytes file = first.file();
  auto* copy = static_cast<uint8_t*>(std::malloc(file.size()));
  std::memcpy(copy, file.data(), file.size());
  ASSERT_EQ(install_script_image(0, copy, file.size()), 0);
  Bytes labels = label_file({{"START", 0, 0}, {"THERE", 0, 1}});
  ASSERT_EQ(parse_labels(labels.data(), labels.size()), 0);
  m.start("START");
  m.frames(1);
  EXPECT_EQ(last_error(), 104010);
  EXPECT_TRUE(engine.quit_requested);
}

TEST(ControlFlow, WaitsAndThreadOrder) {
  Machine m;
  m.declare_int(1000, {32});
  m.declare_int(1001);
  Script s;
  // SYSTEM: record 1, wait 2 frames, record 2, wait 500 ms, record 3, then stop for good.
  record_value(s, 1000, 1001, i8(1));
  s.add(command_wait, {A(0, i8(2))});
  record_value(s, 1000, 1001, i8(2));
  s.add(command_wait, {A(1, i32(500))});
  record_value(s, 1000, 1001, i8(3));
  const uint32_t idle = s.add(command_wait, {A(0, i8(1))});
  s.add(command_jump, {A(0, text("IDLE"), kind_text)});
  // Objects: record their order number once, then idle; a non-system return ends the thread.
  const uint32_t five = s.add(command_let, {A(0, cat({elem(1000), var(1001), close()})), A(1, i8(50))});
  s.add(command_let, {let_target(1001, assign_add), A(1, i8(1))});
  s.add(command_return);
  const uint32_t one = s.add(command_let, {A(0, cat({elem(1000), var(1001), close()})), A(1, i8(10))});
  s.add(command_let, {let_target(1001, assign_add), A(1, i8(1))});
  s.add(command_return);
  m.load({s}, {{"START", 0}, {"IDLE", idle}, {"FIVE", five}, {"ONE", one}});
  m.start("START");
  ObjectNode* o5 = m.add_object("five", 5, "FIVE");
  ObjectNode* o1 = m.add_object("one", 1, "ONE");
  (void)o5;
  (void)o1;
  const uint32_t t0 = platform.clock.now_ms();
  m.frames(1);
  // SYSTEM (order 100) first, then 5, then 1; both objects ended themselves.
  EXPECT_EQ(at(1000, 0), 1);
  EXPECT_EQ(at(1000, 1), 50);
  EXPECT_EQ(at(1000, 2), 10);
  EXPECT_EQ(trees.script_root->child_count, 2);
  m.frames(1);
  EXPECT_EQ(read_integer(1001, 0), 3);   // waiting: nothing new in the second frame
  m.frames(1);
  EXPECT_EQ(at(1000, 3), 2);             // resumed in the third
  // 500 ms on the clock: frames pass without it until the clock reaches the time.
  int frames = 0;
  while (read_integer(1001, 0) < 5 && frames < 1000) {
    platform.clock.sleep_ms(16);
    m.frames(1);
    ++frames;
  }
  EXPECT_EQ(at(1000, 4), 3);
  EXPECT_GE(platform.clock.now_ms() - t0, 500u);
  EXPECT_LE(platform.clock.now_ms() - t0, 560u);
  EXPECT_EQ(last_error(), 0) << last_message();
}

TEST(ControlFlow, ArgumentChecks) {
  // set_layer's width has check 21 (1..8192): 0 reports 101000 with the limits; nothing happens.
  Machine m;
  static const int32_t codes[] = {101000};
  static const char* const texts[] = {"%s %s %d %d %d"};
  set_error_text_table(1, codes, texts);
  Script s;
  s.add(command_set_layer, {A(0, text("bg"), kind_text), A(5, i8(0))});
  s.add(command_quit);
  m.load({s}, {{"START", 0}});
  m.start("START");
  m.frames(1);
  EXPECT_EQ(last_error(), 101000);
  EXPECT_NE(last_message().find("set_layer width 0 1 8192"), std::string::npos) << last_message();
  set_error_text_table(0, nullptr, nullptr);
}

TEST(ControlFlow, RunningOffTheEndIdlesButABadLabelIsAnError) {
  Machine m;
  m.declare_int(1000);
  Script s;
  s.add(command_let, {let_target(1000, assign_add), A(1, i8(1))});
  m.load({s}, {{"START", 0}, {"BEYOND", 7}});
  m.start("START");
  EXPECT_EQ(m.frames(3), 3);
  EXPECT_EQ(read_integer(1000, 0), 1);
  EXPECT_EQ(last_error(), 0);
  EXPECT_FALSE(engine.quit_requested);

  Machine n;
  Script t;
  t.add(command_jump, {A(0, text("BEYOND"), kind_text)});
  n.load({t}, {{"START", 0}, {"BEYOND", 7}});
  n.start("START");
  n.frames(1);
  EXPECT_EQ(last_error(), 900034);
}

TEST(ControlFlow, DamagedRealArgumentOfCallOrReturnIsAnError) {
  // A real argument whose expression lies outside the expression area is a damaged instruction, not a
  // silent 0.0.
  for (int damaged : {0, 2}) {   // instruction 0: the call; instruction 2: the return
    Machine m;
    m.declare_real(1000);
    Script s;
    s.add(command_call, {A(0, text("SUB"), kind_text), A(11, real(2.5), kind_real)});
    s.add(command_quit);
    const uint32_t sub = s.add(command_return, {A(10, real(0.5), kind_real)});
    m.load({s}, {{"START", 0}, {"SUB", sub}});
    uint8_t* record = script_files.images[0].argument_table[damaged] + (damaged == 0 ? 12 : 0);
    const uint32_t far = 0x00FFFFFFu;
    std::memcpy(record + 8, &far, 4);
    m.start("START");
    m.frames(1);
    EXPECT_EQ(last_error(), 900034) << damaged;
    EXPECT_TRUE(engine.quit_requested);
  }
}

TEST(ControlFlow, JumpInsideACallAddsTheDepthsSavedByTheCall) {
  // The call is made inside a loop and a block; the subroutine jumps to a label that sits inside one
  // block of its own. The label's depths count on top of the caller's, so every end instruction after
  // the jump and the return closes what is really open.
  Machine m;
  Script s;
  const uint32_t loop = s.add(command_loop, {A(0, i8(1)), T(1, 0)});
  const uint32_t block = s.add(command_if, {A(0, i8(1)), T(1, 0), T(2, 0)});
  s.add(command_call, {A(0, text("SUB"), kind_text)});
  s.set_target(block, 2, s.add(command_if_end));
  s.set_target(loop, 1, s.add(command_loop_end));
  s.add(command_quit);
  const uint32_t sub = s.add(command_jump, {A(0, text("INNER"), kind_text)});
  const uint32_t inner = s.add(command_if_end);
  s.add(command_return);
  m.load({s}, {{"START", 0}, {"SUB", sub}, {"INNER", inner, 0, 1, 0}});
  m.start("START");
  m.frames(1);
  EXPECT_EQ(last_error(), 0) << last_message();
  EXPECT_TRUE(engine.quit_requested);
  EXPECT_EQ(m.system()->if_depth, 0);
  EXPECT_EQ(m.system()->loop_depth, 0);
}

namespace {
ObjectNode* walk_victim = nullptr;
// Unlinks a sibling below the running thread, which moves the running thread down one index.
int unlink_victim_command() {
  if (walk_victim != nullptr) {
    unlink_node(walk_victim);
    free_node(walk_victim);
    walk_victim = nullptr;
  }
  return 0;
}
}  // namespace

TEST(ControlFlow, ChangingTheSiblingsDuringTheWalkRunsNoThreadTwice) {
  Machine m;
  m.declare_int(1000);
  Script s;
  s.add(command_wait, {A(0, i8(1))});   // SYSTEM idles
  const uint32_t idle = s.add(command_jump, {A(0, text("START"), kind_text)});
  // "a": the test's command (index 9 is otherwise ignored), count, wait a frame, again. A second run in
  // the same frame would count twice.
  const uint32_t a = s.add(9);
  s.add(command_let, {let_target(1000, assign_add), A(1, i8(1))});
  s.add(command_wait, {A(0, i8(1))});
  s.add(command_jump, {A(0, text("A"), kind_text)});
  (void)idle;
  m.load({s}, {{"START", 0}, {"A", a}});
  m.start("START");
  m.add_object("a", 50, "A");
  walk_victim = create_named_node(trees.script_root, "b", 1, kLeafNode, 10);   // no thread: never runs
  set_command_handler(9, unlink_victim_command);
  m.frames(1);
  EXPECT_EQ(last_error(), 0) << last_message();
  EXPECT_EQ(walk_victim, nullptr);
  EXPECT_EQ(read_integer(1000, 0), 1);   // "a" moved onto the next index of the walk and was not run again
  m.frames(1);
  EXPECT_EQ(read_integer(1000, 0), 2);
  bind_handlers();
}
