// What the back ends of the platform layer share with each other (never included by engine code).
//
// posix/ fills the services both back ends use as they are (files, text, processes, locks, shared
// memory); messages.cpp keeps the window table, the posted-message queue and the input state the
// back ends feed with Windows messages; headless/ and sdl/ fill the clock, windows and dialogs.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// ---------------------------------------------------------------------------------------------------
// POSIX services (posix/*.cpp).
void fill_posix_files(PlatformFiles* files);
void fill_posix_text(PlatformText* text);
void fill_posix_system(PlatformSystem* system);
void fill_posix_clock(PlatformClock* clock);

// Shift-JIS -> UTF-8 and back as std::string; false when the bytes do not convert.
bool sjis_to_utf8_string(const char* sjis, size_t length, std::string* out);
bool utf8_to_sjis_string(const char* utf8, size_t length, std::string* out);
// The UTF-8 form of an engine text for showing it (titles, boxes): bytes that do not convert become '?'.
std::string display_utf8(const char* sjis);
// The Shift-JIS form of outside text (clipboard, registry file): characters without one become '?'.
std::string lossy_sjis(const char* utf8, size_t length);
void fill_posix_registry(PlatformSystem* system);
// Copies the longest prefix of `sjis` that fits out_size - 1 bytes and, when max_chars > 0, holds
// at most max_chars characters, never cutting a two-byte character; returns its length. out_size > 0.
size_t copy_whole_characters(const std::string& sjis, int max_chars, char* out, size_t out_size);

// Runs a helper program without a shell; its standard output's first line and its exit code.
bool run_program_capture(const std::vector<std::string>& argv, std::string* out, int* exit_code);

// Polls the instance listener of this process (non-blocking); true when a second start asked this
// process to raise its main window since the last call. The message pump calls it.
bool poll_instance_signal(int* window);
// Stops listening (platform_stop) and removes the socket file.
void stop_instance_listener();

// ---------------------------------------------------------------------------------------------------
// The window table and message queue (messages.cpp), used by both back ends.
struct WindowRecord {
  bool used = false;
  PlatformWindowDesc desc{};
  std::string class_name, title;  // Shift-JIS copies
  int x = 0, y = 0, width = 0, height = 0;  // client area in screen coordinates
  bool visible = false, minimised = false, active = false;
  bool framed = true, resizable = false, topmost = false;
  void* native = nullptr;          // the back end's own window (SDL_Window*)
  void* renderer = nullptr;        // SDL_Renderer*
  void* texture = nullptr;         // SDL_Texture*
  int texture_width = 0, texture_height = 0;
  // The last presented picture.
  std::vector<uint32_t> picture;
  int picture_width = 0, picture_height = 0;
  uint64_t presented_serial = 0;
  bool present_pending = false;    // presented from another thread; the main thread shows it
  // Tells this window from an earlier one of the same id: ids are reused at once, Windows' handles
  // are not, so a message posted to a window that is gone must not reach its successor.
  uint64_t window_serial = 0;
  uint64_t activated_serial = 0;   // when the window was last activated (0: never)
};

constexpr int max_platform_windows = 16;

struct MessageRecord {
  int window;
  uint32_t msg;
  uintptr_t wparam;
  intptr_t lparam;
  uint64_t window_serial;          // the window's serial when the message was posted
};

struct BackEndHooks {
  // Called by the shared window code so that the back end mirrors the change on screen (may be null).
  void (*window_created)(WindowRecord* record);
  void (*window_destroyed)(WindowRecord* record);
  void (*window_shown)(WindowRecord* record);
  void (*window_moved)(WindowRecord* record);
  void (*window_titled)(WindowRecord* record);
  void (*window_styled)(WindowRecord* record);
  void (*window_raised)(WindowRecord* record);
  void (*presented)(WindowRecord* record);
  bool presented_on_any_thread;   // presented may run on the presenting thread (under picture_mutex)
  // When the active window is destroyed or hidden, activate the window that was active before it, as the
  // window system does (headless; a real window manager tells SDL itself).
  bool activate_next_on_destroy;
  void (*cursor_shown)(bool visible);
  // Turns the back end's pending events into posted messages (SDL: SDL_PollEvent).
  void (*gather_events)();
  // The work area windows are centred in.
  void (*work_area)(int* x, int* y, int* width, int* height);
};

struct MessageState {
  WindowRecord windows[max_platform_windows + 1];  // index = window id; 0 unused
  std::vector<MessageRecord> queue;                // posted messages, oldest first
  size_t queue_head = 0;
  uint64_t last_window_serial = 0;
  uint64_t last_activation = 0;
  bool quit_posted = false;
  int quit_code = 0;
  uint8_t keys[256] = {};                          // bit 7 = down, from the translated events
  int cursor_x = 0, cursor_y = 0;                  // screen coordinates
  bool cursor_visible = true;
  BackEndHooks hooks{};
  // Dropped-file lists by drop handle - 1 (an empty list once finished).
  std::vector<std::vector<std::string>> drops;
  std::thread::id main_thread;                     // the thread that started the platform
};
extern MessageState message_state;
// Guards the presented pictures: the frame thread may present while the main thread pumps.
extern std::mutex picture_mutex;

void fill_message_window(PlatformWindow* window);
void reset_message_state();
WindowRecord* window_record(int window);
// Posts a message (the queue never blocks).
void queue_message(int window, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// Key and button changes that the back end saw: updates the key state and posts the message with
// wParam and lParam built as Windows builds them.
void inject_key(int window, int virtual_key, bool down, int scan_code, bool extended);
void inject_mouse_move(int window, int client_x, int client_y);
void inject_button(int window, int button, bool down);   // 0 left, 1 right, 2 middle, 3/4 X buttons
void inject_wheel(int window, int delta);
void inject_focus(int window, bool active);
void inject_close(int window);
void inject_drop(int window, const std::vector<std::string>& paths_sjis);
void inject_menu(int window, int command);
// Releases every key and button (focus lost: the system no longer reports them down).
void release_all_keys();
// The MK_ flags of the current key state, for mouse messages.
uintptr_t mouse_key_flags();
// The window that holds the focus (0 when none).
int focused_window();
void store_presented_picture(WindowRecord* record, const uint32_t* pixels, int width, int height,
                             int pitch_bytes);

// ---------------------------------------------------------------------------------------------------
// Back ends.
int start_headless(const PlatformOptions& options);
void stop_headless();
void headless_end_frame(uint64_t frame_number);
// Returns 1 started, 0 no display (the caller falls back to headless), -1 failure.
int start_sdl(const PlatformOptions& options);
void stop_sdl();
void sdl_end_frame(uint64_t frame_number);

// The --shot list (shots.cpp), fed by both back ends.
void shots_start(const PlatformOptions& options);
void shots_note_presented(const WindowRecord* record);
void shots_write_up_to(uint64_t frame);

// Writes a BGRA picture as an 8-bit RGB PNG; 0 or -1 (reported on stderr).
int write_png_file(const char* path_utf8, const uint32_t* pixels, int width, int height);

// The answer words of dialogs (headless --answer) and the log of every box shown.
struct DialogAnswer {
  int button;            // IDYES, IDNO, ... or 0 for a text answer
  std::string text;      // text:WORDS
};
int parse_answers(const char* list, std::vector<DialogAnswer>* out);
// Button ids of a MB_ style, in order, and the default one.
int message_box_buttons(uint32_t style, int out_ids[3]);
int message_box_default(uint32_t style);
const char* button_word(int id);
// Appends one box to the dialog log (when --dialog-log was given).
void log_dialog(const char* kind, const char* caption_sjis, const char* text_sjis,
                const std::vector<std::string>& buttons, const std::string& answer);
