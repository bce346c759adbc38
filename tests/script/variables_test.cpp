// Variables through the commands that change them: declarations, let with every operator and type,
// system variables, and variable_edit; element routines on their own where a command cannot reach.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "script/command_list.h"
#include "script/opcodes.h"
#include "script/variables.h"
#include "shell/engine_state.h"
#include "shell/window_slots.h"
#include "tests/script/script_machine.h"

using namespace script_test;

namespace {

// Runs one script from its first instruction until it quits (a quit is appended).
void run(Machine& m, Script s, int frames = 1) {
  // The script is taken by value, so the appended quit never shows in the caller's copy. Being
  // last, it gets the index after the caller's instructions, and targets set earlier stay valid.
  s.add(command_quit);
  // The label table holds just START at instruction 0. It has to be loaded before start, which
  // looks the label up by name.
  m.load({s}, {{"START", 0}});
  m.start("START");
  m.frames(frames);
}

// Copies the variable's text out by pointer and length, so the result can be kept and compared
// after the variable changes or another machine is made.
std::string text_value(int number, int64_t element = 0) {
  const char* p = "";
  const size_t n = read_text(number, element, &p);
  return std::string(p, n);
}

}  // namespace

// Each case gets a machine of its own, so the start value and the error code cannot leak from one
// case into the next.
TEST(Variables, LetIntegerAndRealOperators) {
  struct Case { int assign; int64_t start, value, want; };
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Division truncates toward zero, so -7 / 2 is -3 and the remainder -1 keeps the sign of the
  // dividend. A divisor of 0 leaves the variable as it was, without an error. The edges wrap: the
  // smallest integer divided by -1 stays itself with remainder 0, and the largest plus 1 becomes
  // the smallest. Plain C++ leaves these signed overflows undefined, so the operators have to
  // handle them apart.
  const Case ints[] = {
      {assign_set, 5, 9, 9}, {assign_add, 5, 9, 14}, {assign_subtract, 5, 9, -4}, {assign_multiply, 5, 9, 45},
      {assign_divide, -7, 2, -3}, {assign_divide, 7, 0, 7}, {assign_remainder, -7, 2, -1}, {assign_remainder, 7, 0, 7},
      {assign_and, 6, 3, 2}, {assign_or, 6, 3, 7}, {assign_xor, 6, 3, 5},
      {assign_divide, kMin, -1, kMin}, {assign_remainder, kMin, -1, 0}, {assign_add, INT64_MAX, 1, kMin},
  };
  for (const Case& c : ints) {
    Machine m;
    m.declare_int(1000, {}, c.start);
    Script s;
    s.add(command_let, {let_target(1000, c.assign), A(1, i64(c.value))});
    run(m, s);
    EXPECT_EQ(read_integer(1000, 0), c.want) << c.assign << " " << c.start << " " << c.value;
    EXPECT_EQ(last_error(), 0);
  }
  struct RealCase { int assign; double start, value, want; };
  // Remainder and the bit operators work on the integer parts: 7.9 and 2.5 give 7 % 2 = 1, while
  // 6.7 and 3.2 give 6 & 3 = 2 and 6 ^ 3 = 5. A divisor of 0.5 truncates to 0, which counts as
  // division by zero and keeps 7.9.
  const RealCase reals[] = {
      {assign_set, 1.5, 2.25, 2.25}, {assign_add, 1.5, 2.25, 3.75}, {assign_divide, 3.0, 0.0, 3.0},
      {assign_divide, 3.0, 2.0, 1.5}, {assign_remainder, 7.9, 2.5, 1.0}, {assign_remainder, 7.9, 0.5, 7.9},
      {assign_and, 6.7, 3.2, 2.0}, {assign_xor, 6.7, 3.2, 5.0},
  };
  for (const RealCase& c : reals) {
    Machine m;
    m.declare_real(1000, {}, c.start);
    Script s;
    // The operator travels in the target argument (param 0) and the operand is param 1. The
    // operand must be marked kind_real here, since an argument's kind defaults to 1.
    s.add(command_let, {let_target(1000, c.assign), A(1, real(c.value), kind_real)});
    run(m, s);
    EXPECT_DOUBLE_EQ(read_real(1000, 0), c.want) << c.assign;
  }
}

TEST(Variables, LetTextAndElements) {
  Machine m;
  m.declare_text(1000, {}, "ab");
  m.declare_int(1001, {2, 3});
  Script s;
  s.add(command_let, {let_target(1000, assign_add), A(1, text("cd"), kind_text)});
  // Indexes count from 0 and the last dimension runs fastest. In a 2 x 3 array, element (1, 2) is
  // therefore at 1 * 3 + 2 = 5, the flat position read back below.
  s.add(command_let, {A(0, cat({elem(1001), i8(1), op(','), i8(2), close()})), A(1, i8(42))});
  // The same element is now the target of an add, so an operator has to work on an indexed target
  // as well as on a plain variable: 42 + 1 = 43.
  s.add(command_let, {A(0, cat({elem(1001), i8(1), op(','), i8(2), close()}), 1, assign_add), A(1, i8(1))});
  run(m, s);
  EXPECT_EQ(text_value(1000), "abcd");
  EXPECT_EQ(read_integer(1001, 5), 43);

  Machine bad;
  bad.declare_text(1000, {}, "ab");
  Script t;
  // Text accepts set and add, but subtract has no meaning for it. The command reports 101140 and
  // must leave the old text in place.
  t.add(command_let, {let_target(1000, assign_subtract), A(1, text("x"), kind_text)});
  run(bad, t);
  EXPECT_EQ(last_error(), 101140);
  EXPECT_EQ(text_value(1000), "ab");
}

TEST(Variables, SystemVariableWrites) {
  Machine m;
  // The list is global state outside the machine. It is filled after the machine is made and
  // emptied again below, so that later tests do not find dropped files.
  window_events.dropped_files = {"a", "b", "c"};
  Script s;
  // Writing 1 to system variable 15 cuts the list of three names down to one. It is a write with a
  // side effect, not a stored number.
  s.add(command_let, {let_target(15), A(1, i8(1))});
  run(m, s);
  EXPECT_EQ(last_error(), 0);
  EXPECT_EQ(window_events.dropped_files.size(), 1u);
  window_events.dropped_files.clear();

  Machine r;
  Script t;
  // System variable 13 does not take a write: let reports 101150 instead of ignoring the
  // assignment.
  t.add(command_let, {let_target(13), A(1, i8(1))});
  run(r, t);
  EXPECT_EQ(last_error(), 101150);
}

TEST(Variables, DeclarationsReplaceOrKeep) {
  Machine m;
  // A scalar declared again as 2 x 3: six elements, all the initial value.
  m.declare_int(1000, {}, 1);
  Script s;
  // In a declaration the bracketed numbers are sizes, not indexes: 2 x 3 gives six elements, the
  // last at flat position 5. Param 1 fills each new element, so the earlier value 1 must be gone.
  s.add(command_declare_integer, {A(0, cat({elem(1000), i8(2), op(','), i8(3), close()})), A(1, i8(9))});
  s.add(command_declare_text, {A(0, whole(1001)), A(1, text("hi"), kind_text)});
  run(m, s);
  const VariableRecord* v = variable_record(1000);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->element_count, 6);
  EXPECT_EQ(read_integer(1000, 5), 9);
  EXPECT_EQ(text_value(1001), "hi");

  struct Bad { Bytes dims; int code; };
  // Two kinds of refusal: 101100 for too many elements (2000 x 2001 = 4002000) and 101110 for a
  // size of zero or less. The three sizes of 65536 multiply to 2 to the power 48, which would wrap
  // to 0 in 32 bits and be taken for a zero size, so the product needs a wider type or a check at
  // each step.
  const Bad bad[] = {
      {cat({elem(1000), i32(2000), op(','), i32(2001), close()}), 101100},
      {cat({elem(1000), i8(0), close()}), 101110},
      {cat({elem(1000), i8(-3), close()}), 101110},
      {cat({elem(1000), i32(65536), op(','), i32(65536), op(','), i32(65536), close()}), 101100},
      // A zero size makes the product 0, however large the sizes before it.
      {cat({elem(1000), i32(2000), op(','), i32(2001), op(','), i8(0), close()}), 101110},
  };
  for (const Bad& b : bad) {
    Machine k;
    // The variable starts as three elements of 4. A refused declaration must be checked before the
    // old storage is released, or the two reads at the end of the loop would fail.
    k.declare_int(1000, {3}, 4);
    Script t;
    t.add(command_declare_integer, {A(0, b.dims), A(1, i8(1))});
    run(k, t);
    EXPECT_EQ(last_error(), b.code);
    EXPECT_EQ(variable_record(1000)->element_count, 3);   // old contents stay
    EXPECT_EQ(read_integer(1000, 2), 4);
  }
}

TEST(Variables, LongTextsGrowPastSixteenBits) {
  Machine m;
  m.declare_text(1000);
  const std::string chunk(4000, 'x');
  Script s;
  // The loop's second argument is the index of its end instruction: loop is 0, let is 1 and
  // loop_end is 2. Adding an instruction in between means changing this target too.
  s.add(command_loop, {A(0, i8(20)), T(1, 2)});
  s.add(command_let, {let_target(1000, assign_add), A(1, text(chunk), kind_text)});
  s.add(command_loop_end);
  run(m, s);
  EXPECT_EQ(last_error(), 0);
  const std::string value = text_value(1000);
  // 20 passes of 4000 bytes make 80000, above the 65535 that a 16-bit length can hold. The search
  // below then shows that no join between chunks left a foreign byte.
  EXPECT_EQ(value.size(), 80000u);
  EXPECT_EQ(value.find_first_not_of('x'), std::string::npos);
  // Reading it into an expression is more than a text slot holds: an internal error, no overrun.
  Script t;
  Machine n;
  n.declare_text(1000);
  // The long text is stored directly, without a command, so that the expression read in the script
  // below is the step that meets the limit.
  ASSERT_EQ(store_text(1000, 0, value.c_str()), 0);
  n.declare_text(1001);
  t.add(command_let, {let_target(1001), A(1, var(1000), kind_text)});
  run(n, t);
  EXPECT_EQ(last_error(), 900033);
}

TEST(Variables, VariableEditOperations) {
  // Shift-JIS: "ア" is 83 41, full-width "Ａ" 82 60, full-width "ａ" 82 81, half-width katakana "ｱ" B1.
  struct Case {
    std::string source;
    std::vector<Arg> params;   // beyond the source
    std::string want;
  };
  // Params 3 and 2 switch on extracting and deleting; param 4 is the first character, counted from
  // 1, and param 5 the number of characters. Start 2 and count 3 pick "bcd" from "abcdef", or
  // leave "aef". Counting goes by character, so the two bytes 83 43 are one step. Params 9 and 10
  // convert to full and half width, 7 and 8 to upper and lower case; 88 9F has no half-width form
  // and passes through.
  const Case cases[] = {
      {"abcdef", {A(3, i8(1)), A(4, i8(2)), A(5, i8(3))}, "bcd"},
      {"\x83\x41\x83\x43xyz", {A(3, i8(1)), A(4, i8(2)), A(5, i8(2))}, "\x83\x43x"},
      {"abcdef", {A(2, i8(1)), A(4, i8(2)), A(5, i8(3))}, "aef"},
      {"aZ1 \xB1", {A(9, i8(1))}, "\x82\x81\x82\x79\x82\x50\x81\x40\x83\x41"},
      {"\x82\x81\x82\x79\x82\x50\x81\x40\x83\x41\x88\x9f", {A(10, i8(1))}, "aZ1 \xB1\x88\x9f"},
      {"ab\x82\x81\x83\x61", {A(7, i8(1))}, "AB\x82\x60\x83\x61"},   // 83 61 is katakana, untouched
      {"AB\x82\x60\x83\x41", {A(8, i8(1))}, "ab\x82\x81\x83\x41"},
      // A second byte that looks like a letter is not a letter.
      {"\x83\x61", {A(7, i8(1))}, "\x83\x61"},
      {"ab", {A(9, i8(1)), A(7, i8(1))}, "\x82\x60\x82\x61"},   // chained: full width, then upper case
  };
  for (const Case& c : cases) {
    Machine m;
    m.declare_text(1000, {}, c.source);
    // Param 0 is the source. With no destination in param 1, the result goes back into the source
    // variable, which is why 1000 is read afterwards.
    std::vector<Arg> args{A(0, var(1000))};
    args.insert(args.end(), c.params.begin(), c.params.end());
    Script s;
    s.add(command_variable_edit, args);
    run(m, s);
    EXPECT_EQ(last_error(), 0) << c.source;
    EXPECT_EQ(text_value(1000), c.want) << c.source;
  }

  struct Failure { std::vector<Arg> params; int code; };
  // The text has three characters, so a start of 9 lies past its end, and a count of 9 from the
  // second character runs over it. Each is an error with its own code, not a range cut to fit, and
  // extracting and deleting use separate codes.
  const Failure failures[] = {
      {{A(3, i8(1)), A(4, i8(9)), A(5, i8(1))}, 120010},
      {{A(3, i8(1)), A(4, i8(2)), A(5, i8(9))}, 120020},
      {{A(2, i8(1)), A(4, i8(9)), A(5, i8(1))}, 120110},
      {{A(2, i8(1)), A(4, i8(2)), A(5, i8(9))}, 120120},
  };
  for (const Failure& f : failures) {
    Machine m;
    m.declare_text(1000, {}, "abc");
    std::vector<Arg> args{A(0, var(1000))};
    args.insert(args.end(), f.params.begin(), f.params.end());
    Script s;
    s.add(command_variable_edit, args);
    run(m, s);
    EXPECT_EQ(last_error(), f.code);
    EXPECT_EQ(text_value(1000), "abc");
  }
}

TEST(Variables, VariableEditConversionsAndArrays) {
  Machine m;
  m.declare_int(1000, {}, -12);
  m.declare_text(1001);
  m.declare_real(1002, {}, 0.0);
  m.declare_text(1003, {}, "2.5");
  m.declare_int(1004, {3}, 0);
  m.declare_text(1005, {3});
  m.declare_int(1006, {}, 0);
  m.declare_text(1007, {}, "12x");
  ASSERT_EQ(store_integer(1004, 0, 1), 0);
  ASSERT_EQ(store_integer(1004, 1, 2), 0);
  ASSERT_EQ(store_integer(1004, 2, 3), 0);
  for (int k = 0; k < 3; ++k) ASSERT_EQ(store_text(1005, k, std::string(1, static_cast<char>('a' + k)).c_str()), 0);
  Script s;
  // Param 6 converts between number and text, and the types of the two variables give the
  // direction: integer to text here, text to real in the next instruction.
  s.add(command_variable_edit, {A(0, var(1000)), A(1, var(1001)), A(6, i8(1))});
  s.add(command_variable_edit, {A(0, var(1003)), A(1, var(1002)), A(6, i8(1))});
  // Param 12 inserts an empty element at a position counted from 0. The array keeps its size, so
  // the last value, 3, falls off the end.
  s.add(command_variable_edit, {A(0, whole(1004)), A(12, i8(0))});
  // The next three edits depend on their order. Resizing to 5 gives [a, b, c, "", ""]. Deleting
  // element 1 closes the gap but keeps five elements: [a, c, "", "", ""]. The subtract operator on
  // param 11 then makes the size relative, 5 - 1 = 4.
  s.add(command_variable_edit, {A(0, whole(1005)), A(11, i8(5))});
  s.add(command_variable_edit, {A(0, whole(1005)), A(13, i8(1))});
  s.add(command_variable_edit, {A(0, whole(1005)), A(11, i8(1), 1, assign_subtract)});
  run(m, s);
  EXPECT_EQ(last_error(), 0);
  EXPECT_EQ(text_value(1001), "-12");
  EXPECT_DOUBLE_EQ(read_real(1002, 0), 2.5);
  EXPECT_EQ(read_integer(1004, 0), 0);   // [1, 2, 3] with an insert at 0: [0, 1, 2]
  EXPECT_EQ(read_integer(1004, 1), 1);
  EXPECT_EQ(read_integer(1004, 2), 2);
  // Texts: [a, b, c] resized to 5, element 1 deleted, then resized by -1.
  ASSERT_EQ(variable_record(1005)->element_count, 4);
  EXPECT_EQ(text_value(1005, 0), "a");
  EXPECT_EQ(text_value(1005, 1), "c");
  EXPECT_EQ(text_value(1005, 2), "");
  EXPECT_EQ(text_value(1005, 3), "");

  struct Failure { Arg source; Arg destination; int code; };
  const Failure failures[] = {
      {A(0, var(1007)), A(1, var(1006)), 108210},   // "12x" is not a number
      {A(0, var(1000)), A(1, var(1006)), 108200},   // integer into integer
      {A(0, var(1000)), A(1, var(1006)), 108220},   // text operation on a number (upper case)
  };
  for (size_t k = 0; k < 3; ++k) {
    const Failure& f = failures[k];
    Machine n;
    n.declare_int(1000, {}, 1);
    n.declare_int(1006);
    n.declare_text(1007, {}, "12x");
    Script t;
    // The first two cases ask for a conversion (param 6), the third for upper case (param 7). The
    // third reuses the variables of the second, so the operation alone changes the code from
    // 108200 to 108220.
    t.add(command_variable_edit, {f.source, f.destination, k < 2 ? A(6, i8(1)) : A(7, i8(1))});
    run(n, t);
    EXPECT_EQ(last_error(), f.code);
  }
}

TEST(Variables, ArrayEditsNeedOneDimension) {
  // The refusals are message boxes, not error reports; the command still stops the script's frame.
  Machine m;
  m.declare_int(1000, {2, 2});
  m.declare_int(1001, {3});
  Script s;
  // A 2 x 2 array has no single size to change, so the resize is refused and its four elements
  // stay. The next edit has one dimension but asks for size 0, which is refused too.
  s.add(command_variable_edit, {A(0, whole(1000)), A(11, i8(5))});
  s.add(command_variable_edit, {A(0, whole(1001)), A(11, i8(0))});
  // As a refusal ends the frame, three frames are run to give both edits and the quit their turn.
  run(m, s, 3);
  EXPECT_EQ(variable_record(1000)->element_count, 4);
  EXPECT_EQ(variable_record(1001)->element_count, 3);
}

TEST(Variables, SystemVariableReads) {
  Machine m;
  EXPECT_DOUBLE_EQ(read_system_real(10, 0), 3.141592653589793);
  EXPECT_EQ(read_system_integer(33, 0), 999);
  EXPECT_EQ(read_system_integer(60, 0), 404);
  EXPECT_EQ(read_system_integer(72, 0), 2);   // the script-object group and SYSTEM
  EXPECT_GT(read_system_integer(5, 0), 0);   // total memory
  // The value depends on the computer running the test, so the check covers its range, a
  // percentage from 0 to 100.
  const int64_t load = read_system_integer(6, 0);
  EXPECT_GE(load, 0);
  EXPECT_LE(load, 100);
  const char* t = "";
  // For variable 73 the element index is the character code: 65 yields the one-byte text "A".
  EXPECT_EQ(read_system_text(73, 65, &t), 1u);
  EXPECT_STREQ(t, "A");
  read_system_text(57, 0, &t);
  EXPECT_STREQ(t, "save\\");
  // While a thread runs: its object's name and its loop counter.
  m.declare_text(1000);
  m.declare_int(1001);
  Script s;
  s.add(command_let, {let_target(1000), A(1, var(71), kind_text)});
  s.add(command_loop, {A(0, i8(2)), T(1, 3)});
  // Adds the loop counter in each of the two passes. The expected sum 3 is 1 + 2; a counter that
  // began at 0 would give 1.
  s.add(command_let, {let_target(1001, assign_add), A(1, var(32))});
  s.add(command_loop_end);
  run(m, s);
  EXPECT_EQ(text_value(1000), "SYSTEM");
  EXPECT_EQ(read_integer(1001, 0), 3);
}
