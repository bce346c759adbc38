// The input state, driven through the headless back end's input file: events become window messages,
// the loop samples, the frame updates the counters.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/platform.h"
#include "shell/engine_state.h"
#include "shell/input.h"
#include "shell/window_slots.h"
#include "tests/shell/shell_test_support.h"

namespace {

struct InputTest : ::testing::Test {
  shell_test::TempFolder folder;
  uint64_t frame = 0;

  // Starts the back end with these input events and opens a shown 640 x 480 main window.
  void start(const std::string& events) {
    const std::string file = folder.file("input.txt");
    std::ofstream(file) << events;
    shell_test::start_headless("", "", file);
    input = InputState{};
    engine = EngineState{};
    ASSERT_EQ(create_window_slots(), 0);
    window_slots[0].width = 640;
    window_slots[0].height = 480;
    ASSERT_EQ(create_main_window(0, "input test", "input test"), 1);
    platform.window.show(window_slots[0].window, SW_SHOW);
    while (platform.window.pump_one() == 1) {
    }
  }
  // One loop turn and one frame, as the message loop and run_frame do them.
  void next_frame() {
    platform.window.begin_frame(++frame);
    while (platform.window.pump_one() == 1) {
    }
    sample_input();
    update_frame_inputs();
  }
  void TearDown() override {
    window_slots[0].close_mode = kCloseWindowOnly;  // no quit message for the next test
    if (window_slots[0].window) platform.window.destroy(window_slots[0].window);
    window_slots_created = false;
  }
};

TEST_F(InputTest, HeldKeyCountsUpThenDown) {
  start("1 mouse 10 10\n2 key 0x41 down\n5 key 0x41 up\n8 key 0x41 down\n9 key 0x41 up\n");
  next_frame();
  std::vector<int64_t> a, any;
  for (int i = 0; i < 9; ++i) {
    next_frame();
    a.push_back(input.counter['A']);
    any.push_back(input.counter[kKeyAny]);
  }
  EXPECT_EQ(a, (std::vector<int64_t>{1, 2, 3, -1, -2, -3, 1, -1, -2}));
  EXPECT_EQ(any, a);  // "any key" follows the only key held
  EXPECT_EQ(input.press_count['A'], 2);
  // 'A' is listed key 31 (after 0x08-0x09, 0x0D, 0x10-0x13, 0x1B, 0x20-0x28, 0x2C-0x2F, 0x30-0x39).
  EXPECT_EQ(kListedKeys[31], 'A');
  EXPECT_EQ(read_input_variable(93 + 8 + 31), input.counter['A']);
}

TEST_F(InputTest, WheelNotchIsCode5ForOneFrame) {
  start("1 mouse 100 100\n3 wheel 120\n5 wheel -120\n");
  next_frame();
  next_frame();
  std::vector<int64_t> away, toward;
  for (int i = 0; i < 4; ++i) {
    next_frame();
    away.push_back(input.counter[kKeyWheelAway]);
    toward.push_back(input.counter[kKeyWheelToward]);
  }
  EXPECT_EQ(away, (std::vector<int64_t>{1, -1, -2, -3}));
  EXPECT_EQ(toward[2], 1);
  EXPECT_EQ(toward[3], -1);
}

TEST_F(InputTest, ButtonPressedOutsideDoesNotCountButOneHeldSinceInsideDoes) {
  start(
      "1 mouse 700 100\n"      // outside the 640-pixel client area
      "2 button left down\n"
      "3 mouse 100 100\n"      // dragged inside: still no press
      "5 button left up\n"
      "6 button left down\n"   // pressed inside
      "7 mouse 700 100\n"      // dragged outside: keeps counting
      "9 button left up\n");
  std::vector<int64_t> left;
  for (int i = 0; i < 10; ++i) {
    next_frame();
    left.push_back(input.counter[kKeyMouseLeft]);
  }
  for (int i = 0; i < 5; ++i) EXPECT_LE(left[i], 0) << "frame " << i + 1;
  EXPECT_EQ(left[5], 1);
  EXPECT_EQ(left[6], 2);
  EXPECT_EQ(left[7], 3);
  EXPECT_EQ(left[8], -1);
  EXPECT_EQ(input.press_count[kKeyMouseLeft], 1);
}

TEST_F(InputTest, NoActiveWindowReadsEveryKeyUpAndFreezesTheMouse) {
  start("1 mouse 50 60\n2 key 0x20 down\n4 focus off\n5 mouse 300 300\n");
  for (int i = 0; i < 3; ++i) next_frame();
  EXPECT_EQ(input.counter[' '], 2);
  next_frame();
  next_frame();
  EXPECT_EQ(input.counter[' '], -2);  // still held, but no engine window is active
  EXPECT_EQ(window_slots[0].mouse_x, 50);
  EXPECT_EQ(window_slots[0].mouse_y, 60);
}

TEST_F(InputTest, TypingHidesTheCursorAfterTheDelayAndMovingShowsIt) {
  start("1 mouse 10 10\n2 key 0x41 down\n3 key 0x41 up\n400 mouse 20 20\n");
  for (int f = 1; f <= 399; ++f) {
    engine.frame_time = platform.clock.now_ms();
    next_frame();
    platform.clock.sleep_ms(16);
    // 2500 ms after the key went down (frame 2) the cursor is hidden: about frame 2 + 157.
    if (f == 100) {
      EXPECT_EQ(input.cursor_visible, 1);
    }
  }
  EXPECT_EQ(input.cursor_visible, 0);
  engine.frame_time = platform.clock.now_ms();
  next_frame();
  EXPECT_EQ(input.cursor_visible, 1);
  EXPECT_EQ(window_slots[0].idle_pending, 0);
}

TEST_F(InputTest, FullScreenStretchMapsTheScreenCentreToThePictureCentre) {
  start("2 mouse 960 540\n");
  // Full screen: the window covers the 1920 x 1080 screen and the 640 x 480 picture is stretched over it.
  window_slots[0].presentation_width = 1920;
  window_slots[0].presentation_height = 1080;
  platform.window.set_client_rect(window_slots[0].window, 0, 0, 1920, 1080);
  engine.machine.fullscreen_stretch = 1;
  input.full_screen = 1;
  input.picture_width = 1920;
  input.picture_height = 1080;
  next_frame();
  next_frame();
  EXPECT_EQ(window_slots[0].mouse_x, 320);
  EXPECT_EQ(window_slots[0].mouse_y, 240);
  EXPECT_EQ(window_slots[0].mouse_outside, 0);
}

TEST(InputVariables, MappingAndStoreRule) {
  input = InputState{};
  input.counter[kKeyMouseLeft] = 5;
  input.press_count[kKeyMouseLeft] = 3;
  input.phase[kKeyMouseLeft] = 2;
  EXPECT_EQ(read_input_variable(94), 5);    // entry 1: the left button
  EXPECT_EQ(read_input_variable(228), 3);
  EXPECT_EQ(read_input_variable(362), 1);
  EXPECT_EQ(read_input_variable(222), 0);   // joysticks are not read
  EXPECT_EQ(read_input_variable(355), 0);

  EXPECT_EQ(store_input_variable(94, 7), 0);
  EXPECT_EQ(input.counter[kKeyMouseLeft], 0);   // counters keep only negative values
  EXPECT_EQ(store_input_variable(94, -4), 0);
  EXPECT_EQ(input.counter[kKeyMouseLeft], -4);
  EXPECT_EQ(store_input_variable(228, -1), 0);
  EXPECT_EQ(input.press_count[kKeyMouseLeft], 0);  // press counts keep only positive values
  EXPECT_EQ(store_input_variable(228, 9), 0);
  EXPECT_EQ(input.press_count[kKeyMouseLeft], 9);
  EXPECT_EQ(store_input_variable(362, 1), -1);  // down states are read-only
  EXPECT_FALSE(is_input_variable(92));
  EXPECT_FALSE(is_input_variable(494));
}

}  // namespace
