// The four window slots: slot 0 is the main window, slots 1-3 are sub-windows opened by scripts. All share
// one window class and one window procedure; window events reach the scripts through `window_events`.
//
// Who calls it: the shell creates the slots and the main window; composition (graphics) reads width,
// height, visible, root_layer and window; window commands and the script machine read and clear the event
// values. Threads: the window procedure runs on the main thread; the frame thread reads the fields without
// a lock (each is one byte or one 32-bit value written in one store).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct ObjectNode;

enum : uint8_t {
  kCloseNotify = 0,    // the close box only raises the close request for the scripts
  kCloseConfirm = 1,   // ask "終了します。よろしいですか？" first
  kCloseAndEnd = 2,    // close and end the engine without asking
  kCloseWindowOnly = 3 // close this window, the engine goes on
};

struct BitmapHeader {        // what presentation keeps per window (height stored negated: top-down rows)
  uint32_t size = 40;
  int32_t width = 0, height = 0;
  uint16_t planes = 1, bit_count = 32;
};

struct WindowSlot {
  int32_t index = 0;
  int32_t width = 0, height = 0;     // client size; slot 0: the screen size of the project configuration
  int32_t show_level = 256;          // shown only while show_level > 0 and visible > 0
  uint8_t visible = 0;               // compose and present skip a slot whose value is 0
  uint8_t class_registered = 0;
  uint8_t close_mode = kCloseConfirm;
  uint8_t reserved_flag = 1;         // set by argument 13 of set_window; no effect
  uint8_t minimize_allowed = 1;      // 0: the minimise box only raises the minimise request
  char title[263] = {};              // Shift-JIS
  ObjectNode* root_layer = nullptr;  // the canvas shown in this window (a node of the layer tree)
  char root_layer_path[256] = {};    // its path, for the window commands ("W0" for slot 0)
  char menu_path[256] = {};
  uint8_t need_clear = 0;            // clear to black when the root is hidden
  int32_t presentation_state[25] = {100};  // first value 100, the rest 0; then the client size again
  int32_t presentation_width = 0, presentation_height = 0;
  int window = 0;                    // platform window id; 0 none
  uint8_t window_active = 0;
  int32_t mouse_x = 0, mouse_y = 0;  // client coordinates, sampled every loop turn
  uint8_t mouse_outside = 1;
  uint8_t reveal_on_move = 1, reveal_on_buttons = 1, reveal_on_wheel = 1;
  uint8_t idle_pending = 0;
  uint32_t idle_since = 0;
  BitmapHeader bitmap_header;
};

extern std::array<WindowSlot, 4> window_slots;
// -1 closed, 1 open; start-up sets slot 0 to 1, WM_CLOSE sets -1.
extern std::array<int32_t, 4> slot_state;
// Whether the four slot records exist (created by create_window_slots during start-up).
extern bool window_slots_created;

// Window-event values for the scripts; read and cleared by the script machine.
struct WindowEvents {
  int32_t last_menu_command = 0;     // WM_COMMAND: low word of wParam
  int32_t last_key = 0;              // WM_KEYDOWN: wParam
  int32_t last_mouse_button = 0;     // 1 left, 2 right, 4 middle
  uint8_t close_request = 0;         // close box with close mode 0
  uint8_t minimise_request = 0;      // minimise box with minimize_allowed 0
  int32_t maximise_request = 0;      // maximise box: slot index + 1
  std::vector<std::string> dropped_files;  // WM_DROPFILES (at most 65 536 names of at most 260 bytes)
  uint8_t mouse_moved = 0;           // consumed by update_frame_inputs every frame
  int32_t wheel_delta = 0;           // consumed by update_frame_inputs every frame
  uint8_t suppress_screen_saver = 1; // while set, the system screen saver does not start
  uint8_t modal_dialog_open = 0;     // the confirmation box (or another modal dialog) is showing
  // Mouse buttons 1, 2, 4 whose press an engine window received. The keyboard state of Windows is per
  // thread, so a button pressed over another program never reads as down; the platform's state is
  // global, and sample_input masks it with these (cleared when the button is seen up).
  std::array<uint8_t, 8> button_pressed_inside{};
};
extern WindowEvents window_events;

constexpr int kMaxDroppedFiles = 65536;
constexpr int kMaxDroppedName = 260;

// Resets the four slot records to their initial values. 0 (cannot fail on this platform).
[[nodiscard]] int create_window_slots();

// Creates the slot's window (hidden) with the slot's size and title, centred in the work area.
// 1 created, 0 failed.
int create_main_window(int slot, const char* class_name, const char* title);

// The window procedure of every engine window (platform window id, Windows message numbers).
intptr_t window_proc(int window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Marks the whole root layer dirty, presents it at once, and leaves it dirty for the next frame.
void repaint_slot(int slot);

// The slot whose window is `window`, or -1.
int slot_of_window(int window);

// Hooks the window procedure calls that belong to other subsystems, left empty until they exist:
// the tray icon and window-region picture cleanup, the menus of the menu-bar table, ending a drag,
// movie notifications. Each may be set by its owner.
struct WindowHooks {
  void (*main_window_destroyed)() = nullptr;  // tray icon, window region
  void (*destroy_menu_bar_menus)() = nullptr;
  void (*end_drag)() = nullptr;
  void (*window_drag_test)(int slot) = nullptr;
  void (*movie_notification)(uint32_t message, uintptr_t wparam) = nullptr;
  void (*tray_notification)(uintptr_t wparam, intptr_t lparam) = nullptr;
};
extern WindowHooks window_hooks;
