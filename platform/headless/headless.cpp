// The headless back end: no window system and no sound card, deterministic from run to run.
//
// - A virtual millisecond clock that starts at a fixed value: a sleep of the clock's thread (the
//   thread that started the platform, or the one that claimed the clock) advances it at once; sleeps
//   of other threads wait for it to pass their wake time. The local time is a fixed date plus the
//   virtual time elapsed.
// - Windows exist only as records; their procedures get the messages of the input file, frame by
//   frame, from begin_frame (called by the shell before each frame's input update).
// - Message boxes are answered from --answer in order (else the default button) and logged.
// - --shot N:FILE.png writes window slot 0's presented picture after frame N (shots.cpp).
#include "platform/headless/input_file.h"
#include "platform/internal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

constexpr uint32_t virtual_clock_start = 100000;  // ms; not 0, so "since" arithmetic never starts at 0
constexpr time_t virtual_date_start = 978350400;    // 2001-01-01 12:00:00 UTC, a Monday

struct HeadlessState {
  std::atomic<uint32_t> now{virtual_clock_start};
  std::atomic<uint64_t> elapsed{0};     // ms since start, without wrapping, for the local time
  std::thread::id clock_thread;
  std::mutex clock_mutex;
  std::condition_variable clock_moved;

  std::vector<InputEvent> events;
  size_t next_event = 0;
  std::vector<DialogAnswer> answers;
  size_t next_answer = 0;
  int desktop_width = 1920, desktop_height = 1080;
  std::string clipboard;   // Shift-JIS
  bool clipboard_has_text = false;

  bool started = false;
};
HeadlessState* state = nullptr;

// ---------------------------------------------------------------------------------------------------
uint32_t virtual_now_ms() { return state->now.load(std::memory_order_acquire); }

void advance_clock(uint32_t ms) {
  {
    std::lock_guard<std::mutex> hold(state->clock_mutex);
    state->now.fetch_add(ms, std::memory_order_acq_rel);
    state->elapsed.fetch_add(ms, std::memory_order_acq_rel);
  }
  state->clock_moved.notify_all();
}

void virtual_sleep_ms(uint32_t ms) {
  if (std::this_thread::get_id() == state->clock_thread) {
    advance_clock(ms);
    return;
  }
  // Another thread: wait until the clock's thread has moved the clock past our wake time, but never
  // longer in real time than asked, so a thread that waits on us cannot stall the run.
  uint64_t wake = state->elapsed.load() + ms;
  std::unique_lock<std::mutex> hold(state->clock_mutex);
  state->clock_moved.wait_for(hold, std::chrono::milliseconds(ms),
                              [&] { return state->elapsed.load() >= wake; });
}

void virtual_local_time(int out[8]) {
  uint64_t elapsed = state->elapsed.load();
  time_t seconds = virtual_date_start + static_cast<time_t>(elapsed / 1000);
  tm date{};
  gmtime_r(&seconds, &date);
  out[0] = date.tm_year + 1900;
  out[1] = date.tm_mon + 1;
  out[2] = date.tm_wday;
  out[3] = date.tm_mday;
  out[4] = date.tm_hour;
  out[5] = date.tm_min;
  out[6] = date.tm_sec;
  out[7] = static_cast<int>(elapsed % 1000);
}

// ---------------------------------------------------------------------------------------------------
int window_of_slot(int slot) {
  for (int i = 1; i <= max_platform_windows; ++i)
    if (message_state.windows[i].used && message_state.windows[i].desc.user_data == slot) return i;
  return 0;
}

// Moves every posted message to its window procedure, leaving the quit message for the shell's pump.
void dispatch_posted() {
  while (message_state.queue_head < message_state.queue.size()) {
    if (platform.window.pump_one() != 1) break;
  }
}

void apply_event(const InputEvent& event) {
  int window = window_of_slot(event.window);
  switch (event.kind) {
    case InputEventKind::key: inject_key(focused_window(), event.value, event.down, 0, false); break;
    case InputEventKind::mouse: inject_mouse_move(window, event.x, event.y); break;
    case InputEventKind::button: {
      // Buttons go to the window under the cursor; over none, only the button state changes (no
      // window hears of a click outside, as on Windows).
      int target = 0;
      for (int i = 1; i <= max_platform_windows && !target; ++i) {
        const WindowRecord& record = message_state.windows[i];
        if (record.used && record.visible && message_state.cursor_x >= record.x &&
            message_state.cursor_y >= record.y && message_state.cursor_x < record.x + record.width &&
            message_state.cursor_y < record.y + record.height)
          target = i;
      }
      inject_button(target, event.value, event.down);
      break;
    }
    case InputEventKind::wheel: {
      int target = focused_window();
      inject_wheel(target ? target : window_of_slot(0), event.value);
      break;
    }
    case InputEventKind::focus: inject_focus(window, event.down); break;
    case InputEventKind::close: inject_close(window); break;
    case InputEventKind::drop: inject_drop(window_of_slot(0), event.paths); break;
    case InputEventKind::minimise:
      if (window) queue_message(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
      break;
    case InputEventKind::maximise:
      if (window) queue_message(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
      break;
    case InputEventKind::restore:
      if (window) queue_message(window, WM_SYSCOMMAND, SC_RESTORE, 0);
      break;
    case InputEventKind::resize:
      if (WindowRecord* record = window_record(window))
        platform.window.set_client_rect(window, record->x, record->y, event.x, event.y);
      break;
    case InputEventKind::menu: {
      int target = focused_window();
      inject_menu(target ? target : window_of_slot(0), event.value);
      break;
    }
  }
}

void headless_begin_frame(uint64_t frame) {
  if (frame > 0) shots_write_up_to(frame - 1);
  dispatch_posted();
  while (state->next_event < state->events.size() && state->events[state->next_event].frame <= frame) {
    apply_event(state->events[state->next_event++]);
    dispatch_posted();
  }
}

void headless_presented(WindowRecord* record) { shots_note_presented(record); }

void headless_work_area(int* x, int* y, int* width, int* height) {
  *x = 0;
  *y = 0;
  *width = state->desktop_width;
  *height = state->desktop_height;
}

// ---------------------------------------------------------------------------------------------------
// Takes the next answer if there is one.
bool next_answer(DialogAnswer* out) {
  if (state->next_answer >= state->answers.size()) return false;
  *out = state->answers[state->next_answer++];
  return true;
}

int headless_message_box(int, const char* text, const char* caption, uint32_t style) {
  int ids[3];
  int count = message_box_buttons(style, ids);
  int result = message_box_default(style);
  DialogAnswer answer;
  if (next_answer(&answer)) {
    bool fits = false;
    for (int i = 0; i < count; ++i) fits |= answer.button == ids[i];
    if (fits) result = answer.button;
    else
      std::fprintf(stderr, "zepra: answer %s does not fit a box with %d button(s); taking %s\n",
                   answer.button ? button_word(answer.button) : "text:", count, button_word(result));
  }
  std::vector<std::string> buttons;
  for (int i = 0; i < count; ++i) buttons.push_back(button_word(ids[i]));
  log_dialog("message_box", caption, text, buttons, button_word(result));
  return result;
}

int headless_error_dialog(int, const char* text, const char* caption, int edit_button) {
  std::vector<std::string> buttons;
  if (edit_button == 1) buttons.push_back("edit(disabled)");
  if (edit_button >= 2) buttons.push_back("edit");
  buttons.push_back("exit");
  int result = 0;
  DialogAnswer answer;
  if (next_answer(&answer)) {
    if (answer.button == 100 && edit_button >= 2) result = 1;
    else if (answer.button != 101)
      std::fprintf(stderr, "zepra: answer %s does not fit the error dialog; taking exit\n",
                   answer.button ? button_word(answer.button) : "text:");
  }
  log_dialog("error_dialog", caption, text, buttons, result ? "edit" : "exit");
  return result;
}

int headless_input_dialog(int, const char* caption, const char* text, const char* initial, int max_chars,
                          char* out, size_t out_size) {
  std::string result = initial ? initial : "";
  DialogAnswer answer;
  if (next_answer(&answer)) {
    if (answer.button == 0) {
      std::string sjis;
      if (utf8_to_sjis_string(answer.text.data(), answer.text.size(), &sjis)) result = sjis;
      else std::fprintf(stderr, "zepra: answer text:%s has no Shift-JIS form\n", answer.text.c_str());
    } else {
      std::fprintf(stderr, "zepra: answer %s does not fit an input dialog\n", button_word(answer.button));
    }
  }
  // Cut at max_chars characters (a two-byte character counts once) and at the buffer, never inside
  // a character.
  if (out_size > 0) copy_whole_characters(result, max_chars, out, out_size);
  result.resize(out_size > 0 ? std::strlen(out) : 0);
  log_dialog("input_dialog", caption, text, {"ok"}, "text:" + display_utf8(result.c_str()));
  return 1;
}

// ---------------------------------------------------------------------------------------------------
void headless_desktop(int* width, int* height, int* depth, int* refresh) {
  if (width) *width = state->desktop_width;
  if (height) *height = state->desktop_height;
  if (depth) *depth = 32;
  if (refresh) *refresh = 60;
}

int headless_clipboard_set(const char* text) {
  state->clipboard = text ? text : "";
  state->clipboard_has_text = true;
  return 0;
}

int headless_clipboard_get(char* out, size_t out_size) {
  if (!state->clipboard_has_text || !out || out_size == 0) return -1;
  return static_cast<int>(copy_whole_characters(state->clipboard, 0, out, out_size));
}

}  // namespace

int start_headless(const PlatformOptions& options) {
  delete state;
  state = new HeadlessState();
  state->clock_thread = std::this_thread::get_id();
  state->desktop_width = options.desktop_width;
  state->desktop_height = options.desktop_height;
  if (parse_answers(options.answers, &state->answers) != 0) return -1;
  if (options.input_file) {
    std::string error;
    if (load_input_file(options.input_file, &state->events, &error) != 0) {
      std::fprintf(stderr, "zepra: %s\n", error.c_str());
      return -1;
    }
  }
  shots_start(options);

  platform.back_end_name = "headless";
  platform.clock.now_ms = virtual_now_ms;
  platform.clock.sleep_ms = virtual_sleep_ms;
  platform.clock.local_time = virtual_local_time;
  platform.window.begin_frame = headless_begin_frame;
  platform.dialog.message_box = headless_message_box;
  platform.dialog.error_dialog = headless_error_dialog;
  platform.dialog.input_dialog = headless_input_dialog;
  platform.system.desktop = headless_desktop;
  platform.clipboard.set_text = headless_clipboard_set;
  platform.clipboard.get_text = headless_clipboard_get;
  message_state.hooks.presented = headless_presented;
  message_state.hooks.presented_on_any_thread = true;
  message_state.hooks.activate_next_on_destroy = true;
  message_state.hooks.work_area = headless_work_area;
  state->started = true;
  return 0;
}

void stop_headless() {
  if (!state || !state->started) return;
  shots_write_up_to(UINT64_MAX);
  state->started = false;
}

void headless_end_frame(uint64_t frame_number) {
  if (state && state->started) shots_write_up_to(frame_number);
}

void platform_claim_clock() {
  if (state) state->clock_thread = std::this_thread::get_id();
}
