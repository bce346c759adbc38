// The built engine as a program: the licence notices of "/info", the configuration tool of "/zscfg",
// and a second start of a running game.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/platform.h"
#include "shell/engine.h"
#include "shell/window_slots.h"
#include "tests/shell/shell_test_support.h"

namespace {

TEST(EngineRun, InfoShowsTheLicenceNoticesAndEnds) {
  shell_test::TempFolder folder;
  const std::string log = folder.file("dialogs.txt");
  EXPECT_EQ(shell_test::run_zepra({"--headless", "--dialog-log", log, "/INFO", folder.path.string()}), 0);
  const std::string text = shell_test::read_text(log);
  EXPECT_EQ(text.rfind("error_dialog\tLicense Information\t■ライセンスについて", 0), 0u) << text;
  for (const char* library : {"Ogg Vorbis", "libpng", "zlib", "SDL2", "FreeType", "libjpeg"}) {
    EXPECT_NE(text.find(library), std::string::npos) << library;
  }
  EXPECT_EQ(text.find("error_dialog", 1), std::string::npos) << "one dialog only";
}

TEST(EngineRun, ZscfgStartsTheConfigurationToolWithoutAWindow) {
  shell_test::TempFolder folder;
  const std::filesystem::path tool = folder.path / "エンジン設定";
  const std::filesystem::path marker = folder.path / "started.txt";
  {
    std::ofstream script(tool);
    script << "#!/bin/sh\necho \"$@\" > \"" << marker.string() << ".part\"\nmv \"" << marker.string()
           << ".part\" \"" << marker.string() << "\"\n";
  }
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  const std::string log = folder.file("dialogs.txt");
  EXPECT_EQ(shell_test::run_zepra({"--headless", "--dialog-log", log, folder.path.string(), "/ZsCfg"}), 0);
  for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(shell_test::read_text(marker), "/zscfg\n");
  EXPECT_FALSE(std::filesystem::exists(log)) << shell_test::read_text(log);
}

// The instance name the engine gives a folder: its lower-cased path with every separator a colon.
std::string instance_name_of(const std::filesystem::path& folder) {
  std::string path = folder.string() + "/zepra";
  for (char& c : path) {
    if (c == '/') c = '\\';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  char name[4096];
  make_instance_name(path.c_str(), name, sizeof name);
  return name;
}

TEST(EngineRun, SecondStartRaisesTheRunningGameAndEnds) {
  // This test plays the running game: it holds the game's instance lock and listens, with its window
  // minimised. The engine started on the same folder must end at once, make no window, and ask this
  // process to restore and raise its window.
  shell_test::start_headless();
  shell_test::TempFolder folder;
  const std::string name = instance_name_of(folder.path);
  int lock = -1;
  ASSERT_EQ(platform.system.lock_take(name.c_str(), &lock), 1);
  ASSERT_EQ(create_window_slots(), 0);
  window_slots[0].width = 320;
  window_slots[0].height = 240;
  ASSERT_EQ(create_main_window(0, name.c_str(), "running"), 1);
  const int window = window_slots[0].window;
  platform.window.show(window, SW_MINIMIZE);
  ASSERT_EQ(platform.system.listen_instance(name.c_str(), window), 0);
  ASSERT_TRUE(platform.window.is_minimised(window));

  const std::string log = folder.file("dialogs.txt");
  // "/info" would show the licence box at start-up: the second start must end before that.
  EXPECT_EQ(shell_test::run_zepra({"--headless", "--dialog-log", log, "/info", folder.path.string()}), 0);
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_FALSE(std::filesystem::exists(folder.path / "info.txt"));
  for (int i = 0; i < 100 && platform.window.is_minimised(window); ++i) {
    while (platform.window.pump_one() == 1) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(platform.window.is_minimised(window)) << "the running game's window is restored";

  // Released, the same folder starts normally again.
  platform.system.lock_release(lock);
  window_slots[0].close_mode = kCloseWindowOnly;
  platform.window.destroy(window);
  window_slots_created = false;
  EXPECT_EQ(shell_test::run_zepra({"--headless", "--dialog-log", log, "/info", folder.path.string()}), 0);
  EXPECT_NE(shell_test::read_text(log).find("License Information"), std::string::npos);
}

TEST(EngineRun, MissingGameFolderIsAClearError) {
  EXPECT_EQ(shell_test::run_zepra({"--headless", "/nonexistent/zepra/game"}), 1);
  EXPECT_EQ(shell_test::run_zepra({"--headless", "--no-such-option"}), 2);
}

}  // namespace

namespace {

TEST(EngineRun, BadProjectConfigurationIsReportedAndTheRunFails) {
  const std::filesystem::path zpack = std::filesystem::path(ZEPRA_BINARY_DIR) / "zpack";
  if (!std::filesystem::exists(zpack)) GTEST_SKIP() << "zpack is not built";
  shell_test::start_headless();
  shell_test::TempFolder folder;
  // A packaged game whose configuration asks for a screen 100 pixels wide.
  std::vector<unsigned char> config(70, 0);
  config[16] = 100;
  config[20] = 200;
  config[64] = 4;
  config[66] = 'G';
  config[67] = 'a';
  config[68] = 'm';
  config[69] = 'e';
  shell_test::write_file(folder.path / "zscfg.bin", config);
  const std::string member = (folder.path / "zscfg.bin").string() + "=zsbin\\zscfg.zbn";
  const std::string pack = (folder.path / "game.zpf").string();
  const char* argv[] = {"zpack", "create", pack.c_str(), member.c_str(), nullptr};
  int exit_code = -1;
  ASSERT_GT(platform.system.start_process(zpack.c_str(), argv, true, &exit_code), 0);
  ASSERT_EQ(exit_code, 0);
  std::filesystem::remove(folder.path / "zscfg.bin");

  const std::string log = folder.file("dialogs.txt");
  EXPECT_EQ(shell_test::run_zepra({"--headless", "--dialog-log", log, folder.path.string()}), 1);
  const std::string text = shell_test::read_text(log);
  EXPECT_EQ(text.rfind("error_dialog\t", 0), 0u) << text;
  EXPECT_EQ(text.find("error_dialog", 1), std::string::npos) << "one dialog only: " << text;
}

}  // namespace
