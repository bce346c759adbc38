// The per-frame picture of the input that scripts read: for every virtual key a signed frame counter
// (how long held or released), a press count and the last sampled key state; pseudo-keys 0-7 for "any
// key", the mouse buttons, the wheel and mouse movement; the cursor position per window slot (in
// window_slots.h).
//
// Who calls it: the message loop calls sample_input every turn (main thread); the frame calls
// update_frame_inputs first thing (frame thread). The script machine reads `input` directly and reads /
// writes the input system variables 93-493 through read_input_variable / store_input_variable.
#pragma once

#include <array>
#include <cstdint>

// Pseudo-key codes.
enum : int {
  kKeyAny = 0,         // any of the 117 listed keyboard keys is down
  kKeyMouseLeft = 1,
  kKeyMouseRight = 2,
  kKeyMouseMiddle = 4,
  kKeyWheelAway = 5,   // wheel turned away from the user in this frame (or X button 1)
  kKeyWheelToward = 6, // wheel turned toward the user in this frame (or X button 2)
  kKeyMouseMoved = 7,  // the mouse moved over an engine window in this frame
};

// The 117 keyboard keys the engine follows, in the order the key step runs over them.
constexpr std::array<uint8_t, 117> kListedKeys = [] {
  std::array<uint8_t, 117> keys{};
  int n = 0;
  auto add = [&](int from, int to) { for (int k = from; k <= to; ++k) keys[n++] = static_cast<uint8_t>(k); };
  add(0x08, 0x09); add(0x0D, 0x0D); add(0x10, 0x13); add(0x1B, 0x1B); add(0x20, 0x28); add(0x2C, 0x2F);
  add(0x30, 0x39); add(0x41, 0x5A); add(0x60, 0x87); add(0x90, 0x91); add(0xA0, 0xA5); add(0xBA, 0xC0);
  add(0xDB, 0xDE); add(0xE2, 0xE2);
  return keys;
}();

struct InputState {
  std::array<uint8_t, 256> key_state{};     // last sample; bit 7 = down
  std::array<uint8_t, 256> phase{};         // 0 up, 2 down
  std::array<int64_t, 256> counter{};       // >0 frames down (1 in the first), <0 -(frames since up)
  std::array<int64_t, 256> press_count{};   // times the key went down since start

  uint8_t mouse_input_on = 1;               // 0: codes 1-7 are not updated
  uint8_t keyboard_input_on = 1;            // 0: the listed keys and code 0 are not updated
  uint8_t auto_hide_cursor = 1;             // keyboard-idle cursor hiding
  uint32_t hide_delay = 2500;               // ms after a key press before the cursor is hidden
  uint8_t cursor_visible = 1;               // whether the engine has left the cursor shown
  uint8_t cursor_request = 0;               // 0 nothing, 1 show, 2 hide; applied once per frame
  int active_window = -1;                   // first slot whose window_active is set, or -1

  // Full-screen stretch (set by the full-screen code): presentation offsets and picture size.
  int presentation_offset_x = 0, presentation_offset_y = 0;
  int picture_width = 0, picture_height = 0;
  uint8_t full_screen = 0;
  uint8_t menu_popup_shown = 0;             // the menu-bar popup is on screen

  // A window-drag request (window commands): posted as WM_NCLBUTTONDOWN by the next frame.
  uint8_t drag_request = 0;
  int drag_slot = 0, drag_x = 0, drag_y = 0;
};
extern InputState input;

// Called every loop turn: keyboard state of the active window and the cursor in every slot.
void sample_input();
// Called first in every frame: counters, pseudo-keys, cursor hiding, minimised windows, pause bookkeeping,
// the pending window drag.
void update_frame_inputs();
// Shows the cursor again if the engine hid it.
void reveal_cursor();
// Applies the cursor request (show / hide) and clears it.
void apply_cursor_request();
// The key step for code k: down = bit 7 of key_state[k].
void run_key_step(int k);

// Pause bookkeeping of the script machine, called by update_frame_inputs; set by bind_handlers.
extern void (*pause_bookkeeping_hook)();

// ---------------------------------------------------------------------------------------------------
// Input system variables 93-493.
//
// Input slot n (n >= 1) is system variable 92 + n, and system variable 90 with index n reads the same
// slot. The slots are built over one list of 129 input codes, the input code list:
//   entries 0-7      pseudo-keys 0..7 (entry 3 is VK_CANCEL, which never changes)
//   entries 8-124    the 117 listed keys in list order
//   entries 125-128  joystick buttons 1-4 (joysticks are not read: always 0)
//
//   93-221   counter of input code list entries 0-128                 writable, keeps only values < 0
//   222-225  joystick directions up, down, left, right (always 0)     writable, keeps only values < 0
//   226      number of joysticks (0)                                  writable, ignored
//   227-354  press_count of input code list entries 0-127             writable, keeps only values > 0
//   355      not an input state (reads 0)
//   356      press_count of entry 128 (joystick button 4)              writable, keeps only values > 0
//   357-360  press counts of the joystick directions (always 0)      writable, keeps only values > 0
//   361-488  down state (1 / 0) of input code list entries 0-127      read-only
//   489-493  down state of entry 128 and of the four directions (0)   read-only
//
// "keeps only values < 0": a store of v sets the slot to v when v < 0, else to 0 (so a script can mark a
// key as released for some frames, or clear it). "keeps only values > 0" likewise for v > 0.
constexpr int kFirstInputVariable = 93;
constexpr int kLastInputVariable = 493;
constexpr int kInputCodeListSize = 129;
extern const std::array<int16_t, kInputCodeListSize> kInputCodeList;  // virtual-key code, or -1 joystick

// True when `number` is an input system variable (93-493).
bool is_input_variable(int number);
// Whether scripts may write it (93-360).
bool input_variable_writable(int number);
// Reads input slot `number - 92`.
int64_t read_input_variable(int number);
// Stores with the rule above. Returns 0, or -1 for a read-only or unknown number (not reported here: the
// caller reports its own "read-only system variable" error).
int store_input_variable(int number, int64_t value);
