// The window procedure on a headless window: the close box in each close mode (with the confirmation
// answered yes and no), the minimise and maximise boxes, the fixed client size, Alt and F10, and the
// quit handshake.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "shell/engine.h"
#include "shell/engine_state.h"
#include "shell/window_slots.h"
#include "tests/shell/shell_test_support.h"

namespace {

struct MainWindowTest : ::testing::Test {
  shell_test::TempFolder folder;
  std::string dialog_log;
  bool quit_seen = false;

  void start(const std::string& answers = "") {
    dialog_log = folder.file("dialogs.txt");
    shell_test::start_headless(answers, dialog_log);
    engine = EngineState{};
    ASSERT_EQ(create_window_slots(), 0);
    window_slots[0].width = 640;
    window_slots[0].height = 480;
    std::snprintf(window_slots[0].title, sizeof window_slots[0].title, "Game");
    ASSERT_EQ(create_main_window(0, "window test", "Game"), 1);
    platform.window.show(window_slots[0].window, SW_SHOW);
    pump();
  }
  void pump() {
    for (int r; (r = platform.window.pump_one()) != 2;) {
      if (r == 0) quit_seen = true;
    }
  }
  void close_box() {
    window_proc(window_slots[0].window, WM_SYSCOMMAND, SC_CLOSE, 0);
    pump();
  }
  void TearDown() override {
    window_slots[0].close_mode = kCloseWindowOnly;
    if (window_slots[0].window) platform.window.destroy(window_slots[0].window);
    window_slots_created = false;
  }
};

TEST_F(MainWindowTest, CloseBoxByCloseMode) {
  struct Case {
    uint8_t close_mode;
    const char* answer;
    bool window_left, quit_requested, quit_message, close_request;
  };
  const Case cases[] = {
      {kCloseNotify, "", true, false, false, true},
      {kCloseConfirm, "no", true, false, false, false},
      {kCloseConfirm, "yes", false, true, true, false},
      {kCloseAndEnd, "", false, true, true, false},
      {kCloseWindowOnly, "", false, false, false, false},
  };
  for (const Case& c : cases) {
    quit_seen = false;
    start(c.answer);
    window_slots[0].close_mode = c.close_mode;
    close_box();
    const std::string what = "close mode " + std::to_string(c.close_mode) + " " + c.answer;
    EXPECT_EQ(window_slots[0].window != 0, c.window_left) << what;
    EXPECT_EQ(engine.quit_requested != 0, c.quit_requested) << what;
    EXPECT_EQ(quit_seen, c.quit_message) << what;
    EXPECT_EQ(window_events.close_request != 0, c.close_request) << what;
    EXPECT_EQ(engine.quit_box_open, 0) << what;
    const std::string log = shell_test::read_text(dialog_log);
    const bool asked = log.find("終了します。よろしいですか？") != std::string::npos;
    EXPECT_EQ(asked, c.close_mode == kCloseConfirm) << what << ": " << log;
    if (asked) {
      EXPECT_NE(log.find("\tGame\t"), std::string::npos) << "the caption is the window title";
    }
    TearDown();
    std::filesystem::remove(dialog_log);
  }
}

TEST_F(MainWindowTest, NoFrameRunsWhileTheConfirmationIsOpen) {
  start();
  engine.quit_box_open = 1;
  EXPECT_FALSE(run_frame());  // returns at once: not even the input update runs
  EXPECT_EQ(engine.frame_counter, 0u);
}

TEST_F(MainWindowTest, MinimiseAndMaximiseBoxesOnlyRaiseRequests) {
  start();
  window_slots[0].minimize_allowed = 0;
  window_proc(window_slots[0].window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  pump();
  EXPECT_EQ(window_events.minimise_request, 1);
  EXPECT_FALSE(platform.window.is_minimised(window_slots[0].window));

  window_proc(window_slots[0].window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_EQ(window_events.maximise_request, 1);  // slot index + 1
  int x, y, w, h;
  platform.window.get_client_rect(window_slots[0].window, &x, &y, &w, &h);
  EXPECT_EQ(w, 640);

  window_slots[0].minimize_allowed = 1;
  window_proc(window_slots[0].window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  pump();
  EXPECT_TRUE(platform.window.is_minimised(window_slots[0].window));
}

TEST_F(MainWindowTest, FixedSizeWindowSnapsBackToTheSlotSize) {
  start();
  int x, y, w, h;
  platform.window.get_client_rect(window_slots[0].window, &x, &y, &w, &h);
  EXPECT_EQ(x, 1920 / 2 - 320);  // centred in the work area
  EXPECT_EQ(y, 1080 / 2 - 240);
  platform.window.set_client_rect(window_slots[0].window, x, y, 800, 600);
  window_proc(window_slots[0].window, WM_SIZE, 0, 0);
  pump();
  int x2, y2;
  platform.window.get_client_rect(window_slots[0].window, &x2, &y2, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(x2, x);  // the top-left corner stays
  EXPECT_EQ(y2, y);
}

TEST_F(MainWindowTest, AltAndF10AreSwallowedAndEventsReachTheScripts) {
  start();
  EXPECT_EQ(window_proc(window_slots[0].window, WM_SYSKEYDOWN, VK_F10, 0), 0);
  EXPECT_EQ(window_proc(window_slots[0].window, WM_SYSKEYDOWN, VK_MENU, 0), 0);
  window_proc(window_slots[0].window, WM_KEYDOWN, 'Q', 0);
  window_proc(window_slots[0].window, WM_RBUTTONDOWN, 0, 0);
  window_proc(window_slots[0].window, WM_COMMAND, 0x12345, 0);
  EXPECT_EQ(window_events.last_key, 'Q');
  EXPECT_EQ(window_events.last_mouse_button, 2);
  EXPECT_EQ(window_events.last_menu_command, 0x2345);
  EXPECT_TRUE(platform.window.is_active(window_slots[0].window));
}

TEST_F(MainWindowTest, RequestQuitClosesWithoutAsking) {
  start();
  ASSERT_EQ(window_slots[0].close_mode, kCloseConfirm);
  request_quit();
  pump();
  EXPECT_EQ(engine.quit_requested, 1);
  EXPECT_EQ(window_slots[0].window, 0);
  EXPECT_TRUE(quit_seen);
  EXPECT_EQ(shell_test::read_text(dialog_log), "");
}

TEST_F(MainWindowTest, QuitEndsTheLoopEvenAfterTheMainWindowClosedAlone) {
  // Close mode 3 closes the main window and ends nothing; a later end (a script, --frames) has no
  // window left to send WM_CLOSE to, and must still bring the quit message.
  start();
  window_slots[0].close_mode = kCloseWindowOnly;
  close_box();
  ASSERT_EQ(window_slots[0].window, 0);
  ASSERT_FALSE(quit_seen);
  request_quit();
  pump();
  EXPECT_TRUE(quit_seen);
}

TEST_F(MainWindowTest, ShutdownTellsTheThreadsToEndBeforeWaitingForThem) {
  // The message loop may end without quit_requested (a window destroyed in a close mode other than 3
  // posts the quit message alone). A thread that ends once quit_requested is set must not be waited for
  // in vain. This stand-in gives up after two seconds so that a fault fails the test instead of hanging it.
  start();
  ASSERT_EQ(engine.quit_requested, 0);
  {
    std::lock_guard<std::mutex> lock(engine_lock);
    engine.sound_thread_state = 0;
  }
  bool gave_up = false;
  std::thread sound([&gave_up] {
    for (int i = 0; i < 2000 && !engine.quit_requested; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gave_up = !engine.quit_requested;
    std::lock_guard<std::mutex> lock(engine_lock);
    engine.sound_thread_state = 1;
  });
  engine_shutdown();
  sound.join();
  EXPECT_FALSE(gave_up);
  EXPECT_EQ(engine.quit_requested, 1);
}

}  // namespace
