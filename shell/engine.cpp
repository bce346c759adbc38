// The engine's spine: process start (instance checks, paths), the start-up sequence, the message loop
// that runs one frame per turn, the frame itself, the quit path and the ordered shutdown.
//
// What it owns: `engine` (engine_state.h) and the frame thread. Who calls it: zepra_main.cpp calls
// engine_main. Threads: everything here runs on the main thread except frame_thread, which runs the
// frames when the project configuration asks for threaded frames; the two share the input state and
// the window slots without a lock, and meet through quit_requested, engine_lock and the begin-frame
// handshake (window procedures and the platform's message queue stay on the main thread).
//
// Paths on this platform: the game folder plays the part of the executable's folder. exe_folder and
// exe_path are its lower-cased, backslash-separated forms, which is what names are compared in and what
// scripts see; exe_folder_real is the folder's real name, used for every file-system access (the file
// layer finds names case-insensitively, so paths scripts build from exe_folder still resolve).
#include "shell/engine.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/packs.h"
#include "data/shared_keys.h"
#include "graphics/blend.h"
#include "graphics/layers.h"
#include "graphics/pixel_tables.h"
#include "graphics/row_ops.h"
#include "graphics/row_workers.h"
#include "graphics/text_style.h"
#include "platform/platform.h"
#include "script/developer_link.h"
#include "script/dispatch.h"
#include "script/errors.h"
#include "script/object_tree.h"
#include "script/script_files.h"
#include "script/variables.h"
#include "shell/configuration.h"
#include "shell/engine_state.h"
#include "shell/input.h"
#include "shell/later_devices.h"
#include "shell/sjis_texts.h"
#include "shell/window_slots.h"

FramePacing frame_pacing;

namespace {

// What start-up got as far as, so that shutdown releases only what was taken.
struct StartedParts {
  bool text_resources = false;
  bool row_workers = false;
  bool sound_device = false;
  std::thread frame_thread;
};
StartedParts started;

// Options of this run beyond what the platform layer keeps.
struct RunOptions {
  PlatformOptions platform;
  std::string game_folder = ".";
  std::vector<int> raw_options, raw_words;     // argv indices of platform options and of other words
  int64_t frame_limit = -1;     // --frames
  const char* dump_vars = nullptr;
  std::vector<std::string> restart_arguments;  // the command line again, for a restart
  bool ended_as_asked = false;                 // "/zscfg" or "/info" ended start-up
};
RunOptions run_options;

uint64_t frames_started = 0;    // frames that got past the quit checks (what --frames counts)
std::thread::id main_thread;

// With threaded frames the window procedures still run on the main thread only: the frame thread asks
// the main loop to begin its frame (deliver that frame's input events) and waits until it has.
std::atomic<uint64_t> begin_frame_request{0}, begin_frame_done{0};

bool on_main_thread() { return std::this_thread::get_id() == main_thread; }

void begin_frame_on_main_thread(uint64_t frame_number) {
  if (!platform.window.begin_frame) return;
  if (on_main_thread()) {
    platform.window.begin_frame(frame_number);
    return;
  }
  begin_frame_request.store(frame_number);
  while (begin_frame_done.load() != frame_number && engine.main_loop_running && !engine.quit_requested) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

// The main loop's side: begins a frame the frame thread asked for.
void serve_begin_frame() {
  const uint64_t request = begin_frame_request.load();
  if (request == begin_frame_done.load()) return;
  platform.window.begin_frame(request);
  pump_messages();
  sample_input();
  begin_frame_done.store(request);
}

int startup_lock = -1, instance_lock = -1;

// The product word the shared tables start from, kept reversed.
char product_word[16] = {};

bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool equals_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    const int x = (*a >= 'A' && *a <= 'Z') ? *a + 32 : *a;
    const int y = (*b >= 'A' && *b <= 'Z') ? *b + 32 : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// A start-up failure before (or instead of) the window: a system-modal box with the caption "エラー".
int startup_error_box(const char* text) {
  if (platform.dialog.message_box) {
    platform.dialog.message_box(0, text, kTextError, MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
  }
  return -1;
}

void copy_text(char* out, size_t out_size, const char* text) { std::snprintf(out, out_size, "%s", text); }

std::string to_engine_text(const char* utf8);

// Works out exe_folder_real, exe_folder, exe_path, instance_name and the special folders from the game
// folder. 0, or -1 when the folder does not exist (said on stderr: no window exists yet).
int work_out_paths(const char* game_folder) {
  char absolute[kPathCapacity];
  if (game_folder[0] == '/') {
    copy_text(absolute, sizeof absolute, game_folder);
  } else {
    char current[kPathCapacity] = ".";
    if (platform.files.current_folder) platform.files.current_folder(current, sizeof current);
    std::snprintf(absolute, sizeof absolute, "%s/%s", current, game_folder);
  }
  char real[kPathCapacity];
  PlatformFileInfo info{};
  if (platform.files.resolve(absolute, real, sizeof real) != 0 || platform.files.info(real, &info) != 0 ||
      !info.is_folder) {
    std::fprintf(stderr, "zepra: the game folder %s does not exist\n", game_folder);
    return -1;
  }
  // Drop "." components and trailing separators so that one folder always gives one instance name.
  std::string cleaned;
  for (const char* p = real; *p;) {
    while (*p == '/') ++p;
    const char* start = p;
    while (*p && *p != '/') ++p;
    const std::string part(start, p);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      const size_t slash = cleaned.rfind('/');
      cleaned.erase(slash == std::string::npos ? 0 : slash);
      continue;
    }
    cleaned += '/';
    cleaned += part;
  }
  if (cleaned.empty() || cleaned.back() != '/') cleaned += '/';
  if (cleaned.size() + 8 > sizeof engine.exe_folder_real) {  // room for "zepra" after the folder
    std::fprintf(stderr, "zepra: the game folder's path is too long\n");
    return -1;
  }
  copy_text(engine.exe_folder_real, sizeof engine.exe_folder_real, cleaned.c_str());

  // What scripts see: the engine's text (the disk names folders in UTF-8; inside the engine every text
  // is Shift-JIS, and the file layer takes such a path back), lower-cased, backslashes, a trailing
  // backslash. Treating the UTF-8 bytes as Shift-JIS would garble the name and could hide a separator
  // behind a byte that looks like a lead byte.
  const std::string seen = to_engine_text(cleaned.c_str());
  if (seen.size() + 8 > sizeof engine.exe_folder) {
    std::fprintf(stderr, "zepra: the game folder's path is too long\n");
    return -1;
  }
  copy_text(engine.exe_folder, sizeof engine.exe_folder, seen.c_str());
  for (char* c = engine.exe_folder; *c; ++c) {
    if (is_lead_byte(static_cast<unsigned char>(*c)) && c[1]) { ++c; continue; }
    if (*c == '/') *c = '\\';
  }
  lower_case_sjis(engine.exe_folder);
  const size_t folder_length = std::strlen(engine.exe_folder);
  std::memcpy(engine.exe_path, engine.exe_folder, folder_length);
  std::memcpy(engine.exe_path + folder_length, "zepra", 6);
  make_instance_name(engine.exe_path, engine.instance_name, sizeof engine.instance_name);
  if (platform.system.special_folder) {
    platform.system.special_folder(0, engine.appdata_folder, sizeof engine.appdata_folder);
    platform.system.special_folder(1, engine.documents_folder, sizeof engine.documents_folder);
  }
  return 0;
}

// The command line arrives as UTF-8; inside the engine every text is Shift-JIS. A text that does not
// convert is kept as it is.
std::string to_engine_text(const char* utf8) {
  if (!platform.text.utf8_to_sjis) return utf8;
  std::string out(std::strlen(utf8) * 2 + 8, '\0');
  const int n = platform.text.utf8_to_sjis(utf8, std::strlen(utf8), out.data(), out.size());
  if (n < 0) return utf8;
  out.resize(static_cast<size_t>(n));
  return out;
}

// The platform options are taken first (the platform layer reads them itself); then the engine's own
// parameters ("/zscfg", "/info" and whatever follows the game folder) and the game folder. Returns 0,
// or 2 after a usage error on stderr.
int parse_platform_command_line(int argc, char** argv) {
  RunOptions& o = run_options;
  for (int i = 1; i < argc;) {
    const int start = i;
    const int r = parse_platform_option(&o.platform, argc, argv, &i);
    if (r < 0) return 2;
    if (r > 0) {
      for (int k = start; k < i; ++k) o.raw_options.push_back(k);
      continue;
    }
    const char* a = argv[i++];
    if (a[0] == '-' && a[1] == '-') {
      std::fprintf(stderr, "zepra: unknown option %s\n", a);
      return 2;
    }
    o.raw_words.push_back(start);
  }
  o.frame_limit = o.platform.frames;
  o.dump_vars = o.platform.dump_vars;
  return 0;
}

// After platform_start: the words in the engine's text.
void take_engine_words(int argc, char** argv) {
  RunOptions& o = run_options;
  copy_text(engine.arguments[0].data(), kPathCapacity, argc > 0 ? to_engine_text(argv[0]).c_str() : "zepra");
  for (int k : o.raw_options) o.restart_arguments.push_back(to_engine_text(argv[k]));
  int parameter = 1;
  bool have_folder = false;
  for (int k : o.raw_words) {
    const std::string word = to_engine_text(argv[k]);
    if (!have_folder && !equals_ignoring_case(word.c_str(), "/zscfg") && !equals_ignoring_case(word.c_str(), "/info")) {
      o.game_folder = word;
      have_folder = true;
      continue;
    }
    if (parameter <= 8) copy_text(engine.arguments[parameter++].data(), kPathCapacity, word.c_str());
    o.restart_arguments.push_back(word);
  }
  engine.argument_count = parameter - 1;
}

void start_again() {
  // The same command line, with the game folder as an absolute path.
  std::vector<const char*> args;
  args.push_back(engine.engine_binary);
  for (const std::string& a : run_options.restart_arguments) args.push_back(a.c_str());
  args.push_back(engine.exe_folder_real);
  args.push_back(nullptr);
  if (platform.system.start_process(engine.engine_binary, args.data(), false, nullptr) < 0) {
    std::fprintf(stderr, "zepra: could not start again\n");
  }
}

void run_message_loop() {
  pump_messages();
  while (engine.main_loop_running) {
    if (engine.quit_requested) {
      // Ending: WM_CLOSE goes to the main window on every turn until it is destroyed, whoever set the
      // flag (request_quit posts the quit message itself once the main window is gone).
      request_quit();
      platform.clock.sleep_ms(1);
    } else {
      sample_input();
      if (engine.threaded_frames) {
        serve_begin_frame();
        platform.clock.sleep_ms(1);
      } else if (run_frame()) {
        request_quit();
      }
    }
    pump_messages();
  }
}

}  // namespace

void lower_case_sjis(char* text) {
  for (char* c = text; *c; ++c) {
    if (is_lead_byte(static_cast<unsigned char>(*c)) && c[1]) { ++c; continue; }
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c + 32);
  }
}

void make_instance_name(const char* path, char* out, int out_size) {
  if (out_size <= 0) return;
  int n = 0;
  for (const char* c = path; *c && n < out_size - 1; ++c) {
    if (is_lead_byte(static_cast<unsigned char>(*c)) && c[1] && n < out_size - 2) {
      out[n++] = c[0];
      out[n++] = c[1];
      ++c;
      continue;
    }
    out[n++] = (*c == '\\' || *c == '/') ? ':' : *c;
  }
  out[n] = 0;
}

// ---------------------------------------------------------------------------------------------------

int engine_main(int argc, char** argv) {
  main_thread = std::this_thread::get_id();
  if (parse_platform_command_line(argc, argv) != 0) return 2;
  if (platform_start(run_options.platform) != 0) return 1;
  take_engine_words(argc, argv);
  run_options.dump_vars = platform_options().dump_vars;  // made absolute by the platform layer
  if (platform.system.executable_path(engine.engine_binary, sizeof engine.engine_binary) != 0) {
    copy_text(engine.engine_binary, sizeof engine.engine_binary, argv[0]);
  }

  // 1. Only one engine process at a time passes its instance check. Another engine in its check holds
  // the start-up lock for a moment only: wait for it (up to 5 s of real time) rather than end silently,
  // so that two games started together both start.
  int startup = platform.system.lock_take("zepra1", &startup_lock);
  for (int tries = 0; startup == 0 && tries < 5000; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    startup = platform.system.lock_take("zepra1", &startup_lock);
  }
  if (startup != 1) {
    platform_stop();
    return 0;
  }
  // 2. Paths.
  if (work_out_paths(run_options.game_folder.c_str()) != 0) {
    platform.system.lock_release(startup_lock);
    platform_stop();
    return 1;
  }
  // 3. One process per game: a second start raises the first one's window and ends.
  const int taken = platform.system.lock_take(engine.instance_name, &instance_lock);
  if (taken != 1) {
    if (taken == 0 && platform.system.signal_instance) platform.system.signal_instance(engine.instance_name);
    platform.system.lock_release(startup_lock);
    platform_stop();
    return 0;
  }
  // 4.
  platform.system.lock_release(startup_lock);
  // 5. The game folder is the current folder.
  platform.files.set_current_folder(engine.exe_folder_real);
  // 6. Data appended to the executable.
  check_appended_data();
  // 7. Screen-saver arguments.
  if (engine.screen_saver_mode && run_screen_saver_dispatch()) {
    platform.system.lock_release(instance_lock);
    platform_stop();
    return 0;
  }
  // 9. Start up and run.
  const int init = engine_init();
  if (init == 0) run_message_loop();
  // A start-up that failed (or scripts that refused to start), or a run ended by a fatal error, ends
  // with 1, so that a caller can tell it from a game that ended as it meant to; "/zscfg" and "/info"
  // end the run as asked, with 0.
  if ((init != 0 || error_state.fatal_reported) && !run_options.ended_as_asked) engine.exit_code = 1;
  if (run_options.dump_vars && dump_variables(run_options.dump_vars) != 0) {
    std::fprintf(stderr, "zepra: could not write %s\n", run_options.dump_vars);
  }
  // 10.
  engine_shutdown();
  platform.system.lock_release(instance_lock);
  // 11.
  if (engine.restart_requested) start_again();
  platform_stop();
  return engine.exit_code;
}

int engine_init() {
  // 1. The command-line arguments were copied by engine_main.
  // 2-4. Machine settings, row primitives, system facts.
  read_machine_settings();
  select_row_ops();
  read_system_facts();
  // 5.
  if (engine.facts.os_code >= 1 && engine.facts.os_code <= 19) return startup_error_box(kTextOldWindows);
  // 6.
  build_name_length_map();
  derive_script_key();
  // 7. The configuration tool, started without a shell; the engine itself does not run.
  if (equals_ignoring_case(engine.arguments[1].data(), "/zscfg")) {
    char tool[kPathCapacity + 32];
    std::snprintf(tool, sizeof tool, "%s%s", engine.exe_folder_real, kTextConfigTool);
    const char* args[] = {kTextConfigTool, "/zscfg", nullptr};
    if (platform.system.start_process(tool, args, false, nullptr) < 0) {
      std::fprintf(stderr, "zepra: the configuration tool could not be started\n");
    } else {
      run_options.ended_as_asked = true;
    }
    return -1;
  }
  // 8. The licence notices.
  if (equals_ignoring_case(engine.arguments[1].data(), "/info")) {
    set_error_caption("License Information");
    report_error_plain(100000, 0);
    run_options.ended_as_asked = true;
    return -1;
  }
  // 9.
  if (mount_packs() != 0) return -1;
  // 10.
  if (engine.packaged_game) {
    copy_text(engine.project_folder, sizeof engine.project_folder, engine.exe_folder);
  } else if (run_developer_link() != 0) {
    return -1;
  }
  // 11. Shared tables.
  {
    constexpr char word[] = "zepraver";  // kept reversed: "revarpez"
    for (size_t i = 0; i + 1 < sizeof word; ++i) product_word[i] = word[sizeof word - 2 - i];
  }
  engine.script_random_seed = platform.clock.now_ms();
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  build_pixel_tables();
  build_blend_tables();
  if (init_text_resources() != 0) return -1;
  started.text_resources = true;
  engine.directx_version = directx_version();
  // 12-14.
  probe_write_access();
  if (create_window_slots() != 0) return -1;
  // 15.
  if (read_project_config() != 0) return -1;
  WindowSlot& main = window_slots[0];
  // 16.
  if (engine.screen_saver_mode) {
    main.width = engine.facts.desktop_width;
    main.height = engine.facts.desktop_height;
  }
  // 17.
  if (engine.facts.desktop_width < main.width || engine.facts.desktop_height < main.height) {
    return startup_error_box(kTextScreenSize);
  }
  if (engine.facts.desktop_width == main.width && engine.facts.desktop_height == main.height) {
    engine.fits_desktop = 1;
  }
  // 18.
  main.bitmap_header.width = main.width;
  main.bitmap_header.height = -main.height;
  slot_state[0] = 1;
  // 19.
  if (!create_main_window(0, engine.instance_name, main.title)) return startup_error_box(kTextNoWindow);
  if (platform.system.listen_instance) platform.system.listen_instance(engine.instance_name, main.window);
  // 21. Whole-millisecond sleeps need no timer resolution here; the frame statistics start afresh.
  reset_frame_pacing();
  // 22-23.
  if (!engine.screen_saver_mode && engine.machine.direct_draw) prepare_direct_draw();
  create_menu_bar_popup();
  // 24.
  if (create_tree_roots() != 0) return -1;
  if (!main.root_layer) main.root_layer = trees.main_layer;
  // 25. Sound stays enabled only with a device.
  if (engine.config.sound_enabled) {
    started.sound_device = create_sound_device() == 0;
    if (!started.sound_device) engine.config.sound_enabled = 0;
  }
  // 26.
  if (platform.clock.local_time) platform.clock.local_time(engine.start_time);
  // 27.
  load_midi_plugin();
  // 28.
  bind_handlers();
  if (start_scripts() != 0) {
    request_quit();
    return 1;
  }
  // 29.
  if (start_row_workers(engine.facts.worker_count) != 0) return -1;
  started.row_workers = true;
  // 30-31. The sound thread; with sound enabled it also plays the keep-alive sound.
  start_sound_thread();
  // 32.
  if (engine.threaded_frames) started.frame_thread = std::thread(frame_thread);
  // 33.
  if (main.visible == 1) platform.window.show(main.window, SW_SHOW);
  // 34.
  if (engine.fits_desktop && enter_full_screen()) {
    platform.window.show(main.window, SW_SHOW);
    platform.clock.sleep_ms(1500);
  }
  // 35.
  const uint32_t now = platform.clock.now_ms();
  engine.script_timers.fill(now);
  return 0;
}

int pump_messages() {
  for (;;) {
    const int r = platform.window.pump_one();
    if (r == 0) {
      engine.main_loop_running = 0;
      return 0;
    }
    if (r != 1) return 1;
  }
}

bool run_frame() {
  // 1-2. Nothing runs while the quit confirmation is open, not even the input update.
  if (engine.quit_box_open) return false;
  if (engine.quit_requested) return true;
  const uint64_t frame_number = ++frames_started;
  begin_frame_on_main_thread(frame_number);
  // 3.
  update_frame_inputs();
  // 4. Script passes.
  do {
    engine.rerun_scripts = 0;
    ++engine.frame_counter;
    if (run_scripts(trees.script_root) != 0) engine.quit_requested = 1;
    if (engine.quit_requested) return true;
  } while (engine.rerun_scripts);
  // 5-6.
  const bool draw = !engine.skip_draw && !full_window_movie_playing();
  if (draw) {
    for (int slot = 0; slot < 4; ++slot) {
      if (compose_window(slot) != 0) return true;
    }
  }
  // 7-8.
  const bool next_skip = pace_frame();
  track_menu_bar_popup();
  // 9.
  if (draw) {
    for (int slot = 0; slot < 4; ++slot) {
      if (present_window(slot) != 0) return true;
    }
    ++frame_pacing.draw_count;
    clear_dirty_marks();
  }
  // 10-11.
  show_pending_popup_menu();
  engine.skip_draw = next_skip ? 1 : 0;
  platform_end_frame(frame_number);
  // --frames: the run ends after that many frames, as the close box with close mode 2 would.
  if (run_options.frame_limit >= 0 && frame_number >= static_cast<uint64_t>(run_options.frame_limit)) {
    engine.quit_requested = 1;
  }
  return engine.quit_requested != 0;
}

void reset_frame_pacing() { frame_pacing = FramePacing{}; }

bool pace_frame() {
  FramePacing& p = frame_pacing;
  const uint32_t rate = engine.frame_rate > 0 ? static_cast<uint32_t>(engine.frame_rate) : 1u;
  const uint32_t step = 65536000u / rate;
  p.accumulator = (p.accumulator & 0xFFFFu) + step;
  const uint32_t period = p.accumulator >> 16;
  p.last_period = period;
  uint32_t now = platform.clock.now_ms();
  const uint32_t elapsed = now - p.target;
  bool result = false;
  if (elapsed < period) {
    platform.clock.sleep_ms(period - elapsed);
    p.target += period;
    now = platform.clock.now_ms();
  } else {
    // Lateness is forgiven rather than caught up; a stall of 250 ms or more is ignored altogether.
    uint32_t late = elapsed - period;
    if (late >= 250) late = 0;
    result = late >= 3 * period && (engine.frame_skip & 1);
    p.target = now + late;
    now = now + late;
  }
  engine.frame_time = now;
  if (now / 1000 != p.second_start / 1000) {
    engine.frames_per_second = p.frame_count;
    engine.draws_per_second = p.draw_count;
    p.draw_count = 0;
    p.second_start = now;
    p.frame_count = 0;
  }
  ++p.frame_count;
  return result;
}

void request_quit() {
  engine.quit_requested = 1;
  window_slots[0].close_mode = kCloseAndEnd;
  // Off the main thread the message loop posts WM_CLOSE itself (it repeats request_quit every turn
  // once quit_requested is set), so the message queue is only touched by the main thread.
  if (main_thread != std::thread::id() && !on_main_thread()) return;
  if (window_slots[0].window && platform.window.post_message) {
    platform.window.post_message(window_slots[0].window, WM_CLOSE, 0, 0);
  } else if (window_slots_created && platform.window.post_quit) {
    // The main window is already gone (closed in close mode 3, which ends nothing): no WM_DESTROY
    // will post the quit message, so the loop would wait for it for ever.
    platform.window.post_quit(0);
  }
}

void frame_thread() {
  {
    std::lock_guard<std::mutex> lock(engine_lock);
    engine.frame_thread_state = 0;
  }
  while (!run_frame()) {
  }
  request_quit();
  std::lock_guard<std::mutex> lock(engine_lock);
  engine.frame_thread_state = 1;
}

namespace {

// Polls a thread state byte under engine_lock until the thread has finished (never started: 255).
void wait_for_thread_state(const uint8_t* state) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(engine_lock);
      if (*state != 0) return;
    }
    platform.clock.sleep_ms(1);
  }
}

}  // namespace

void engine_shutdown() {
  // 1-2. The sound and frame threads end by themselves once quit_requested is set. The message loop can
  // also end without it (a window destroyed with a close mode other than 3 posts the quit message
  // alone), so it is set first: waiting for a thread that was never told to end would hang the
  // shutdown.
  engine.quit_requested = 1;
  if (engine.sound_thread_state != 255) wait_for_thread_state(&engine.sound_thread_state);
  if (started.frame_thread.joinable()) {
    engine.quit_requested = 1;
    wait_for_thread_state(&engine.frame_thread_state);
    started.frame_thread.join();
  }
  // 3. Set again before the row workers wake, so they see it.
  engine.quit_requested = 1;
  // 4.
  if (started.row_workers) stop_row_workers();
  started.row_workers = false;
  // 5-7.
  stop_movies();
  release_midi_plugin();
  if (started.sound_device) release_sound_device();
  started.sound_device = false;
  // 8-11.
  destroy_menu_tables();
  leave_full_screen();
  if (platform.window.show_cursor) platform.window.show_cursor(true);
  release_direct_draw();
  // 13-14.
  if (started.text_resources) release_text_resources();
  started.text_resources = false;
  release_movie_support();
}
