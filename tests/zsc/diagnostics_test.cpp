// Bad sources give one clear message with the place; nothing is produced.
#include "tests/zsc/zsc_test_support.h"

namespace {

struct Case {
  const char* source;     // compiled after "int i\ntext t\nint a[2]\n*SYSTEM_START\n" (line 5 is the first)
  const char* expected;   // "line:column: " and the start of the message
};

const Case kCases[] = {
    // Syntax.
    {"i = (1 + 2", "5:5: this ( is not closed"},
    {"i = 1 +", "5:8: expected a value"},
    {"if i {\n  i = 1\n", "5:6: this block is not closed"},
    {"}", "5:1: } without a matching {"},
    {"t = \"open", "5:5: a text constant must end with \" on the same line"},
    {"i = 12abc", "5:5: malformed number"},
    {"i = 99999999999999999999", "5:5: integer out of range"},
    {"i = 1 2", "5:7: unexpected text after the statement"},
    // Names.
    {"frobnicate(1)", "5:1: unknown command or statement 'frobnicate'"},
    {"i = nothing", "5:5: undefined variable 'nothing'"},
    {"set_layer(path = \"a\", colour = 1)", "5:23: set_layer has no parameter 'colour'"},
    {"set_layer(path = \"a\", path = \"b\")", "5:23: parameter 'path' given twice"},
    {"jump nowhere", "5:6: undefined label 'nowhere'"},
    {"call nowhere(1)", "5:6: undefined label 'nowhere'"},
    {"*SYSTEM_START", "5:1: label 'SYSTEM_START' is already defined in main.zs:4"},
    {"int i", "5:5: 'i' is already declared at line 1"},
    {"int wait", "5:5: 'wait' is a keyword"},
    {"int quit", "5:5: 'quit' is the name of a command"},
    {"int pi", "5:5: 'pi' is the name of a system variable"},
    // Types.
    {"i = \"x\"", "5:5: cannot store a text into int 'i'"},
    {"i = t * 2", "5:7: this operator needs numbers, not texts"},
    {"i = t == 1", "5:7: cannot compare a text with a number"},
    {"i = 1.5 != t", "5:9: cannot compare a text with a number"},
    {"i = 1.5 % 2", "5:9: %, &, | and ^ need integers"},
    {"i = i % 2 + 0.5", "5:5: this expression contains a real"},
    {"i = a", "5:5: 'a' is an array: give its index in [ ]"},
    {"i = a[1][2]", "5:5: 'a' has 1 dimension(s), 2 index(es) given"},
    {"i = i[0]", "5:5: 'i' is not an array"},
    {"i = a[1.5]", "5:7: an array index must be an integer"},
    {"set_layer(path = \"a\", opacity = \"x\")", "5:23: parameter 'opacity' needs a number, not a text"},
    {"get_layer(path = \"a\", result = 5)", "5:32: parameter 'result' needs a variable"},
    {"pi = 3", "5:1: system variable 'pi' is read-only"},
    {"get_layer(path = \"a\", width, result = mouse_x)", "5:39: system variable 'mouse_x' is read-only"},
    {"if t { }", "5:4: a condition must be a number"},
    {"t -= \"x\"", "5:3: a text can only be set (=) or appended to (+=)"},
    {"message_end()", "5:1: message_end is laid out by the compiler"},
    {"unknown_24()", "5:1: unknown_24 is not a command the engine carries out"},
    // Limits of the engine's evaluator and of the parser.
    {"i = ((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((1",
     "5:205: expression nested too deeply"},
    // Constants outside a checked parameter's range.
    {"set_layer(path = \"a\", opacity = 257)", "5:23: value 257 of parameter 'opacity' of set_layer must be 0..256"},
    {"set_layer(path = \"a\", blend = -1)", "5:23: value -1 of parameter 'blend' of set_layer must be 0..18"},
    {"set_text_style(colour_top = 0x1000000)", "5:16: value 16777216 of parameter 'colour_top' of set_text_style must be a colour"},
    {"set_frame_rate(fps = 0)", "5:16: value 0 of parameter 'fps' of set_frame_rate must be at least 1"},
    {"set_cursor(x = 640)", "5:12: value 640 of parameter 'x' of set_cursor must be 0..639"},
    // Blocks and levels.
    {"break", "5:1: break outside a loop"},
    {"loop 2 { break 2 }", "5:16: break 2: only 1 loop(s) open here"},
    {"leave", "5:1: leave outside a condition block"},
    {"else { }", "5:1: else without if"},
};

TEST(ZscDiagnostics, PlaceAndMessage) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    const auto output = zsc_test::compile_source(std::string("int i\ntext t\nint a[2]\n*SYSTEM_START\n") + c.source + "\n");
    EXPECT_TRUE(output.files.empty());
    ASSERT_FALSE(output.diagnostics.empty());
    EXPECT_EQ(output.diagnostics.front().file, "main.zs");
    const std::string first = zsc_test::first_error(output);
    EXPECT_EQ(first.substr(0, std::string(c.expected).size()), c.expected);
  }
}

// A bad value in story text is one error: the rest of the line, with its }, is not read again as
// statements (inside a block the } would otherwise close the block early, or be reported as stray).
TEST(ZscDiagnostics, ABadStoryValueGivesOneError) {
  const char* const sources[] = {
      "> a {1 +} b@",
      "> a {1 2} b@",
      "if 1 {\n> a {1 +} b\n}",
      "> {\"s\" + 1.5}@",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    const auto output = zsc_test::compile_source(std::string("*SYSTEM_START\n") + source + "\n");
    EXPECT_TRUE(output.files.empty());
    EXPECT_EQ(output.diagnostics.size(), 1u) << zsc_test::first_error(output);
  }
}

// Values that the commands themselves accept and give a meaning (or explicitly ignore) must not be
// refused by a range check: a timer switch of 2 changes nothing, it is not an error.
TEST(ZscDiagnostics, ValuesTheCommandsAcceptCompile) {
  const char* const sources[] = {
      "set_engine_switches(timer_1 = 2, timer_2 = 2, timer_3 = 7, timer_4 = -1)",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    const auto output = zsc_test::compile_source(std::string("*SYSTEM_START\n") + source + "\n");
    EXPECT_TRUE(output.diagnostics.empty()) << zsc_test::first_error(output);
  }
}

TEST(ZscDiagnostics, ProjectLevelErrors) {
  EXPECT_EQ(zsc_test::first_error(zsc_test::compile_source("int i\n")).find("no label *SYSTEM_START") != std::string::npos, true);
  const auto bad_screen = zsc_test::compile_source("*SYSTEM_START\n", "screen = 100x100\n");
  ASSERT_FALSE(bad_screen.diagnostics.empty());
  EXPECT_NE(bad_screen.diagnostics.front().message.find("screen size"), std::string::npos);
  const auto bad_setting = zsc_test::compile_source("*SYSTEM_START\n", "colour = 3\n");
  ASSERT_FALSE(bad_setting.diagnostics.empty());
  EXPECT_EQ(bad_setting.diagnostics.front().line, 1);
  std::string long_title(129, 'x');
  const auto bad_title = zsc_test::compile_source("*SYSTEM_START\n", "# a comment\ntitle = " + long_title + "\n");
  ASSERT_FALSE(bad_title.diagnostics.empty());
  EXPECT_EQ(bad_title.diagnostics.front().line, 2);   // the line of the setting, not just the file
  EXPECT_NE(bad_title.diagnostics.front().message.find("128 bytes"), std::string::npos);
  EXPECT_TRUE(zsc_test::compile_source("*SYSTEM_START\n", "title = " + long_title.substr(1) + "\n").diagnostics.empty());
}

// A label defined in another file, a global declared in a later file, errors reported per file.
TEST(ZscDiagnostics, AcrossFiles) {
  const auto ok = zsc_test::compile_sources({{"a.zs", "*SYSTEM_START\nscore = 1\njump other\n"},
                                             {"b.zs", "global int score = 5\n*other\nscore += 1\n"}});
  EXPECT_TRUE(ok.diagnostics.empty()) << zsc_test::first_error(ok);
  const auto bad = zsc_test::compile_sources({{"a.zs", "*SYSTEM_START\nlocal_of_b = 1\n"}, {"b.zs", "int local_of_b\n"}});
  ASSERT_FALSE(bad.diagnostics.empty());
  EXPECT_EQ(bad.diagnostics.front().file, "a.zs");
  EXPECT_EQ(bad.diagnostics.front().line, 2);
}

// A source that is not valid in its declared encoding.
TEST(ZscDiagnostics, Encoding) {
  zsc_test::start_platform();
  std::vector<zsc::Diagnostic> diagnostics;
  std::string sjis;
  EXPECT_FALSE(zsc::convert_source("x.zs", "ok\nab\xff\xfe\n", sjis, diagnostics));
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].line, 2);
  EXPECT_EQ(diagnostics[0].column, 3);
}

}  // namespace
