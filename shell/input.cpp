// The input state: sampling the keyboard and the cursor every loop turn, and turning the samples into
// the per-frame counters, pseudo-keys and cursor hiding that scripts read.
//
// Who calls it: the message loop (sample_input, main thread) and run_frame (update_frame_inputs, the
// thread that runs frames). With threaded frames the two share key_state and the mouse fields without a
// lock: a frame may see a sample one loop turn old or newer, which is harmless.
#include "shell/input.h"

#include "platform/platform.h"
#include "shell/engine_state.h"
#include "shell/window_slots.h"

InputState input;
void (*pause_bookkeeping_hook)() = nullptr;

namespace {

int find_active_window() {
  for (int i = 0; i < 4; ++i) {
    if (window_slots[i].window_active) return i;
  }
  return -1;
}

bool down(int k) { return (input.key_state[k] & 0x80) != 0; }

}  // namespace

void sample_input() {
  input.active_window = find_active_window();
  if (input.active_window < 0) {
    input.key_state.fill(0);  // no engine window active: every key reads as up, the mouse stays put
    return;
  }
  if (platform.window.keyboard_state) platform.window.keyboard_state(input.key_state.data());
  // As the per-thread keyboard state of Windows: a button reads as down only after an engine window
  // received its press.
  for (int k : {kKeyMouseLeft, kKeyMouseRight, kKeyMouseMiddle}) {
    if (!(input.key_state[k] & 0x80)) {
      window_events.button_pressed_inside[k] = 0;
    } else if (!window_events.button_pressed_inside[k]) {
      input.key_state[k] = 0;
    }
  }

  int x = 0, y = 0;
  if (platform.window.cursor_position) platform.window.cursor_position(&x, &y);
  x -= input.presentation_offset_x;
  y -= input.presentation_offset_y;
  const bool stretched = engine.machine.fullscreen_stretch && input.full_screen && input.picture_width > 0 &&
                         input.picture_height > 0;
  for (WindowSlot& s : window_slots) {
    if (s.window == 0) continue;
    int cx = x, cy = y;
    if (stretched) {
      cx = static_cast<int>(static_cast<int64_t>(x) * s.width / input.picture_width);
      cy = static_cast<int>(static_cast<int64_t>(y) * s.height / input.picture_height);
    }
    if (platform.window.screen_to_client) platform.window.screen_to_client(s.window, &cx, &cy);
    s.mouse_x = cx;
    s.mouse_y = cy;
    s.mouse_outside = cx < 0 || cy < 0 || cx >= s.width || cy >= s.height;
  }
}

void run_key_step(int k) {
  const bool is_down = down(k);
  if (input.phase[k] == 0) {
    if (!is_down) {
      input.counter[k] -= 1;
    } else {
      input.counter[k] = 1;
      input.phase[k] = 2;
      input.press_count[k] += 1;
    }
  } else {
    if (!is_down) {
      input.counter[k] = -1;
      input.phase[k] = 0;
    } else {
      input.counter[k] += 1;
    }
  }
}

void reveal_cursor() {
  if (input.cursor_visible) return;
  window_slots[0].idle_pending = 0;
  input.cursor_request = 1;
  input.cursor_visible = 1;
}

void apply_cursor_request() {
  if (input.cursor_request == 2 && platform.window.show_cursor) platform.window.show_cursor(false);
  if (input.cursor_request == 1 && platform.window.show_cursor) platform.window.show_cursor(true);
  input.cursor_request = 0;
}

void update_frame_inputs() {
  // 1. Mouse buttons, wheel and movement.
  if (input.mouse_input_on) {
    const int active = input.active_window;
    if (active >= 0) {
      const WindowSlot& s = window_slots[active];
      if (s.mouse_outside) {
        // A button pressed outside does not count; one held since it was inside keeps counting.
        for (int k : {1, 2, 4, 5, 6, 7}) {
          if (input.counter[k] <= 0) input.key_state[k] = 0;
        }
      } else {
        if (window_events.wheel_delta > 0) input.key_state[kKeyWheelAway] = 0x80;
        if (window_events.wheel_delta < 0) input.key_state[kKeyWheelToward] = 0x80;
        input.key_state[kKeyMouseMoved] = window_events.mouse_moved ? 0x80 : 0;
      }
    }
    for (int k = 1; k <= 7; ++k) run_key_step(k);
  }
  // 2. The window procedure sets these again.
  window_events.wheel_delta = 0;
  window_events.mouse_moved = 0;

  // 3. The keyboard, then "any key".
  if (input.keyboard_input_on) {
    bool any = false;
    for (uint8_t k : kListedKeys) {
      run_key_step(k);
      any = any || down(k);
    }
    input.key_state[kKeyAny] = any ? 0x80 : 0;
    run_key_step(kKeyAny);
  }

  // 4. Keyboard-idle cursor hiding, on the main window.
  WindowSlot& main = window_slots[0];
  if (input.auto_hide_cursor && !main.idle_pending && input.counter[kKeyAny] > 0) {
    main.idle_pending = 1;
    main.idle_since = platform.clock.now_ms ? platform.clock.now_ms() : 0;
  }
  if (main.idle_pending) {
    if (main.idle_since + input.hide_delay < engine.frame_time && input.cursor_visible == 1) {
      input.cursor_request = 2;
      input.cursor_visible = 0;
    }
    if (input.auto_hide_cursor) {
      const bool reveal =
          main.mouse_outside || input.menu_popup_shown ||
          (input.counter[kKeyMouseMoved] > 0 && main.reveal_on_move) ||
          ((input.counter[1] > 0 || input.counter[2] > 0 || input.counter[4] > 0) && main.reveal_on_buttons) ||
          ((input.counter[5] > 0 || input.counter[6] > 0) && main.reveal_on_wheel);
      if (reveal) {
        main.idle_pending = 0;
        reveal_cursor();
      }
    }
  }
  // 5.
  apply_cursor_request();

  // 6. A minimised window is not active.
  for (WindowSlot& s : window_slots) {
    if (s.window && platform.window.is_minimised && platform.window.is_minimised(s.window)) s.window_active = 0;
  }

  // 7.
  if (pause_bookkeeping_hook) pause_bookkeeping_hook();

  // 8. A pending window drag becomes a caption drag of that window.
  if (input.drag_request) {
    input.drag_request = 0;
    const int slot = input.drag_slot;
    if (slot >= 0 && slot < 4 && window_slots[slot].window && platform.window.post_message) {
      const intptr_t point = static_cast<intptr_t>((static_cast<uint32_t>(input.drag_y & 0xFFFF) << 16) |
                                                   static_cast<uint32_t>(input.drag_x & 0xFFFF));
      platform.window.post_message(window_slots[slot].window, WM_NCLBUTTONDOWN, HTCAPTION, point);
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Input system variables 93-493 (the mapping is documented in input.h).

const std::array<int16_t, kInputCodeListSize> kInputCodeList = [] {
  std::array<int16_t, kInputCodeListSize> list{};
  for (int i = 0; i < 8; ++i) list[i] = static_cast<int16_t>(i);
  for (int i = 0; i < 117; ++i) list[8 + i] = kListedKeys[i];
  for (int i = 125; i < kInputCodeListSize; ++i) list[i] = -1;  // joystick buttons
  return list;
}();

namespace {

enum class SlotKind { kNone, kCounter, kPressCount, kDown, kJoystickCounter, kJoystickCount, kJoystickPress };

struct InputSlot {
  SlotKind kind;
  int entry;  // index into kInputCodeList, or the joystick direction
};

InputSlot input_slot_of(int number) {
  if (number >= 93 && number <= 221) return {SlotKind::kCounter, number - 93};
  if (number >= 222 && number <= 225) return {SlotKind::kJoystickCounter, number - 222};
  if (number == 226) return {SlotKind::kJoystickCount, 0};
  if (number >= 227 && number <= 354) return {SlotKind::kPressCount, number - 227};
  if (number == 356) return {SlotKind::kPressCount, 128};
  if (number >= 357 && number <= 360) return {SlotKind::kJoystickPress, number - 357};
  if (number >= 361 && number <= 488) return {SlotKind::kDown, number - 361};
  if (number >= 489 && number <= 493) return {SlotKind::kDown, number == 489 ? 128 : -1};
  return {SlotKind::kNone, 0};
}

}  // namespace

bool is_input_variable(int number) { return number >= kFirstInputVariable && number <= kLastInputVariable; }

bool input_variable_writable(int number) { return number >= 93 && number <= 360 && number != 355; }

int64_t read_input_variable(int number) {
  const InputSlot slot = input_slot_of(number);
  const int code = slot.entry >= 0 && slot.entry < kInputCodeListSize ? kInputCodeList[slot.entry] : -1;
  switch (slot.kind) {
    case SlotKind::kCounter: return code >= 0 ? input.counter[code] : 0;
    case SlotKind::kPressCount: return code >= 0 ? input.press_count[code] : 0;
    case SlotKind::kDown: return code >= 0 ? (input.phase[code] == 2 ? 1 : 0) : 0;
    default: return 0;  // joysticks are not read
  }
}

int store_input_variable(int number, int64_t value) {
  if (!input_variable_writable(number)) return -1;
  const InputSlot slot = input_slot_of(number);
  const int code = slot.entry >= 0 && slot.entry < kInputCodeListSize ? kInputCodeList[slot.entry] : -1;
  if (code < 0) return 0;  // joystick slots take the store and stay 0
  if (slot.kind == SlotKind::kCounter) input.counter[code] = value < 0 ? value : 0;
  if (slot.kind == SlotKind::kPressCount) input.press_count[code] = value > 0 ? value : 0;
  return 0;
}
