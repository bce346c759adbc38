// Condition blocks, loops, break/continue levels and labels are laid out as the engine's control-flow
// commands read them: targets in the length words of dummy arguments, label depths in zsl.zbn.
#include "tests/zsc/zsc_test_support.h"

#include <cstring>

#include "script/command_list.h"
#include "tools/zsc/compiler_internal.h"

namespace {

using zsc_test::compile_source;

struct LabelEntry {
  std::string name;
  uint32_t crc, instruction;
  uint16_t script;
  uint8_t if_depth, loop_depth;
};

std::vector<LabelEntry> read_labels(const zsc::CompileOutput& output, std::vector<uint32_t>* buckets = nullptr) {
  std::vector<LabelEntry> labels;
  const zsc::CompiledFile* file = zsc_test::find_file(output, "zsbin\\zsl.zbn");
  if (!file) return labels;
  const std::vector<uint8_t>& d = file->data;
  uint32_t count;
  std::memcpy(&count, d.data() + 8, 4);
  if (buckets) {
    buckets->resize(256);
    std::memcpy(buckets->data(), d.data() + 12, 1024);
  }
  size_t pos = 1036;
  for (uint32_t k = 0; k < count; ++k) {
    LabelEntry e;
    const uint8_t length = d[pos];
    e.name.assign(reinterpret_cast<const char*>(d.data() + pos + 1), length);
    pos += 1 + length;
    std::memcpy(&e.crc, d.data() + pos, 4);
    std::memcpy(&e.instruction, d.data() + pos + 4, 4);
    std::memcpy(&e.script, d.data() + pos + 8, 2);
    e.if_depth = d[pos + 10];
    e.loop_depth = d[pos + 11];
    pos += 12;
    labels.push_back(e);
  }
  return labels;
}

const LabelEntry* label(const std::vector<LabelEntry>& labels, const std::string& name) {
  for (const auto& l : labels)
    if (l.name == name) return &l;
  return nullptr;
}

std::vector<uint8_t> commands(const zsc_test::Script& script) {
  std::vector<uint8_t> out;
  for (const auto& i : script.instructions) out.push_back(i.command);
  return out;
}

TEST(ZscControlFlow, IfElseIfElseTargets) {
  const auto output = compile_source(
      "int i\nint v\n*SYSTEM_START\n"
      "if i == 1 {\n  v = 1\n} else if i == 2 {\n  v = 2\n} else {\n  v = 3\n}\nv = 4\n");
  ASSERT_TRUE(output.diagnostics.empty()) << zsc_test::first_error(output);
  const auto s = zsc_test::read_script(output, 0);
  const std::vector<uint8_t> expected = {command_if,      command_let, command_if_skip, command_if_else, command_let,
                                         command_if_skip, command_if_else, command_let, command_if_end, command_let};
  ASSERT_EQ(commands(s), expected);
  // if: condition, first else branch (3), the block's end (8).
  ASSERT_EQ(s.instructions[0].arguments.size(), 3u);
  EXPECT_EQ(s.instructions[0].arguments[1].parameter, 1);
  EXPECT_EQ(s.instructions[0].arguments[1].length, 3u);
  EXPECT_EQ(s.instructions[0].arguments[2].parameter, 2);
  EXPECT_EQ(s.instructions[0].arguments[2].length, 8u);
  // else if: condition and the next branch (6); plain else: no arguments.
  ASSERT_EQ(s.instructions[3].arguments.size(), 2u);
  EXPECT_EQ(s.instructions[3].arguments[1].length, 6u);
  EXPECT_TRUE(s.instructions[6].arguments.empty());
  EXPECT_EQ(s.instructions[8].line, 10u);   // the closing }
}

TEST(ZscControlFlow, IfWithoutElseFallsToTheEnd) {
  const auto output = compile_source("int i\n*SYSTEM_START\nif i {\n  i = 2\n}\n");
  ASSERT_TRUE(output.diagnostics.empty()) << zsc_test::first_error(output);
  const auto s = zsc_test::read_script(output, 0);
  ASSERT_EQ(commands(s), (std::vector<uint8_t>{command_if, command_let, command_if_end}));
  EXPECT_EQ(s.instructions[0].arguments[1].length, 0u);   // no else: the engine takes the end
  EXPECT_EQ(s.instructions[0].arguments[2].length, 2u);
}

TEST(ZscControlFlow, NestedLoopsBreakLevelsAndLabelDepths) {
  const auto output = compile_source(
      "int i\n*SYSTEM_START\n"
      "loop 2 {\n"              // 0
      "  loop {\n"              // 1 (endless: count -1)
      "    *inner\n"
      "    if i {\n"            // 2
      "      *deep\n"
      "      break 2\n"         // 3
      "    }\n"                 // 4 if_end
      "    continue\n"          // 5
      "  }\n"                   // 6 loop_end
      "}\n"                     // 7 loop_end
      "*after\n");
  ASSERT_TRUE(output.diagnostics.empty()) << zsc_test::first_error(output);
  const auto s = zsc_test::read_script(output, 0);
  ASSERT_EQ(commands(s), (std::vector<uint8_t>{command_loop, command_loop, command_if, command_loop_break,
                                               command_if_end, command_loop_continue, command_loop_end,
                                               command_loop_end}));
  EXPECT_EQ(s.instructions[0].arguments[1].length, 7u);   // outer loop's end
  EXPECT_EQ(s.instructions[1].arguments[1].length, 6u);   // inner loop's end
  EXPECT_EQ(zsc_test::hex(s.instructions[1].arguments[0].expression), "42 01 00 ff");
  EXPECT_EQ(s.instructions[2].arguments[2].length, 4u);
  EXPECT_EQ(zsc_test::hex(s.instructions[3].arguments[0].expression), "42 01 00 02");
  EXPECT_TRUE(s.instructions[5].arguments.empty());       // level 1 is the engine's default
  const auto labels = read_labels(output);
  const LabelEntry* start = label(labels, "SYSTEM_START");
  const LabelEntry* inner = label(labels, "inner");
  const LabelEntry* deep = label(labels, "deep");
  const LabelEntry* after = label(labels, "after");
  ASSERT_TRUE(start && inner && deep && after);
  EXPECT_EQ(inner->instruction, 2u);
  EXPECT_EQ(inner->if_depth, 0);
  EXPECT_EQ(inner->loop_depth, 2);
  EXPECT_EQ(deep->instruction, 3u);
  EXPECT_EQ(deep->if_depth, 1);
  EXPECT_EQ(deep->loop_depth, 2);
  EXPECT_EQ(after->instruction, 8u);
  EXPECT_EQ(after->if_depth, 0);
  EXPECT_EQ(after->loop_depth, 0);
}

TEST(ZscControlFlow, WhileTestsBeforeEveryPass) {
  const auto output = compile_source("int i\n*SYSTEM_START\nwhile i < 3 {\n  i += 1\n}\n");
  ASSERT_TRUE(output.diagnostics.empty()) << zsc_test::first_error(output);
  const auto s = zsc_test::read_script(output, 0);
  ASSERT_EQ(commands(s), (std::vector<uint8_t>{command_loop, command_if, command_loop_break, command_if_end,
                                               command_let, command_loop_end}));
  EXPECT_EQ(s.instructions[0].arguments[1].length, 5u);
  EXPECT_EQ(s.instructions[1].arguments[2].length, 3u);
  // The condition is negated: (i < 3) == 0.
  EXPECT_EQ(zsc_test::hex(s.instructions[1].arguments[0].expression),
            "48 03 00 69 e8 03 42 01 00 03 3c 00 00 42 01 00 00 3d 00 00");
}

TEST(ZscControlFlow, LeaveAgainJumpWaitAndStoryText) {
  const auto output = compile_source(
      "int i\n*SYSTEM_START\nif i {\n  if i {\n    leave 2\n    again\n  }\n}\n"
      "wait 3\nwait 250 ms\njump SYSTEM_START\n"
      "「はい」\n> and {i}@\n@\n");
  ASSERT_TRUE(output.diagnostics.empty()) << zsc_test::first_error(output);
  const auto s = zsc_test::read_script(output, 0);
  ASSERT_EQ(commands(s), (std::vector<uint8_t>{command_if, command_if, command_if_leave, command_if_again,
                                               command_if_end, command_if_end, command_wait, command_wait,
                                               command_jump, command_message_append_text, command_message_set,
                                               command_message_append_text, command_message_append_value,
                                               command_message_end, command_message_end}));
  EXPECT_EQ(zsc_test::hex(s.instructions[2].arguments[0].expression), "42 01 00 02");
  EXPECT_EQ(s.instructions[6].arguments[0].parameter, 0);
  EXPECT_EQ(s.instructions[7].arguments[0].parameter, 1);
  // Story text is stored literally (Shift-JIS), not as byte code.
  EXPECT_EQ(zsc_test::hex(s.instructions[9].arguments[0].expression), "81 75 82 cd 82 a2 81 76");
  EXPECT_EQ(s.instructions[10].arguments[0].parameter, 11);   // a line feed between the two lines
  EXPECT_EQ(std::string(s.instructions[11].arguments[0].expression.begin(), s.instructions[11].arguments[0].expression.end()), "and ");
  EXPECT_EQ(s.instructions[12].arguments[0].kind, 1);
  // Messages are numbered through the project.
  EXPECT_EQ(s.instructions[13].arguments[0].length, 1u);
  EXPECT_EQ(s.instructions[14].arguments[0].length, 2u);
}

// An escaped character in story text is taken whole, also a two-byte one whose second byte is a
// backslash or a brace: the text after it is not eaten or cut.
TEST(ZscControlFlow, StoryTextEscapes) {
  struct Case { const char* line; const char* bytes; };
  const Case cases[] = {
      {"> a\\{b", "61 7b 62"},                     // \{ is a brace, not a value
      {"> \\表x", "95 5c 78"},                       // 表 = 95 5C: its second byte escapes nothing
      {"> \\ソ{1}", "83 5c"},                        // ソ = 83 5C, then the value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto output = compile_source(std::string("*SYSTEM_START\n") + c.line + "\n");
    ASSERT_TRUE(output.diagnostics.empty()) << zsc_test::first_error(output);
    const auto s = zsc_test::read_script(output, 0);
    ASSERT_FALSE(s.instructions.empty());
    ASSERT_EQ(s.instructions[0].command, command_message_append_text);
    EXPECT_EQ(zsc_test::hex(s.instructions[0].arguments[0].expression), c.bytes);
  }
}

// Labels are ordered by the top byte of their CRC-32, and bucket k starts at the first label whose top
// byte is k (or the next one present), including a label whose top byte is 0.
TEST(ZscControlFlow, LabelBuckets) {
  std::string zero_name;
  for (int k = 0; zero_name.empty(); ++k) {
    const std::string name = "L" + std::to_string(k);
    if ((zsc::crc_of(name) >> 24) == 0) zero_name = name;
  }
  const auto output = compile_source("*SYSTEM_START\n*zeta\n*" + zero_name + "\n*alpha\nquit()\n");
  ASSERT_TRUE(output.diagnostics.empty()) << zsc_test::first_error(output);
  std::vector<uint32_t> buckets;
  const auto labels = read_labels(output, &buckets);
  ASSERT_EQ(labels.size(), 4u);
  EXPECT_EQ(labels[0].name, zero_name);
  for (size_t k = 1; k < labels.size(); ++k) EXPECT_LE(labels[k - 1].crc >> 24, labels[k].crc >> 24);
  for (int b = 0; b < 256; ++b) {
    uint32_t first = 0;
    while (first < labels.size() && static_cast<int>(labels[first].crc >> 24) < b) ++first;
    EXPECT_EQ(buckets[static_cast<size_t>(b)], first) << "bucket " << b;
  }
  for (const auto& l : labels) EXPECT_EQ(l.crc, zsc::crc_of(l.name));
}

}  // namespace
