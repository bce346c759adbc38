// The window slots, the main window and the window procedure shared by every engine window.
//
// What it owns: window_slots, slot_state, window_events. Who calls it: engine_init creates the slots and
// the main window; the platform layer delivers every window message to window_proc on the main thread.
// The frame thread reads the slot fields and event values without a lock (single stores).
#include <cstdio>
#include <cstring>

#include "graphics/layers.h"
#include "platform/platform.h"
#include "shell/engine.h"
#include "shell/engine_state.h"
#include "shell/input.h"
#include "shell/sjis_texts.h"
#include "shell/window_slots.h"

std::array<WindowSlot, 4> window_slots;
std::array<int32_t, 4> slot_state{-1, -1, -1, -1};
bool window_slots_created = false;
WindowEvents window_events;
WindowHooks window_hooks;

// Overwrites each slot with a fresh record, which drops its window id and root layer pointer
// without destroying either. Run it before any window exists: after a second call, slot_of_window
// would no longer recognise windows that are still open. The hooks are not touched, so those set
// earlier stay in place.
int create_window_slots() {
  for (int i = 0; i < 4; ++i) {
    window_slots[i] = WindowSlot{};
    window_slots[i].index = i;
    // Slots 1 to 3 start at 1, yet repaint_slot still skips them until they have both a window and
    // a root layer.
    window_slots[i].visible = i == 0 ? 0 : 1;  // slot 0 takes it from the project configuration
    slot_state[i] = -1;
  }
  std::snprintf(window_slots[0].root_layer_path, sizeof window_slots[0].root_layer_path, "W0");
  window_events = WindowEvents{};
  window_slots_created = true;
  return 0;
}

int slot_of_window(int window) {
  // An id of 0 marks an empty slot, so it must be refused here. With only slot 0 open, a search
  // for 0 would otherwise return slot 1.
  if (window <= 0) return -1;
  for (int i = 0; i < 4; ++i) {
    if (window_slots[i].window == window) return i;
  }
  return -1;
}

// The slot's width and height must be filled in first, as they are copied into the description. On
// failure the slot is left unchanged. On success slot_state is not updated here; that is left to
// the caller.
int create_main_window(int slot, const char* class_name, const char* title) {
  if (slot < 0 || slot > 3 || !platform.window.create) return 0;
  WindowSlot& s = window_slots[slot];
  const bool framed_game = engine.config.framed_window != 0;
  PlatformWindowDesc desc{};
  desc.class_name = class_name;
  desc.title = title;
  desc.width = s.width;
  desc.height = s.height;
  // Centred in the work area; a sub-window of a framed game starts at the top-left corner.
  desc.x = desc.y = (slot != 0 && framed_game) ? 0 : PLATFORM_CENTRED;
  // This case comes first and overrides the frame settings for every slot. Otherwise only slot 0
  // follows the configuration, and a sub-window has a frame even when the main window has none.
  if (engine.fits_desktop) {
    desc.framed = false;                  // a borderless popup over the whole desktop
  } else if (slot == 0) {
    desc.framed = framed_game;
    desc.resizable = framed_game && engine.config.resizable_frame != 0;
  } else {
    desc.framed = true;
  }
  desc.topmost = framed_game && engine.screen_saver_mode != 0;
  desc.tool_window = !framed_game && slot == 0;
  desc.proc = window_proc;
  // window_proc does not use this value; it finds the slot from the window id.
  desc.user_data = slot;
  const int window = platform.window.create(&desc);
  if (window <= 0) return 0;
  s.class_registered = 1;
  // Messages that arrive for the new id before this store match no slot and get the default
  // handling.
  s.window = window;
  // This is the size that WM_SIZE restores when the frame is not resizable.
  s.presentation_width = s.width;
  s.presentation_height = s.height;
  s.bitmap_header.width = s.width;
  s.bitmap_header.height = -s.height;
  return 1;
}

// Presents the slot's whole root layer at once (WM_PAINT, activation). The root stays marked dirty, so
// the next frame composes it again.
void repaint_slot(int slot) {
  // The range test must stay first because it guards the indexing that follows.
  if (slot < 0 || slot > 3 || window_slots[slot].window == 0 || !window_slots[slot].root_layer) return;
  mark_layer_dirty(window_slots[slot].root_layer);
  present_root_now(slot);
}

namespace {

intptr_t default_handling(int window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return platform.window.default_proc ? platform.window.default_proc(window, message, wparam, lparam) : 0;
}

// The close box with close mode 1: ask, and let the close through only on "Yes".
bool confirm_close(int slot) {
  engine.quit_box_open = 1;
  window_events.modal_dialog_open = 1;
  if (window_hooks.end_drag) window_hooks.end_drag();
  reveal_cursor();
  apply_cursor_request();
  int answer = IDYES;
  if (platform.dialog.message_box) {
    answer = platform.dialog.message_box(window_slots[slot].window, kTextQuitConfirm, window_slots[slot].title,
                                         MB_ICONINFORMATION | MB_YESNO);
  }
  engine.quit_box_open = 0;
  window_events.modal_dialog_open = 0;
  if (answer != IDYES) return false;
  engine.quit_requested = 1;
  return true;
}

// A return of 0 swallows the command, while a break hands it to the default handling, which
// carries it out. For SC_CLOSE on Windows that means a WM_CLOSE follows, and window_proc destroys
// the window there.
intptr_t system_command(int slot, int window, uintptr_t wparam, intptr_t lparam) {
  WindowSlot& s = window_slots[slot];
  // Windows uses the low four bits of the command internally, so they are masked off before
  // comparing: 0xF032, from a double click on the title bar, becomes 0xF030, SC_MAXIMIZE.
  switch (static_cast<uint32_t>(wparam & 0xFFF0)) {
    case SC_MINIMIZE:
      if (s.minimize_allowed) break;
      window_events.minimise_request = 1;
      return 0;
    case SC_SCREENSAVE:
      // In screen-saver mode the command passes even while suppress_screen_saver is set.
      if (engine.screen_saver_mode) break;
      if (window_events.suppress_screen_saver) return 0;
      break;
    case SC_CLOSE:
      switch (s.close_mode) {
        case kCloseNotify: window_events.close_request = 1; return 0;
        case kCloseConfirm:
          if (!confirm_close(slot)) return 0;
          break;
        case kCloseAndEnd: engine.quit_requested = 1; break;
        default: break;  // close this window only
      }
      break;
    case SC_MAXIMIZE:
      // One is added so that 0 can mean no request; slot 0 stores 1.
      window_events.maximise_request = slot + 1;  // the maximise box never maximises
      return 0;
    case SC_KEYMENU:
      return 0;  // the keyboard never opens the system menu
    default: break;
  }
  return default_handling(window, WM_SYSCOMMAND, wparam, lparam);
}

// Each drop replaces the previous list. Index -1 asks for the number of files, and a negative
// result simply leaves the list empty.
void take_dropped_files(uintptr_t drop) {
  window_events.dropped_files.clear();
  if (!platform.window.dropped_file) return;
  int count = platform.window.dropped_file(drop, -1, nullptr, 0);
  if (count > kMaxDroppedFiles) count = kMaxDroppedFiles;
  for (int i = 0; i < count; ++i) {
    char name[kMaxDroppedName + 1];
    // A name that cannot be read is skipped, so the list may be shorter than the count.
    if (platform.window.dropped_file(drop, i, name, sizeof name) < 0) continue;
    name[kMaxDroppedName] = 0;
    window_events.dropped_files.emplace_back(name);
  }
  // Must come after the loop, since the names are read through this handle; the list holds its own
  // copies.
  if (platform.window.drop_finish) platform.window.drop_finish(drop);
}

}  // namespace

// Cases that return keep the message from the default handling; cases that break still reach it at
// the end.
intptr_t window_proc(int window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  const int slot = slot_of_window(window);
  if (slot < 0) return default_handling(window, message, wparam, lparam);
  WindowSlot& s = window_slots[slot];

  switch (message) {
    case WM_PAINT:
      // The default handling must still follow: on Windows it validates the painted area, and
      // without that WM_PAINT would keep coming.
      repaint_slot(slot);
      break;
    case WM_SIZE:
      if (!engine.config.resizable_frame && platform.window.get_client_rect && platform.window.set_client_rect) {
        int x = 0, y = 0, w = 0, h = 0;
        platform.window.get_client_rect(window, &x, &y, &w, &h);
        const int want_w = s.presentation_width > 0 ? s.presentation_width : s.width;
        const int want_h = s.presentation_height > 0 ? s.presentation_height : s.height;
        // Resizing only on a difference also ends the chain if set_client_rect causes another
        // WM_SIZE. A client area of 800x600 with a presentation size of 640x480 is set back once,
        // and the next message finds them equal.
        if (w != want_w || h != want_h) {
          platform.window.set_client_rect(window, x, y, want_w, want_h);  // keeps the top-left corner
          repaint_slot(slot);
        }
      }
      break;
    case WM_COMMAND:
      window_events.last_menu_command = static_cast<int32_t>(wparam & 0xFFFF);
      break;
    case WM_CLOSE:
      slot_state[slot] = -1;
      if (platform.window.destroy) platform.window.destroy(window);
      // The default handling would destroy the window itself, so it is not called after the
      // explicit destroy.
      return 0;
    case WM_DESTROY:
      if (slot == 0 && window_hooks.main_window_destroyed) window_hooks.main_window_destroyed();
      s.window_active = 0;
      // The test is on the close mode, not the slot: a sub-window with any mode but
      // kCloseWindowOnly also posts the quit message.
      if (s.close_mode != kCloseWindowOnly) {
        if (window_hooks.destroy_menu_bar_menus) window_hooks.destroy_menu_bar_menus();
        if (platform.window.post_quit) platform.window.post_quit(0);
      }
      {
        // The id is cleared only after this call. Later messages for the window then match no
        // slot.
        const intptr_t r = default_handling(window, message, wparam, lparam);
        s.window = 0;  // nothing presents to a destroyed window
        return r;
      }
    case WM_ACTIVATE:
      // The low word is the activation state, 0 for inactive; the high word tells whether the
      // window is minimised and must not count.
      s.window_active = (wparam & 0xFFFF) != 0;
      repaint_slot(slot);
      break;
    case WM_ACTIVATEAPP:
      repaint_slot(slot);
      return 0;
    case WM_SYSCOMMAND:
      return system_command(slot, window, wparam, lparam);
    case WM_KEYDOWN:
      window_events.last_key = static_cast<int32_t>(wparam);
      break;
    case WM_SYSKEYDOWN:
      // By default F10 and Alt alone would activate the menu. Other system keys pass, so Alt+F4
      // still arrives as SC_CLOSE.
      if (wparam == VK_F10 || wparam == VK_MENU) return 0;
      break;
    case WM_MOUSEMOVE:
      window_events.mouse_moved = 0x80;
      return 0;
    case WM_LBUTTONDOWN:
      window_events.last_mouse_button = 1;
      // The button code is itself the index, so the middle button uses entry 4.
      window_events.button_pressed_inside[1] = 1;
      if (window_hooks.window_drag_test) window_hooks.window_drag_test(slot);
      return 0;
    case WM_RBUTTONDOWN:
      window_events.last_mouse_button = 2;
      window_events.button_pressed_inside[2] = 1;
      return 0;
    case WM_MBUTTONDOWN:
      window_events.last_mouse_button = 4;
      window_events.button_pressed_inside[4] = 1;
      return 0;
    case WM_MOUSEWHEEL:
      // The high word is signed: 0xFF88 becomes -120, not 65416.
      window_events.wheel_delta = static_cast<int16_t>((wparam >> 16) & 0xFFFF);
      return 0;
    case WM_DROPFILES:
      take_dropped_files(wparam);
      break;
    case MM_MCINOTIFY:
    case 0x4C8:
      if (window_hooks.movie_notification) window_hooks.movie_notification(message, wparam);
      return 0;
    case WM_APP + 1:
      if (window_hooks.movie_notification) window_hooks.movie_notification(message, wparam);
      break;
    case WM_USER + 10:
      if (slot == 0 && wparam == 123) {
        if (window_hooks.tray_notification) window_hooks.tray_notification(wparam, lparam);
        return 0;
      }
      break;
    default:
      break;
  }
  return default_handling(window, message, wparam, lparam);
}
