// Process-wide state of the engine: what the start-up sequence, the frame loop and the configuration
// readers own, in one record. Per-frame and per-thread state live with their subsystems.
//
// Written by the shell during start-up; afterwards the frame thread changes the run-time settings and
// every thread may read `quit_requested`. Guarded fields are marked.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

constexpr int kPathCapacity = 1024;  // Linux paths are longer than MAX_PATH; 261 would cut real folders

struct MachineSettings {   // zscfg.dat
  uint8_t movie_method = 1;
  uint8_t allow_sse = 1;
  uint8_t allow_sse2 = 1;
  uint8_t multi_threading = 1;
  uint8_t direct_draw = 0;
  uint8_t fullscreen_stretch = 0;
};

struct SystemFacts {
  uint8_t os_code = 0;
  int processor_count = 1;
  int worker_count = 1;
  int desktop_width = 0, desktop_height = 0, desktop_depth = 32, desktop_refresh = 60;
  uint8_t read_only_folder = 0;
};

struct ProjectConfig {     // zsbin\zscfg.zbn
  uint32_t screen_width = 0, screen_height = 0;
  uint8_t visible_at_start = 1;
  std::array<uint8_t, 4> picture_probe{1, 2, 3, 4};
  std::array<uint8_t, 2> sound_probe{1, 2};
  uint8_t debug_mode = 0;
  uint8_t sound_enabled = 0;
  uint8_t resizable_frame = 0;
  uint8_t framed_window = 1;
  char title[130] = " ";
  int base_width = 0, base_height = 0;
};

struct EngineState {
  // Quitting.
  volatile uint8_t quit_requested = 0;   // once set never cleared; read by every thread
  uint8_t main_loop_running = 1;
  uint8_t quit_box_open = 0;
  uint8_t restart_requested = 0;
  int exit_code = 0;

  // What the game is.
  uint8_t packaged_game = 0;
  uint8_t data_in_exe = 0;
  uint8_t screen_saver_mode = 0;
  uint8_t threaded_frames = 0;
  uint8_t fits_desktop = 0;

  // Frames.
  int32_t rerun_scripts = 0;
  uint8_t skip_draw = 0;
  int32_t frame_rate = 60;
  int32_t frame_skip = 1;
  uint64_t frame_counter = 0;
  uint32_t frame_time = 0;               // time stamp of the current frame
  int32_t frames_per_second = 0, draws_per_second = 0;
  uint8_t frame_thread_state = 255;      // guarded by engine_lock
  uint8_t sound_thread_state = 255;      // guarded by engine_lock
  uint8_t keep_running_inactive = 1;
  uint8_t directx_version = 0;           // none on this platform

  // Paths. The lower-cased forms are what scripts see and what names are compared in; file access
  // uses exe_folder_real, the folder's name as it is on disk.
  char exe_path[kPathCapacity] = {};
  char instance_name[kPathCapacity] = {};
  char exe_folder[kPathCapacity] = {};
  char exe_folder_real[kPathCapacity] = {};
  char project_folder[kPathCapacity] = {};
  char appdata_folder[kPathCapacity] = {};
  char documents_folder[kPathCapacity] = {};
  char engine_binary[kPathCapacity] = {};   // the zepra program file (may differ from the game folder)

  int start_time[8] = {};                    // year, month, day-of-week, day, hour, minute, second, ms
  std::array<uint32_t, 4> script_timers{};
  std::array<uint8_t, 4> timer_pause_flags{1, 1, 1, 1};
  uint32_t script_random_seed = 0;           // the clock at start-up; the script random generator starts from it

  // Command line: index 0 the program, 1..8 the parameters.
  std::array<std::array<char, kPathCapacity>, 9> arguments{};
  int argument_count = 0;

  MachineSettings machine;
  SystemFacts facts;
  ProjectConfig config;
};

extern EngineState engine;
// The one process-wide lock: the sound queue and records, the log file, the thread state bytes.
// Not recursive: never call log_line (which takes it) while holding it.
extern std::mutex engine_lock;
