// The spine of the engine: the process entry, the start-up sequence, the message loop, one frame, the
// frame pacing, the quit path and the shutdown.
//
// Who calls it: shell/zepra_main.cpp calls engine_main; script commands call request_quit (through
// engine.quit_requested) and read the frame statistics in `engine`. The main thread runs everything here
// except frame_thread, which runs the frames when the project configuration asks for threaded frames.
#pragma once

#include <cstdint>

// The process entry. Returns the exit code.
int engine_main(int argc, char** argv);

// 0 ready to run; 1 the scripts refused to start and the main window is closing; -1 start-up failed or
// ended (any error box has been shown).
[[nodiscard]] int engine_init();

// 0 when the quit message was received, else nonzero.
int pump_messages();

// One frame. True when the engine is to end.
bool run_frame();

// Sleeps to the frame's scheduled time. True when the next frame is to skip drawing.
bool pace_frame();

// Sets quit_requested, sets the main window's close mode to 2 and posts WM_CLOSE to it.
void request_quit();

// Releases everything, in order.
void engine_shutdown();

// Thread entry that runs the frames when engine.threaded_frames is set.
void frame_thread();

// The state of pace_frame, reset by engine_init (and by tests that drive pace_frame on the virtual clock).
struct FramePacing {
  uint32_t accumulator = 0;   // 16.16 ms; the fraction carries from frame to frame
  uint32_t target = 0;        // scheduled start of this frame
  uint32_t second_start = 0;  // time stamp at which the current statistics second began
  int32_t frame_count = 0;    // frames counted in the current second
  int32_t draw_count = 0;     // presented frames counted in the current second
  uint32_t last_period = 0;   // period of the last paced frame, for inspection
};
extern FramePacing frame_pacing;
void reset_frame_pacing();

// The operating-system code reported on Linux. The Windows codes run 1..80 and 255 (unknown); this port
// reports 100, outside the refused range 1..19 and distinct from every Windows version.
constexpr uint8_t kLinuxOsCode = 100;

// instance_name of a path: every backslash turned into a colon (slashes too, since Linux paths use them).
void make_instance_name(const char* path, char* out, int out_size);
// ASCII A-Z lower-cased, Shift-JIS double-byte characters left alone.
void lower_case_sjis(char* text);
