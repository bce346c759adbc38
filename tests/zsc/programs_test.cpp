// The programs: zsc on a project folder (nothing written on errors, the same bytes every time, every
// file readable with --disasm), Shift-JIS sources, and development-mode runs of zepra, which starts zsc
// through the developer link.
#include "tests/zsc/zsc_test_support.h"

#include <filesystem>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using zsc_test::read_text;
using zsc_test::run;
using zsc_test::write_text;

// Both programs are started as separate processes from ZEPRA_BINARY_DIR, so they must be built
// there before these tests run.
const std::string kZsc = std::string(ZEPRA_BINARY_DIR) + "/zsc";
const std::string kZepra = std::string(ZEPRA_BINARY_DIR) + "/zepra";

// The development-mode test checks the final values, so a change here must be traced again.
// loop_count runs 1, 2, 3, taking score from 10 to 16. double_it then returns 16 * 2 = 32, 0.5 * 3
// = 1.5 and "xy", read back by position as return_int[1], return_real[2] and return_text[3].
// message becomes "xy" joined with 32, and as 32 > 30 the if branch leaves score at 33.
const char* const kGame =
    "global int score = 10\n"
    "global text message = \"\"\n"
    "global real ratio\n"
    "int table[2][3] = 1\n"
    "*SYSTEM_START\n"
    "loop 3 {\n  score += loop_count\n}\n"       // 16
    "table[1][2] = score\n"
    "call double_it(score, 0.5, \"x\")\n"
    "score = return_int[1]\n"                    // 32
    "ratio = return_real[2]\n"
    "message = return_text[3] + score\n"
    "if score > 30 && message != \"\" {\n  score += 1\n} else {\n  score = -1\n}\n"
    "quit()\n"
    "*double_it\n"
    "return call_int[1] * 2, call_real[2] * 3, call_text[3] + \"y\"\n";

// Keys each whole line by the text before its first tab, so a test can compare all columns at
// once. A line without a tab becomes its own key, and a repeated name keeps its last line.
std::map<std::string, std::string> dump(const std::string& path) {
  std::map<std::string, std::string> values;
  std::istringstream in(read_text(path));
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    values[line.substr(0, tab)] = line;
  }
  return values;
}

// Compiles the same folder twice, first into the default zsbin and then into another folder with
// -o, and compares the two results byte by byte. The bytes of the first run are kept in memory for
// that.
TEST(ZscPrograms, CompileWritesEveryFileAndTheSameBytesEachTime) {
  const std::string project = zsc_test::temporary_folder("compile");
  write_text(project + "/main.zs", kGame);
  write_text(project + "/zsproject.ini", "title = テスト\nscreen = 320x240\n");
  std::string log;
  ASSERT_EQ(run(kZsc + " " + project, &log), 0) << log;
  const std::vector<std::string> names = {"zse.zbn", "zsc.zbn", "zst.zbn", "zst_list.zbn", "zsv.zbn",
                                          "zsl.zbn", "zst00000.zbn", "zscfg.zbn", "zsymbols.tsv"};
  std::map<std::string, std::string> first;
  for (const auto& name : names) {
    ASSERT_TRUE(fs::exists(project + "/zsbin/" + name)) << name;
    first[name] = read_text(project + "/zsbin/" + name);
    // The symbol table is the one output left out of the --disasm check; its existence and its
    // repeatable bytes are still tested.
    if (name != "zsymbols.tsv") {
      EXPECT_EQ(run(kZsc + " --disasm " + project + "/zsbin/" + name, &log), 0) << name << log;
    }
  }
  ASSERT_EQ(run(kZsc + " -o " + project + "/again " + project, &log), 0) << log;
  for (const auto& name : names) EXPECT_EQ(read_text(project + "/again/" + name), first[name]) << name;
  // A source file is not a compiled file, so --disasm must refuse it with status 1.
  EXPECT_EQ(run(kZsc + " --disasm " + project + "/main.zs", &log), 1);
}

// Covers two starting points: a folder never compiled, where a failure must not even create zsbin,
// and a folder with a good earlier result, where a failure must leave the old bytes alone.
TEST(ZscPrograms, AProjectWithErrorsWritesNothing) {
  const std::string project = zsc_test::temporary_folder("errors");
  write_text(project + "/main.zs", "*SYSTEM_START\nscore = 1\n");
  std::string log;
  EXPECT_EQ(run(kZsc + " " + project, &log), 1);
  // score is assigned without a declaration. The position is counted from 1: the second line,
  // first column.
  EXPECT_NE(log.find("main.zs:2:1: error: undefined variable 'score'"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(project + "/zsbin"));
  // An earlier good compile stays untouched when a later one fails.
  write_text(project + "/main.zs", "*SYSTEM_START\nquit()\n");
  ASSERT_EQ(run(kZsc + " " + project, &log), 0) << log;
  const std::string before = read_text(project + "/zsbin/zst00000.zbn");
  // The missing closing parenthesis makes this version fail after the good one has been written.
  write_text(project + "/main.zs", "*SYSTEM_START\nquit(\n");
  EXPECT_EQ(run(kZsc + " " + project, &log), 1);
  EXPECT_EQ(read_text(project + "/zsbin/zst00000.zbn"), before);
}

// A wrong command line names the wrong argument (then shows the usage) and compiles nothing.
TEST(ZscPrograms, ABadCommandLineSaysWhatIsWrong) {
  const std::string project = zsc_test::temporary_folder("usage");
  write_text(project + "/main.zs", "*SYSTEM_START\nquit()\n");
  // Each case pairs the arguments with the text that must appear in the log. The last one passes
  // no arguments at all, where the usage itself is the message.
  const struct {
    std::string arguments;
    const char* message;
  } cases[] = {
      {"--error-language de " + project, "--error-language is ja or en, not 'de'"},
      {"--verbose " + project, "unknown option or missing value: --verbose"},
      {project + " -o", "unknown option or missing value: -o"},
      {project + " other", "one project folder only"},
      {"", "usage: zsc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string log;
    // Status 2 marks a wrong command line, apart from the 1 that a failed compile gives.
    EXPECT_EQ(run(kZsc + " " + c.arguments, &log), 2);
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_NE(log.find("usage: zsc"), std::string::npos) << log;
  }
  // Checked once after all cases, since a compile started by one of them would leave the folder
  // behind.
  EXPECT_FALSE(fs::exists(project + "/zsbin"));
}

TEST(ZscPrograms, ShiftJisSources) {
  const std::string project = zsc_test::temporary_folder("sjis");
  write_text(project + "/zsproject.ini", "encoding = shift-jis\n");
  // The first character, ソ, is 83 5C in Shift-JIS, and 5C alone is an ASCII backslash. Code that
  // scanned the source byte by byte could take it for an escape, so this text tests that
  // characters are converted whole.
  write_text(project + "/main.zs", "*SYSTEM_START\n" + zsc_test::utf8_to_sjis("「ソース」") + "@\n");
  std::string log;
  ASSERT_EQ(run(kZsc + " " + project, &log), 0) << log;
  // The disassembly is searched for the UTF-8 form of the text, which shows that it came through
  // the conversion unchanged.
  ASSERT_EQ(run(kZsc + " --disasm " + project + "/zsbin/zst00000.zbn", &log), 0);
  EXPECT_NE(log.find("\"「ソース」\""), std::string::npos) << log;
  // 83 must be followed by a second byte, but the newline 0A is not a valid one.
  write_text(project + "/main.zs", "*SYSTEM_START\n\x83\n");   // a lead byte without its trail byte
  EXPECT_EQ(run(kZsc + " " + project, &log), 1);
  EXPECT_NE(log.find("main.zs:2:1: error: broken Shift-JIS character"), std::string::npos) << log;
}

// A game folder without packs: zepra starts system/ZSCom/ZSCom (here a link to zsc), receives the
// compiled files through shared memory and runs the script.
TEST(ZscPrograms, DevelopmentModeRunEndToEnd) {
  const std::string game = zsc_test::temporary_folder("devgame");
  write_text(game + "/main.zs", kGame);
  write_text(game + "/zsproject.ini", "screen = 320x240\n");
  fs::create_directories(game + "/system/ZSCom");
  // create_symlink throws when the link already exists; temporary_folder has emptied the folder,
  // so repeated runs work.
  fs::create_symlink(kZsc, game + "/system/ZSCom/ZSCom");
  std::string log;
  ASSERT_EQ(run(kZepra + " --headless --frames 5 --dump-vars " + game + "/vars.tsv " + game, &log), 0) << log;
  const auto values = dump(game + "/vars.tsv");
  // Stops here with both texts when the dump is missing or empty; the at() calls below would
  // otherwise throw without showing why.
  ASSERT_TRUE(values.count("score")) << read_text(game + "/vars.tsv") << log;
  // The numbers in the second column follow the order of the global declarations in kGame: score,
  // message, ratio, table, from 1000 to 1003.
  EXPECT_EQ(values.at("score"), "score\t1000\tint\t-\t33");
  EXPECT_EQ(values.at("message"), "message\t1001\ttext\t-\t\"xy32\"");
  EXPECT_EQ(values.at("ratio"), "ratio\t1002\treal\t-\t1.5");
  // The 2x3 table starts filled with 1 and is listed row by row, so table[1][2] is the sixth and
  // last value. It holds 16 because it was set before double_it changed score.
  EXPECT_EQ(values.at("table"), "table\t1003\tint\t2x3\t1\t1\t1\t1\t1\t16");
}

// The compile error must reach the log while no dialog is opened. The exit status is not part of
// the check.
TEST(ZscPrograms, DevelopmentModeEndsQuietlyWhenTheCompileFails) {
  const std::string game = zsc_test::temporary_folder("devbad");
  write_text(game + "/main.zs", "*SYSTEM_START\nx = = 1\n");
  fs::create_directories(game + "/system/ZSCom");
  fs::create_symlink(kZsc, game + "/system/ZSCom/ZSCom");
  std::string log;
  run(kZepra + " --headless --frames 5 --dialog-log " + game + "/dialogs.txt " + game, &log);
  EXPECT_NE(log.find("main.zs:2:1: error"), std::string::npos) << log;
  // read_text gives "" for an absent file as well, so this accepts an empty dialog log or none.
  EXPECT_EQ(read_text(game + "/dialogs.txt"), "");
}

// The dialog log is written beside the game folder, not in it, so that the folder the engine sees
// is really empty. It lies outside what temporary_folder clears, hence the removal at the end.
TEST(ZscPrograms, AGameFolderWithoutCompilerShowsTheLicenceNotice) {
  const std::string game = zsc_test::temporary_folder("empty");
  std::string log;
  run(kZepra + " --headless --frames 5 --dialog-log " + game + "/../empty-dialogs.txt " + game, &log);
  const std::string dialogs = read_text(game + "/../empty-dialogs.txt");
  EXPECT_NE(dialogs.find("License Information"), std::string::npos) << dialogs << log;
  fs::remove(game + "/../empty-dialogs.txt");
}

}  // namespace

namespace {

// The other ends of the developer link: a compiler that cannot be started shows the message and ends;
// one that ends without finishing ends the engine without a message.
TEST(ZscPrograms, DevelopmentModeCompilerFailures) {
  // dialog is the text that must appear, or null when the dialog log has to stay empty.
  struct Case { const char* name; const char* program; bool executable; const char* dialog; };
  const Case cases[] = {
      {"devnotprogram", "not a program\n", false, "ZEPRAコンパイラを起動できませんでした。"},
      {"devquits", "#!/bin/sh\nexit 0\n", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string game = zsc_test::temporary_folder(c.name);
    // write_text creates the system/ZSCom folders on the way. The file gets no execute permission
    // from it, which is what makes the first case fail to start.
    write_text(game + "/system/ZSCom/ZSCom", c.program);
    if (c.executable) fs::permissions(game + "/system/ZSCom/ZSCom", fs::perms::owner_all);
    std::string log;
    run(kZepra + " --headless --frames 5 --dialog-log " + game + "/dialogs.txt " + game, &log);
    const std::string dialogs = read_text(game + "/dialogs.txt");
    if (c.dialog) EXPECT_NE(dialogs.find(c.dialog), std::string::npos) << dialogs << log;
    else EXPECT_EQ(dialogs, "") << log;
  }
}

}  // namespace
