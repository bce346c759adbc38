// The runner's engine-wide duties: the suspended-engine wait with pause bookkeeping, and the debug-mode
// corner escape. Platform routines are replaced by stubs for the length of a test.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "script/command_list.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/variables.h"
#include "shell/engine_state.h"
#include "shell/window_slots.h"
#include "tests/script/script_machine.h"

using namespace script_test;

namespace {

int inactive_calls = 0;
bool stub_active(int) { return inactive_calls-- <= 0; }
int stub_window_pump() { return 2; }

int corner = 0;
void stub_cursor(int* x, int* y) {
  static const int xs[4] = {0, 0, 1919, 1919}, ys[4] = {0, 1079, 0, 1079};
  *x = xs[corner % 4];
  *y = ys[corner % 4];
}
int boxes = 0;
int stub_box(int, const char*, const char*, uint32_t) { ++boxes; return IDYES; }

// Restores the platform table after a test.
struct PlatformStubs {
  Platform saved = platform;
  ~PlatformStubs() { platform = saved; }
};

}  // namespace

TEST(Dispatch, SuspendedEngineWaitsAndTimersDoNotCount) {
  Machine m;
  PlatformStubs stubs;
  platform.window.is_active = stub_active;
  platform.window.pump_one = stub_window_pump;
  window_slots[0].window = 1;
  engine.keep_running_inactive = 0;
  engine.main_loop_running = 1;
  engine.timer_pause_flags = {1, 0, 1, 1};
  engine.script_timers = {0, 0, 0, 0};
  m.declare_int(1000);
  Script s;
  s.add(command_let, {let_target(1000), A(1, i8(1))});
  s.add(command_let, {let_target(1000), A(1, i8(2))});
  s.add(command_quit);
  m.load({s}, {{"START", 0}});
  m.start("START");
  // The window is inactive for the first 10 checks: the frame's bookkeeping suspends the engine, the
  // next instruction waits in 10 ms sleeps until the window is active again, then runs.
  inactive_calls = 10;
  pause_bookkeeping();
  EXPECT_TRUE(dispatch_state.engine_suspended);
  const uint32_t t0 = platform.clock.now_ms();
  m.frames(1);
  const uint32_t waited = platform.clock.now_ms() - t0;
  EXPECT_FALSE(dispatch_state.engine_suspended);
  EXPECT_EQ(read_integer(1000, 0), 2);
  EXPECT_TRUE(engine.quit_requested);
  EXPECT_GE(waited, 80u);
  // Running timers were moved on by the suspended time; the one without the flag was not.
  EXPECT_GE(engine.script_timers[0], 80u);
  EXPECT_EQ(engine.script_timers[1], 0u);
  engine.keep_running_inactive = 1;
  window_slots[0].window = 0;
}

TEST(Dispatch, CornerEscapeInDebugMode) {
  Machine m;
  PlatformStubs stubs;
  platform.window.cursor_position = stub_cursor;
  platform.dialog.message_box = stub_box;
  engine.facts.desktop_width = 1920;
  engine.facts.desktop_height = 1080;
  engine.config.debug_mode = 1;
  m.declare_int(1000);
  Script s;
  // An endless loop without a wait: only the escape ends it.
  const uint32_t loop = s.add(command_loop, {A(0, i8(-1)), T(1, 0)});
  s.add(command_let, {let_target(1000, assign_add), A(1, i8(1))});
  s.set_target(loop, 1, s.add(command_loop_end));
  m.load({s}, {{"START", 0}});
  m.start("START");
  // Each corner check (every 1024 instructions) sees the next corner.
  platform.window.cursor_position = [](int* x, int* y) { stub_cursor(x, y); ++corner; };
  boxes = 0;
  m.frames(1);
  EXPECT_EQ(boxes, 1);
  EXPECT_TRUE(engine.quit_requested);
  EXPECT_GE(read_integer(1000, 0), 4 * 1024 / 2 - 2);
  engine.config.debug_mode = 0;
}
