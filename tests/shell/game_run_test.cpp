// Whole runs of small games made with zsc and zpack: the frame loop runs the scripts once per frame,
// --frames ends the run, quit() ends it from a script, threaded frames behave the same, and a second
// start of a running game ends at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/platform.h"
#include "tests/shell/shell_test_support.h"

namespace {

namespace fs = std::filesystem;

bool tools_built() {
  return fs::exists(fs::path(ZEPRA_BINARY_DIR) / "zsc") && fs::exists(fs::path(ZEPRA_BINARY_DIR) / "zpack");
}

int run_tool(const std::string& tool, const std::vector<std::string>& args) {
  const std::string program = std::string(ZEPRA_BINARY_DIR) + "/" + tool;
  std::vector<const char*> argv{tool.c_str()};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  int exit_code = -1;
  if (platform.system.start_process(program.c_str(), argv.data(), true, &exit_code) < 0) return -1;
  return exit_code;
}

// A packaged game in `folder`: the sources compiled by zsc and packed by zpack beside them.
void make_game(const fs::path& folder, const std::string& settings, const std::string& script) {
  std::ofstream(folder / "zsproject.ini") << "screen = 320x240\nsound = 0\n" << settings;
  std::ofstream(folder / "main.zs") << script;
  ASSERT_EQ(run_tool("zsc", {folder.string()}), 0);
  const fs::path pack = folder.parent_path() / (folder.filename().string() + ".zpf");
  ASSERT_EQ(run_tool("zpack", {"create", pack.string(), folder.string()}), 0);
  fs::rename(pack, folder / "game.zpf");
}

// The dump line of a variable: name, number, type, dimensions, values.
std::string dump_line(const fs::path& dump, const std::string& name) {
  const std::string text = shell_test::read_text(dump);
  const size_t at = text.find(name + "\t");
  if (at == std::string::npos) return "(" + name + " not in the dump: " + text + ")";
  return text.substr(at, text.find('\n', at) - at);
}

struct GameRunTest : ::testing::TestWithParam<bool> {
  shell_test::TempFolder folder;
  void SetUp() override {
    if (!tools_built()) GTEST_SKIP() << "zsc and zpack are not built";
    shell_test::start_headless();
  }
  std::string threaded() const { return GetParam() ? "threaded_frames = 1\n" : "threaded_frames = 0\n"; }
};

TEST_P(GameRunTest, FramesEndTheRunAfterOneScriptPassPerFrame) {
  make_game(folder.path, threaded(),
            "global int frames = 0\n"
            "*SYSTEM_START\n"
            "loop {\n  frames += 1\n  wait 1\n}\n");
  const fs::path dump = folder.path / "vars.tsv";
  EXPECT_EQ(shell_test::run_zepra({"--headless", "--frames", "25", "--dump-vars", dump.string(),
                                   folder.path.string()}),
            0);
  EXPECT_EQ(dump_line(dump, "frames"), "frames\t1000\tint\t-\t25");
}

TEST_P(GameRunTest, QuitCommandEndsTheRun) {
  make_game(folder.path, threaded(),
            "global int frames = 0\n"
            "*SYSTEM_START\n"
            "loop 5 {\n  frames += 1\n  wait 1\n}\n"
            "quit()\n");
  const fs::path dump = folder.path / "vars.tsv";
  const fs::path log = folder.path / "dialogs.txt";
  // No --frames: only the script ends this run.
  EXPECT_EQ(shell_test::run_zepra({"--headless", "--dialog-log", log.string(), "--dump-vars", dump.string(),
                                   folder.path.string()}),
            0);
  EXPECT_EQ(dump_line(dump, "frames"), "frames\t1000\tint\t-\t5");
  EXPECT_FALSE(fs::exists(log)) << shell_test::read_text(log);  // ended without asking
}

// A run that a fatal error ended is a failure for whoever started the engine: exit status 1.
TEST_P(GameRunTest, AFatalErrorEndsTheRunWithStatusOne) {
  make_game(folder.path, threaded(),
            "global int a[3]\n"
            "global int i = 5\n"
            "*SYSTEM_START\n"
            "wait 1\n"
            "a[i] = 1\n"
            "quit()\n");
  const fs::path log = folder.path / "dialogs.txt";
  EXPECT_EQ(shell_test::run_zepra({"--headless", "--frames", "30", "--dialog-log", log.string(),
                                   folder.path.string()}),
            1);
  EXPECT_NE(shell_test::read_text(log).find("error_dialog"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(FrameThread, GameRunTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Threaded" : "MainThread"; });

TEST(GameRun, QuitWithRestartStartsTheGameAgain) {
  if (!tools_built()) GTEST_SKIP() << "zsc and zpack are not built";
  shell_test::start_headless();
  shell_test::TempFolder folder;
  const fs::path game = folder.path / "game";
  fs::create_directories(game);
  make_game(game, "", "global int runs = 1\n*SYSTEM_START\nquit(restart = 1)\n");
  const fs::path dump = folder.path / "vars.tsv";
  EXPECT_EQ(shell_test::run_zepra({"--headless", "--dump-vars", dump.string(), game.string()}), 0);
  // Each run starts the next with the same command line; a new dump shows that one was started.
  ASSERT_TRUE(fs::exists(dump));
  fs::remove(dump);
  bool restarted = false;
  for (int i = 0; i < 2000 && !restarted; ++i) {
    restarted = fs::exists(dump);
    if (!restarted) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(restarted) << "no run was started again";
  // Moving the game away ends the chain: the next start finds no game folder.
  fs::rename(game, folder.path / "gone");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  fs::remove(dump);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(dump)) << "the restarts did not stop";
}

TEST(GameRun, ScriptsSeeTheGameFolderAsEngineTextLowerCased) {
  // A Japanese folder name: scripts get it in Shift-JIS like every engine text (the dump shows it as
  // UTF-8 again), with ASCII lower-cased and every separator a backslash. "ぁ" ends in a byte that is
  // also a Shift-JIS lead byte, which must not hide the separator after it.
  if (!tools_built()) GTEST_SKIP() << "zsc and zpack are not built";
  shell_test::start_headless();
  shell_test::TempFolder folder;
  const fs::path game = folder.path / "ぁ" / "ゲームGame";
  fs::create_directories(game);
  make_game(game, "", "global text where = \"\"\n*SYSTEM_START\nwhere = exe_folder\nwait 1\n");
  const fs::path dump = folder.path / "vars.tsv";
  EXPECT_EQ(shell_test::run_zepra({"--headless", "--frames", "2", "--dump-vars", dump.string(), game.string()}), 0);
  std::string expected;
  for (char c : game.string() + "/") {
    if (c == '/') expected += "\\\\";  // a backslash, escaped in the dump
    else expected += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  EXPECT_EQ(dump_line(dump, "where"), "where\t1000\ttext\t-\t\"" + expected + "\"");
}

TEST(GameRun, DesktopSmallerThanTheScreenRefusesToStart) {
  if (!tools_built()) GTEST_SKIP() << "zsc and zpack are not built";
  shell_test::start_headless();
  struct Case {
    const char* desktop;
    int exit_code;
    bool refused;
  };
  const Case cases[] = {{"800x600", 1, true}, {"320x200", 1, true}, {"320x240", 0, false}, {"1920x1080", 0, false}};
  shell_test::TempFolder folder;
  make_game(folder.path, "", "*SYSTEM_START\nwait 1\n");
  for (const Case& c : cases) {
    // zsproject.ini of make_game asks for 320 x 240; this one for 1024 x 768 where the case says so.
    const fs::path log = folder.path / "dialogs.txt";
    fs::remove(log);
    std::ofstream(folder.path / "zsproject.ini")
        << (c.refused ? "screen = 1024x768\nsound = 0\n" : "screen = 320x240\nsound = 0\n");
    ASSERT_EQ(run_tool("zsc", {folder.path.string()}), 0);
    EXPECT_EQ(shell_test::run_zepra({"--headless", "--desktop", c.desktop, "--frames", "2", "--dialog-log",
                                     log.string(), folder.path.string()}),
              c.exit_code)
        << c.desktop;
    const std::string text = shell_test::read_text(log);
    EXPECT_EQ(text.find("エラー\t画面サイズが対応していません。") != std::string::npos, c.refused)
        << c.desktop << ": " << text;
  }
}

TEST(GameRun, SecondStartOfARunningGameEndsAtOnce) {
  if (!tools_built()) GTEST_SKIP() << "zsc and zpack are not built";
  shell_test::start_headless();
  shell_test::TempFolder folder;
  make_game(folder.path, "", "*SYSTEM_START\nloop {\n  wait 1\n}\n");
  // The first run goes on until it is stopped here (its virtual clock never waits in real time). It
  // holds the game once its instance lock is taken; probing that lock from here may itself make a
  // starting run take this test for the running game and end, so such a run is started again.
  std::string name = folder.path.string() + "/zepra";
  for (char& c : name) c = c == '/' ? ':' : (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  const std::vector<std::string> first_args{"--headless", "--frames", "100000000", folder.path.string()};
  int first = shell_test::start_zepra(first_args);
  ASSERT_GT(first, 0);
  bool running = false;
  for (int i = 0; i < 1000 && !running; ++i) {
    int lock = -1;
    const int r = platform.system.lock_take(name.c_str(), &lock);
    if (r == 1) platform.system.lock_release(lock);
    if (!shell_test::zepra_running(first)) {
      first = shell_test::start_zepra(first_args);
      continue;
    }
    running = r == 0;
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(running) << "the first run never took its instance lock";

  const fs::path log = folder.path / "second.txt";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(shell_test::run_zepra({"--headless", "--dialog-log", log.string(), "/info", folder.path.string()}), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_FALSE(fs::exists(log)) << "the second start showed something: " << shell_test::read_text(log);
  EXPECT_EQ(shell_test::wait_zepra(first, 0), -1) << "the first run is still running";  // (stopped here)
}

}  // namespace
