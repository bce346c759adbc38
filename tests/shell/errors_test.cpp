// Error reporting and the engine log: texts and their fallbacks, located reports, typed formatting of
// untrusted texts, the dialog once per run with its Edit button, the stop flag, the editor command
// lines, and the log's header and categories.
#include <gtest/gtest.h>

#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/platform.h"
#include "script/errors.h"
#include "shell/engine_state.h"
#include "tests/shell/shell_test_support.h"

namespace {

// Gives each error test its own folder and dialog log, and puts the global error state, the hook
// and the text table into a known condition. The dialogs are checked by reading the log that the
// headless platform writes.
struct ErrorsTest : ::testing::Test {
  shell_test::TempFolder folder;
  std::string dialog_log;
  // Called by the tests themselves and not from SetUp, because the prepared dialog answers differ
  // and one test starts several times. The error state is reset after the platform start, so the
  // next report counts as the first and shows its dialog.
  void start(const std::string& answers = "") {
    dialog_log = folder.file("dialogs.txt");
    shell_test::start_headless(answers, dialog_log);
    reset_error_state();
    set_error_text_table(0, nullptr, nullptr);
    error_location_hook = nullptr;
    engine.quit_requested = 0;
    engine.config.debug_mode = 0;
  }
  // The tests pass in tables that are local arrays, already gone when this runs. Emptying the
  // table and the hook keeps the next test from using them.
  void TearDown() override {
    error_location_hook = nullptr;
    set_error_text_table(0, nullptr, nullptr);
    engine.quit_requested = 0;
  }
  std::string log() const { return shell_test::read_text(dialog_log); }
  int boxes() const {
    const std::string text = log();
    int n = 0;
    // Steps 12 bytes, the length of "error_dialog", past each hit so that the same entry is not
    // counted twice.
    for (size_t at = 0; (at = text.find("error_dialog", at)) != std::string::npos; at += 12) ++n;
    return n;
  }
};

TEST_F(ErrorsTest, TextsComeFromTheBuiltInTableThenTheFileThenTheFallback) {
  start();
  // 104060 also exists in the built-in table, while 108000 does not and so takes its text from the
  // file. 123456, used below, is in neither and gets the general internal error text.
  const int32_t codes[] = {104060, 108000};
  const char* const texts[] = {"overridden", "file text %d"};
  set_error_text_table(2, codes, texts);
  EXPECT_STREQ(shell_test::utf8(error_text(104060)).c_str(), "[%s]ファイルが\n存在しません。");  // built-in wins
  EXPECT_STREQ(error_text(108000), "file text %d");
  EXPECT_EQ(shell_test::utf8(error_text(123456)),
            "[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。");
  EXPECT_EQ(shell_test::utf8(error_text(100000)).rfind("■ライセンスについて", 0), 0u);
}

TEST_F(ErrorsTest, DialogIsShownOnceAndStopSetsQuit) {
  start();
  // The second argument decides whether the run stops: 0 is a warning, 1 sets the quit flag. The
  // result is -1 in both cases, so callers can return it directly.
  EXPECT_EQ(report_error_plain(104060, 0, "a.png"), -1);
  EXPECT_EQ(engine.quit_requested, 0);  // a warning
  EXPECT_EQ(shell_test::utf8(error_state.error_message), "[a.png]ファイルが\n存在しません。");
  EXPECT_EQ(report_error_plain(104010, 1, "b.png"), -1);
  EXPECT_EQ(engine.quit_requested, 1);
  EXPECT_EQ(report_error_plain(104010, 0, "c.png"), -1);
  EXPECT_EQ(engine.quit_requested, 1);  // once set, a later warning does not clear it
  // Three reports but one dialog, the first. The later ones still update the error state and the
  // quit flag, yet the log must not contain their texts.
  EXPECT_EQ(boxes(), 1);
  EXPECT_NE(log().find("ZEPRA Debug Info."), std::string::npos);
  EXPECT_NE(log().find("a.png"), std::string::npos);
  EXPECT_EQ(log().find("b.png"), std::string::npos);
}

// Stands in for the script machine's hook, which tells a report where the script is. The file name
// is a literal, so the pointer handed out stays valid after the call.
bool fake_location(const char** file, int* line) {
  *file = "story\\opening.zs";
  *line = 42;
  return true;
}

TEST_F(ErrorsTest, LocatedReportCarriesTheHeaderAndPlainDoesNot) {
  start();
  const int32_t codes[] = {101000};
  const char* const texts[] = {"bad value %d in %s"};
  set_error_text_table(1, codes, texts);
  error_location_hook = fake_location;
  // With a location available, the message is put together from the file, the line and the
  // formatted text, and file and line are also kept separately.
  report_error(101000, 1, 7, "set_layer");
  EXPECT_EQ(shell_test::utf8(error_state.error_message),
            "[対象ファイル]\nstory\\opening.zs\n\n[場所]\n42 行目\n\n[内容]\n\nbad value 7 in set_layer");
  EXPECT_STREQ(error_state.error_file, "story\\opening.zs");
  EXPECT_EQ(error_state.error_line, 42);

  // The hook is still set, so this shows that the plain report does not ask it. It also clears the
  // location left by the report before and puts the line back to 1.
  report_error_plain(101000, 0, 8, "x");
  EXPECT_FALSE(error_state.has_error_file);
  EXPECT_EQ(error_state.error_line, 1);
  EXPECT_STREQ(error_state.error_message, "bad value 8 in x");
}

TEST_F(ErrorsTest, UntrustedTextsNeverReadMissingOrMistypedArguments) {
  struct Case {
    const char* format;
    std::vector<ErrorArg> args;
    const char* expected;
  };
  // An argument carries its own type, and that type decides how it is printed if the conversion
  // does not fit. Conversions without an argument stay as written. In "%n%p%q" the %n consumes
  // nothing, so %p receives the 1. The integer 2 under %5.1f becomes "2.0" padded to five places.
  const Case cases[] = {
      {"%s and %s and %d", {make_error_arg("one")}, "one and %s and %d"},   // too many conversions
      {"%d", {make_error_arg("text")}, "text"},                            // a text for a number
      {"%s", {make_error_arg(12)}, "12"},                                  // a number for a text
      {"%5.1f|%x|%c|%%", {make_error_arg(2), make_error_arg(255), make_error_arg(65)}, "  2.0|ff|A|%"},
      {"%n%p%q", {make_error_arg(1)}, "%n1%q"},                            // %n is never a conversion
      {"100%", {make_error_arg(1)}, "100%"},
      {"%I64d %lld", {make_error_arg(int64_t{-5}), make_error_arg(uint64_t{7})}, "-5 7"},
      {"no args 100%d", {}, "no args 100%d"},                              // no arguments: as it is
      {"\x83\x25%s", {make_error_arg("z")}, "\x83\x25z"},                  // a trail byte that looks like %
      // A width or precision longer than four digits would pad with gigabytes: shown as it stands.
      {"%2000000000s|%.99999d", {make_error_arg("x"), make_error_arg(1)}, "%2000000000s|%.99999d"},
  };
  for (const Case& c : cases) {
    char out[256];
    format_error_text(out, sizeof out, c.format, c.args);
    EXPECT_STREQ(out, c.expected) << c.format;
  }
  // A 3000-byte argument must come through whole under %s, while %.2s cuts it to two bytes, so no
  // smaller buffer in between may shorten it.
  const std::string long_text(3000, 'x');
  char big[4096];
  format_error_text(big, sizeof big, "[%.2s][%s]", std::vector<ErrorArg>{make_error_arg(long_text.c_str()), make_error_arg(long_text.c_str())});
  EXPECT_EQ(std::string(big), "[xx][" + long_text + "]");
  // Eight bytes leave room for seven characters and the terminator: the text is cut and still ends
  // properly.
  char tiny[8];
  format_error_text(tiny, sizeof tiny, "%s", std::vector<ErrorArg>{make_error_arg("a long text indeed")});
  EXPECT_STREQ(tiny, "a long ");
}

TEST_F(ErrorsTest, EditButtonFollowsDebugModeAndLocation) {
  struct Case {
    int debug_mode;
    bool located;
    const char* buttons;
  };
  // Without debug mode the dialog has no Edit button. In debug mode it appears, but it can be used
  // only if the report knows a source location.
  const Case cases[] = {
      {0, true, "\texit\t"},
      {1, false, "\tedit(disabled)|exit\t"},
      {1, true, "\tedit|exit\t"},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh start, because the dialog is shown once until the error state is
    // reset.
    start();
    engine.config.debug_mode = static_cast<uint8_t>(c.debug_mode);
    error_location_hook = c.located ? fake_location : nullptr;
    report_error(100010, 0);
    EXPECT_NE(log().find(c.buttons), std::string::npos) << c.debug_mode << " " << c.located << ": " << log();
    // The log path is the same for each case. Left in place, old entries could satisfy the search
    // of the next case.
    std::filesystem::remove(dialog_log);
  }
}

TEST_F(ErrorsTest, LicenceReportUsesItsCaption) {
  start();
  // Code 100000 is the licence notice; it uses the error dialog but must have its own caption.
  report_error_plain(100000, 0);
  EXPECT_NE(log().find("License Information"), std::string::npos);
  EXPECT_NE(log().find("■ライセンスについて"), std::string::npos);
}

TEST(EditorArguments, TableEntriesBecomeArgumentVectors) {
  struct Case {
    const char* program;
    std::vector<std::string> expected;  // after argv[0]
  };
  const char* file = "/games/my game/a \"b\"; rm -rf x.zs";  // spaces, quotes and a shell command stay one piece
  const std::string f = file;
  // The program is recognised by its file name without folder, case or a required ".exe", as
  // "/opt/SAKURA" shows. Editors differ in where the line goes: as an argument of its own before
  // or after the file, or joined to the file name. A program that is not in the table, such as
  // gedit, gets the file alone.
  const Case cases[] = {
      {"/usr/bin/sakura.exe", {f, "-Y=12"}},
      {"/opt/SAKURA", {f, "-Y=12"}},
      {"EmEditor.exe", {f, "/l", "12"}},
      {"apsaly.exe", {"/j12", f}},
      {"MIW.exe", {f + "+12"}},
      {"JmEdit2.exe", {f + "/12"}},
      {"QXW32.exe", {"-J12", f}},
      {"TeraPad.exe", {"/jl=12", f}},
      {"whinny.exe", {f + "/12"}},
      {"/usr/bin/gedit", {f}},
  };
  for (const Case& c : cases) {
    char storage[1024];
    const char* argv[16];
    // The result counts argv[0], hence the + 1 in the check. The composed arguments live in
    // storage, which must outlast any use of argv, and argv is closed by a null pointer as
    // starting a process requires.
    const int n = build_editor_arguments(c.program, file, 12, storage, sizeof storage, argv, 16);
    ASSERT_EQ(n, static_cast<int>(c.expected.size()) + 1) << c.program;
    EXPECT_STREQ(argv[0], c.program);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(argv[i + 1], c.expected[i]) << c.program;
    EXPECT_EQ(argv[n], nullptr);
  }
  // Eight bytes cannot hold the arguments. The function must fail with -1 and not pass on a
  // shortened path, which could name another file.
  char small[8];
  const char* argv[16];
  EXPECT_EQ(build_editor_arguments("sakura.exe", file, 12, small, sizeof small, argv, 16), -1);
}

TEST(EngineLog, HeaderOnceAndOnlyItsCategories) {
  shell_test::start_headless();
  shell_test::TempFolder folder;
  char previous[4096];
  ASSERT_EQ(platform.files.current_folder(previous, sizeof previous), 0);
  // The log is written as info.txt in the current folder, so the test works in a temporary one and
  // goes back before it reads the file by its full path.
  ASSERT_EQ(platform.files.set_current_folder(folder.path.c_str()), 0);
  // The header is written once per run, and an earlier test may already have caused it. Without
  // this reset the result would depend on the order of the tests.
  reset_log_header();
  // Null and "" both mean no category and are written. ERR and ACT are written without their name
  // in the line; DBG is dropped, and so is "err", because the match respects case.
  log_line(nullptr, "plain %d", 1);
  log_line("", "empty");
  log_line("ERR", "an error %s", "here");
  log_line("ACT", "an action");
  log_line("DBG", "dropped");
  log_line("err", "dropped too");
  platform.files.set_current_folder(previous);

  const std::string text = shell_test::utf8(shell_test::read_text(folder.path / "info.txt").c_str());
  const std::string rule = "//----------------------------------------------------------------------------\n";
  ASSERT_EQ(text.rfind(rule, 0), 0u) << text;
  // The virtual clock's date: 2001-01-01 12:00:00.
  const std::string expected =
      rule + "//■01/01/01 time=12:00:00\n" + rule + "plain 1\nempty\nan error here\nan action\n";
  // Comparing the whole text also proves that the header came once for four lines and that the
  // dropped lines left no trace.
  EXPECT_EQ(text, expected);
}

}  // namespace

namespace {

// The stub below is called through a plain function pointer and can carry no data, so the path
// reaches it through this variable. It points into a string of the test and is valid only while
// that test runs.
const char* editor_program_path = nullptr;
int stub_associated_program(const char*, char* out, size_t out_size) {
  std::snprintf(out, out_size, "%s   ", editor_program_path);  // trailing spaces are removed
  return 0;
}
// The capital O differs on purpose from the file on disk, so opening it depends on the search that
// ignores case.
bool opening_location(const char** file, int* line) {
  *file = "story\\Opening.zs";
  *line = 42;
  return true;
}

TEST_F(ErrorsTest, EditOpensTheSourceInTheAssociatedEditorWithoutAShell) {
  // The answers are used in order, one for each time the dialog appears: first Edit, then Exit.
  start("edit,exit");
  engine.config.debug_mode = 1;
  // The location hook gives a path relative to the game folder, so this folder has to be set for
  // the source file to be found.
  std::snprintf(engine.exe_folder_real, sizeof engine.exe_folder_real, "%s/", folder.path.c_str());
  shell_test::write_file(folder.path / "story" / "opening.zs", {'x'});
  // The associated program is a stand-in named like an editor of the table; it records its arguments.
  const std::filesystem::path editor = folder.path / "sakura.exe";
  const std::filesystem::path marker = folder.path / "arguments.txt";
  {
    std::ofstream script(editor);
    script << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"" << marker.string() << ".part\"\nmv \""
           << marker.string() << ".part\" \"" << marker.string() << "\"\n";
  }
  std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
  const std::string editor_path = editor.string();
  editor_program_path = editor_path.c_str();
  // The platform table is shared by the whole process, so the real entry is saved and put back
  // right after the report.
  const auto real = platform.system.associated_program;
  platform.system.associated_program = stub_associated_program;
  error_location_hook = opening_location;
  report_error(100010, 1);
  platform.system.associated_program = real;

  // The editor runs on its own while the report returns, so the test waits for its marker, at most
  // 500 x 10 ms = 5 seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The file's real name on disk (found case-insensitively), quoted as one argument, then -Y=line.
  EXPECT_EQ(shell_test::read_text(marker), "[" + (folder.path / "story" / "opening.zs").string() + "]\n[-Y=42]\n");
  // Edit leaves the dialog open: it is shown again and Exit closes it.
  EXPECT_NE(log().find("\tedit|exit\tedit\n"), std::string::npos) << log();
  EXPECT_NE(log().find("\tedit|exit\texit\n"), std::string::npos) << log();
}

}  // namespace
