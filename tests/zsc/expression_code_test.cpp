// Expressions compile to the evaluator's byte code: one row per operator and operand kind, source ->
// bytes and expression kind, read back from the value argument of the compiled assignment.
#include "tests/zsc/zsc_test_support.h"

#include "script/command_list.h"

namespace {

using zsc_test::compile_source;
using zsc_test::hex;

// The declarations every row compiles against: i 1000, j 1001, r 1002, t 1003, a 1004 (3 x 4), v 1005
// (int target), w 1006 (real target), s 1007 (text target).
const char* const kDeclarations =
    "int i = 3\nint j\nreal r = 1.5\ntext t = \"ab\"\nint a[3][4]\nint v\nreal w\ntext s\n*SYSTEM_START\n";

#define HI "48 03 00 69 e8 03 "   // var i
#define HJ "48 03 00 69 e9 03 "   // var j
#define HR "48 03 00 72 ea 03 "   // var r
#define HT "48 03 00 74 eb 03 "   // var t
#define OP(x) x " 00 00"

struct Row {
  const char* target;
  const char* expression;
  const char* bytes;
  int kind;
};

const Row kRows[] = {
    // Constants take the smallest push that holds them.
    {"v", "5", "42 01 00 05", 1},
    {"v", "-5", "42 01 00 fb", 1},
    {"v", "-128", "42 01 00 80", 1},
    {"v", "300", "57 02 00 2c 01", 1},
    {"v", "70000", "49 04 00 70 11 01 00", 1},
    {"v", "5000000000", "4c 08 00 00 f2 05 2a 01 00 00 00", 1},
    {"v", "-9223372036854775808", "4c 08 00 00 00 00 00 00 00 00 80", 1},
    {"v", "0x7f", "42 01 00 7f", 1},
    {"v", "#FF8000", "49 04 00 00 80 ff 00", 1},
    {"w", "1.5", "46 08 00 00 00 00 00 00 00 f8 3f", 2},
    {"w", "-2.5", "46 08 00 00 00 00 00 00 00 04 c0", 2},
    // Every binary operator, left operand first.
    {"v", "i + j", HI HJ OP("2b"), 1},
    {"v", "i - j", HI HJ OP("2d"), 1},
    {"v", "i * j", HI HJ OP("2a"), 1},
    {"v", "i / j", HI HJ OP("2f"), 1},
    {"v", "i % j", HI HJ OP("25"), 1},
    {"v", "i == j", HI HJ OP("3d"), 1},
    {"v", "i != j", HI HJ OP("21"), 1},
    {"v", "i > j", HI HJ OP("3e"), 1},
    {"v", "i < j", HI HJ OP("3c"), 1},
    {"v", "i >= j", HI HJ OP("5a"), 1},
    {"v", "i <= j", HI HJ OP("53"), 1},
    {"v", "i & j", HI HJ OP("41"), 1},
    {"v", "i | j", HI HJ OP("4f"), 1},
    {"v", "i ^ j", HI HJ OP("5e"), 1},
    {"v", "i && j", HI HJ OP("26"), 1},
    {"v", "i || j", HI HJ OP("7c"), 1},
    // Unary operators.
    {"v", "-i", HI OP("52"), 1},
    {"v", "!i", HI "42 01 00 00 " OP("3d"), 1},
    {"v", "~i", HI "42 01 00 ff " OP("5e"), 1},
    // Precedence and parentheses.
    {"v", "i + j * 2", HI HJ "42 01 00 02 " OP("2a") " " OP("2b"), 1},
    {"v", "(i + j) * 2", HI HJ OP("2b") " 42 01 00 02 " OP("2a"), 1},
    {"v", "i < j == j > i", HI HJ OP("3c") " " HJ HI OP("3e") " " OP("3d"), 1},
    {"v", "i || j && i", HI HJ HI OP("26") " " OP("7c"), 1},
    {"v", "i | j & i", HI HJ HI OP("41") " " OP("4f"), 1},
    // A real anywhere: real mode.
    {"w", "r * 2", HR "42 01 00 02 " OP("2a"), 2},
    {"v", "r > 1", HR "42 01 00 01 " OP("3e"), 2},
    {"v", "i / j * 1.5", HI HJ OP("2f") " 46 08 00 00 00 00 00 00 00 f8 3f " OP("2a"), 2},
    // Texts: kind 3, or 4 when a real is turned into text; numbers joined to texts get "s".
    {"s", "t + \"c\"", HT "4d 03 00 22 63 22 " OP("2b"), 3},
    {"s", "t + i", HT HI OP("73") " " OP("2b"), 3},
    {"s", "i + t", HI OP("73") " " HT OP("2b"), 3},
    {"s", "t + r", HT HR OP("73") " " OP("2b"), 4},
    {"s", "text(i)", HI OP("73"), 3},
    {"s", "i", HI OP("73"), 3},
    {"v", "int(t)", HT OP("69"), 1},
    {"v", "t == \"ab\"", HT "4d 04 00 22 61 62 22 " OP("3d"), 1},
    {"v", "t != \"ab\"", HT "4d 04 00 22 61 62 22 " OP("21"), 1},
    // Text constants: a delimiter absent from the text, backslashes doubled, Shift-JIS pairs kept whole.
    {"s", "\"x\\\"y\"", "4d 05 00 27 78 22 79 27", 3},
    {"s", "\"a\\\\b\"", "4d 06 00 22 61 5c 5c 62 22", 3},
    {"s", "\"\\n\"", "4d 03 00 22 0a 22", 3},
    {"s", "\"日本\"", "4d 06 00 22 93 fa 96 7b 22", 3},
    {"s", "\"ソ\"", "4d 04 00 22 83 5c 22", 3},
    // Array elements, system variables, input states.
    {"v", "a[2][1]", "56 03 00 69 ec 03 42 01 00 02 42 01 00 01 " OP("29"), 1},
    {"v", "a[i + 1][0]", "56 03 00 69 ec 03 " HI "42 01 00 01 " OP("2b") " 42 01 00 00 " OP("29"), 1},
    {"v", "loop_count", "48 03 00 69 20 00", 1},
    {"v", "call_int[1]", "56 03 00 69 22 00 42 01 00 01 " OP("29"), 1},
    {"w", "pi", "48 03 00 72 0a 00", 2},
    {"v", "key_down(13)", "48 03 00 69 73 01", 1},
    {"v", "key_counter(1)", "48 03 00 69 5e 00", 1},
};

TEST(ZscExpressionCode, EveryOperatorAndKind) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.target) + " = " + row.expression);
    const auto output = compile_source(std::string(kDeclarations) + row.target + " = " + row.expression + "\n");
    ASSERT_TRUE(output.diagnostics.empty()) << zsc_test::first_error(output);
    const auto script = zsc_test::read_script(output, 0);
    ASSERT_EQ(script.instructions.size(), 1u);
    const auto& let = script.instructions[0];
    ASSERT_EQ(let.command, command_let);
    ASSERT_EQ(let.arguments.size(), 2u);
    EXPECT_EQ(hex(let.arguments[1].expression), row.bytes);
    EXPECT_EQ(let.arguments[1].kind, row.kind);
    EXPECT_EQ(let.arguments[1].parameter, 1);
  }
}

TEST(ZscExpressionCode, AssignmentTargetsAndOperators) {
  struct Case { const char* statement; const char* target; uint8_t op; };
  const Case cases[] = {
      {"v = 1", "48 03 00 69 ed 03", 0},    {"v += 1", "48 03 00 69 ed 03", 1}, {"v -= 1", "48 03 00 69 ed 03", 2},
      {"v *= 1", "48 03 00 69 ed 03", 3},   {"v /= 1", "48 03 00 69 ed 03", 4}, {"v %= 1", "48 03 00 69 ed 03", 5},
      {"v &= 1", "48 03 00 69 ed 03", 6},   {"v |= 1", "48 03 00 69 ed 03", 7}, {"v ^= 1", "48 03 00 69 ed 03", 8},
      {"s += \"x\"", "48 03 00 74 ef 03", 1}, {"a[0][3] = 1", "56 03 00 69 ec 03 42 01 00 00 42 01 00 03 29 00 00", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const auto output = compile_source(std::string(kDeclarations) + c.statement + "\n");
    ASSERT_TRUE(output.diagnostics.empty()) << zsc_test::first_error(output);
    const auto script = zsc_test::read_script(output, 0);
    ASSERT_EQ(script.instructions.size(), 1u);
    EXPECT_EQ(hex(script.instructions[0].arguments[0].expression), c.target);
    EXPECT_EQ(script.instructions[0].arguments[0].op, c.op);
  }
}

// Command arguments: parameter indices from the command list, operators, switches, whole arrays,
// numbers turned into text for text parameters.
TEST(ZscExpressionCode, CommandArguments) {
  const auto output = compile_source(std::string(kDeclarations) +
                                     "set_layer(path = \"bg\", opacity -= 16, blend = 3, picture = i)\n"
                                     "get_layer(path = \"bg\", width, result = v)\n"
                                     "save_data(slot = 2, variable = a)\n");
  ASSERT_TRUE(output.diagnostics.empty()) << zsc_test::first_error(output);
  const auto script = zsc_test::read_script(output, 0);
  ASSERT_EQ(script.instructions.size(), 3u);
  const auto& set = script.instructions[0];
  EXPECT_EQ(set.command, command_set_layer);
  ASSERT_EQ(set.arguments.size(), 4u);
  EXPECT_EQ(set.arguments[0].parameter, 0);
  EXPECT_EQ(set.arguments[0].kind, 3);
  EXPECT_EQ(set.arguments[1].parameter, 2);
  EXPECT_EQ(set.arguments[1].op, 2);
  EXPECT_EQ(set.arguments[2].parameter, 36);
  EXPECT_EQ(set.arguments[3].parameter, 29);
  EXPECT_EQ(hex(set.arguments[3].expression), HI "73 00 00");
  const auto& get = script.instructions[1];
  ASSERT_EQ(get.arguments.size(), 3u);
  EXPECT_EQ(get.arguments[1].parameter, 12);
  EXPECT_EQ(hex(get.arguments[1].expression), "42 01 00 01");
  EXPECT_EQ(get.arguments[2].parameter, 20);
  EXPECT_EQ(hex(get.arguments[2].expression), "48 03 00 69 ed 03");
  const auto& save = script.instructions[2];
  ASSERT_EQ(save.arguments.size(), 2u);
  EXPECT_EQ(save.arguments[1].parameter, 2);
  EXPECT_EQ(hex(save.arguments[1].expression), "76 03 00 69 ec 03");
}

// Calls and returns place values by type: integers at i, reals at 10 + i, texts at 20 + i (return:
// i - 1, 9 + i, 19 + i); the label is constant text at parameter 0.
TEST(ZscExpressionCode, CallAndReturnValues) {
  const auto output = compile_source(std::string(kDeclarations) + "call sub(i, r, t)\n*sub\nreturn 7, 2.5, \"x\"\n");
  ASSERT_TRUE(output.diagnostics.empty()) << zsc_test::first_error(output);
  const auto script = zsc_test::read_script(output, 0);
  ASSERT_EQ(script.instructions.size(), 2u);
  const auto& call = script.instructions[0];
  EXPECT_EQ(call.command, command_call);
  ASSERT_EQ(call.arguments.size(), 4u);
  EXPECT_EQ(hex(call.arguments[0].expression), "4d 05 00 22 73 75 62 22");
  EXPECT_EQ(call.arguments[1].parameter, 1);
  EXPECT_EQ(call.arguments[2].parameter, 12);
  EXPECT_EQ(call.arguments[2].kind, 2);
  EXPECT_EQ(call.arguments[3].parameter, 23);
  const auto& ret = script.instructions[1];
  EXPECT_EQ(ret.command, command_return);
  ASSERT_EQ(ret.arguments.size(), 3u);
  EXPECT_EQ(ret.arguments[0].parameter, 0);
  EXPECT_EQ(ret.arguments[1].parameter, 11);
  EXPECT_EQ(ret.arguments[2].parameter, 22);
}

}  // namespace
