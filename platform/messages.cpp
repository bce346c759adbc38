// Windows and the message flow, shared by both back ends.
//
// Owns the window table, the queue of posted messages and the input state (the keyboard as
// GetKeyboardState would give it, the cursor's screen position). Back ends turn their own events
// (SDL events, lines of the headless input file) into the inject_* calls, which update the state and
// post the message with wParam and lParam built as Windows builds them, so the engine's window
// procedure reads as its tables are written. The engine pumps with window.pump_one. Main thread only;
// key_down, keyboard_state and cursor_position are plain reads that the frame thread may make too.
#include "platform/internal.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

// picture_mutex covers the presented pictures and the wiping of a record; the rest of this state
// changes without a lock, so only the main thread may change it.
MessageState message_state;
// window_present, show_pending_pictures and window_destroy run back-end hooks while they hold
// this. It is not recursive, so such a hook must not call back into them.
std::mutex picture_mutex;

namespace {

// Windows' set-1 scan codes of the keys the engine lists, for the lParam of key messages.
struct ScanCode {
  uint8_t vk, scan;
  bool extended;
};
constexpr ScanCode scan_codes[] = {
    {0x08, 0x0E, false}, {0x09, 0x0F, false}, {0x0D, 0x1C, false}, {0x10, 0x2A, false},
    {0x11, 0x1D, false}, {0x12, 0x38, false}, {0x13, 0x45, false}, {0x14, 0x3A, false},
    {0x1B, 0x01, false}, {0x20, 0x39, false}, {0x21, 0x49, true},  {0x22, 0x51, true},
    {0x23, 0x4F, true},  {0x24, 0x47, true},  {0x25, 0x4B, true},  {0x26, 0x48, true},
    {0x27, 0x4D, true},  {0x28, 0x50, true},  {0x2C, 0x37, true},  {0x2D, 0x52, true},
    {0x2E, 0x53, true},  {0x30, 0x0B, false}, {0x31, 0x02, false}, {0x32, 0x03, false},
    {0x33, 0x04, false}, {0x34, 0x05, false}, {0x35, 0x06, false}, {0x36, 0x07, false},
    {0x37, 0x08, false}, {0x38, 0x09, false}, {0x39, 0x0A, false}, {0x41, 0x1E, false},
    {0x42, 0x30, false}, {0x43, 0x2E, false}, {0x44, 0x20, false}, {0x45, 0x12, false},
    {0x46, 0x21, false}, {0x47, 0x22, false}, {0x48, 0x23, false}, {0x49, 0x17, false},
    {0x4A, 0x24, false}, {0x4B, 0x25, false}, {0x4C, 0x26, false}, {0x4D, 0x32, false},
    {0x4E, 0x31, false}, {0x4F, 0x18, false}, {0x50, 0x19, false}, {0x51, 0x10, false},
    {0x52, 0x13, false}, {0x53, 0x1F, false}, {0x54, 0x14, false}, {0x55, 0x16, false},
    {0x56, 0x2F, false}, {0x57, 0x11, false}, {0x58, 0x2D, false}, {0x59, 0x15, false},
    {0x5A, 0x2C, false}, {0x5B, 0x5B, true},  {0x5C, 0x5C, true},  {0x5D, 0x5D, true},
    {0x60, 0x52, false}, {0x61, 0x4F, false}, {0x62, 0x50, false}, {0x63, 0x51, false},
    {0x64, 0x4B, false}, {0x65, 0x4C, false}, {0x66, 0x4D, false}, {0x67, 0x47, false},
    {0x68, 0x48, false}, {0x69, 0x49, false}, {0x6A, 0x37, false}, {0x6B, 0x4E, false},
    {0x6D, 0x4A, false}, {0x6E, 0x53, false}, {0x6F, 0x35, true},  {0x70, 0x3B, false},
    {0x71, 0x3C, false}, {0x72, 0x3D, false}, {0x73, 0x3E, false}, {0x74, 0x3F, false},
    {0x75, 0x40, false}, {0x76, 0x41, false}, {0x77, 0x42, false}, {0x78, 0x43, false},
    {0x79, 0x44, false}, {0x7A, 0x57, false}, {0x7B, 0x58, false}, {0x90, 0x45, true},
    {0x91, 0x46, false}, {0xA0, 0x2A, false}, {0xA1, 0x36, false}, {0xA2, 0x1D, false},
    {0xA3, 0x1D, true},  {0xA4, 0x38, false}, {0xA5, 0x38, true},  {0xBA, 0x27, false},
    {0xBB, 0x0D, false}, {0xBC, 0x33, false}, {0xBD, 0x0C, false}, {0xBE, 0x34, false},
    {0xBF, 0x35, false}, {0xC0, 0x29, false}, {0xDB, 0x1A, false}, {0xDC, 0x2B, false},
    {0xDD, 0x1B, false}, {0xDE, 0x28, false}, {0xE2, 0x56, false},
};

const ScanCode* find_scan_code(int vk) {
  for (const ScanCode& entry : scan_codes)
    if (entry.vk == vk) return &entry;
  return nullptr;
}

// Packs two numbers as the low and high word. Each half keeps its low 16 bits, so negative
// coordinates survive as 16-bit two's complement: (-5, 10) gives 0x000AFFFB. Going through
// uint32_t leaves the upper half of a 64-bit lParam zero.
intptr_t make_lparam(int low, int high) {
  return static_cast<intptr_t>(static_cast<uint32_t>((static_cast<uint32_t>(high) & 0xFFFFu) << 16 |
                                                     (static_cast<uint32_t>(low) & 0xFFFFu)));
}

void set_key(int vk, bool down) { message_state.keys[vk & 0xFF] = down ? 0x80 : 0x00; }
bool key_is_down(int vk) { return (message_state.keys[vk & 0xFF] & 0x80) != 0; }

// The generic Shift, Ctrl and Alt are down while either side is.
void update_generic(int generic, int left, int right) {
  set_key(generic, key_is_down(left) || key_is_down(right));
}

// Key messages carry the generic code in wParam, while the key table keeps both sides apart.
int generic_of(int vk) {
  switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return vk;
  }
}

// The window is looked up at the moment of the call, so a message to a window that is gone gives
// 0. The serial is not compared here; window_pump_one does that for posted messages.
intptr_t dispatch(const MessageRecord& message) {
  WindowRecord* record = window_record(message.window);
  if (!record || !record->desc.proc) return 0;
  return record->desc.proc(message.window, message.msg, message.wparam, message.lparam);
}

// Runs the procedure at once, ahead of all that is queued. The serial 0 is a filler, since
// dispatch does not read it.
intptr_t window_send(int window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  return dispatch({window, msg, wparam, lparam, 0});
}

void window_drop_finish(uintptr_t drop);

void window_post(int window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  queue_message(window, msg, wparam, lparam);
}

// The window that takes the focus back when the active window `gone` is destroyed or hidden: the one
// active before it, as Windows gives it to the next window (headless; SDL hears it from the window
// manager). 0 when there is none.
int previous_active_window(int gone) {
  if (!message_state.hooks.activate_next_on_destroy) return 0;
  int next = 0;
  for (int i = 1; i <= max_platform_windows; ++i) {
    const WindowRecord& other = message_state.windows[i];
    if (i != gone && other.used && other.active) return 0;  // another window already took it
    // Picks the highest activated_serial among the windows on screen: if 1, 2 and 3 have the
    // serials 4, 9 and 7 and 2 goes away, 3 is next. A window that was never activated is passed
    // over.
    if (i != gone && other.used && other.visible && !other.minimised && other.activated_serial != 0 &&
        (!next || other.activated_serial > message_state.windows[next].activated_serial))
      next = i;
  }
  return next;
}

// Activates `next` after `gone` lost the focus, within the application (no WM_ACTIVATEAPP).
void activate_instead(int next, int gone) {
  // The flag is set before the messages go out, so a procedure that asks is_active already gets
  // true.
  message_state.windows[next].active = true;
  message_state.windows[next].activated_serial = ++message_state.last_activation;
  window_send(next, WM_ACTIVATE, WA_ACTIVE, 0);
  window_send(next, WM_SETFOCUS, static_cast<uintptr_t>(gone), 0);
}

void window_destroy(int window) {
  WindowRecord* record = window_record(window);
  if (!record) return;
  // Kept aside because active is cleared before the procedure runs; that way a destroy called
  // again from inside WM_ACTIVATE does not send that message a second time.
  const bool was_active = record->active;
  if (record->active) {
    record->active = false;
    window_send(window, WM_ACTIVATE, WA_INACTIVE, 0);
  }
  window_send(window, WM_DESTROY, 0, 0);
  record = window_record(window);  // the procedure may have destroyed it already
  if (!record) return;
  {
    std::lock_guard<std::mutex> hold(picture_mutex);  // the frame thread may be presenting to it
    // The hook has to run first: the native, renderer and texture pointers are lost when the
    // record is reset.
    if (message_state.hooks.window_destroyed) message_state.hooks.window_destroyed(record);
    *record = WindowRecord{};
  }
  if (!was_active) return;
  // Done after picture_mutex is released: the messages run engine code, which may call
  // window_present and lock it again.
  if (int next = previous_active_window(window)) activate_instead(next, window);
}

// Updates the flags, lets the back end mirror them, then settles the focus. Commands without a
// case of their own, SW_SHOW and SW_RESTORE among them, show the window and activate it.
void window_show(int window, int command) {
  WindowRecord* record = window_record(window);
  if (!record) return;
  bool activate = false;
  switch (command) {
    case SW_HIDE:
      record->visible = false;
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      record->visible = true;
      record->minimised = true;
      break;
    case SW_SHOWNOACTIVATE:
      record->visible = true;
      record->minimised = false;
      break;
    default:
      activate = !record->visible || record->minimised || !record->active;
      record->visible = true;
      record->minimised = false;
      break;
  }
  if (message_state.hooks.window_shown) message_state.hooks.window_shown(record);
  if (command == SW_HIDE || command == SW_MINIMIZE || command == SW_SHOWMINIMIZED) {
    if (record->active) {
      // Only hiding can hand the focus to another window of the application. Minimising drops it
      // through inject_focus, which also tells the windows by WM_ACTIVATEAPP that the application
      // is inactive.
      const int next = command == SW_HIDE ? previous_active_window(window) : 0;
      if (next) {
        record->active = false;
        window_send(window, WM_ACTIVATE, WA_INACTIVE, 0);
        window_send(window, WM_KILLFOCUS, static_cast<uintptr_t>(next), 0);
        activate_instead(next, window);
      } else {
        inject_focus(window, false);
      }
    }
  } else if (activate) {
    inject_focus(window, true);
  }
}

void window_set_title(int window, const char* title) {
  WindowRecord* record = window_record(window);
  if (!record) return;
  record->title = title ? title : "";
  if (message_state.hooks.window_titled) message_state.hooks.window_titled(record);
}

void window_post_quit(int exit_code) {
  // Only notes the wish to quit: window_pump_one reports it once the queue is empty, so messages
  // posted before still get their turn.
  message_state.quit_posted = true;
  message_state.quit_code = exit_code;
}

// Called from the main thread's pump. If the frame thread presented three times since the last
// pump, the picture was overwritten each time and only the last one is shown.
void show_pending_pictures() {
  std::lock_guard<std::mutex> hold(picture_mutex);
  for (int i = 1; i <= max_platform_windows; ++i) {
    WindowRecord& record = message_state.windows[i];
    if (!record.used || !record.present_pending) continue;
    record.present_pending = false;
    if (message_state.hooks.presented) message_state.hooks.presented(&record);
  }
}

// Handles at most one message per call and returns 1 when it took one, 0 for quit and 2 when
// nothing waits. Back-end events are gathered first, so input that has just come in can be
// delivered by the same call.
int window_pump_one() {
  show_pending_pictures();
  if (message_state.hooks.gather_events) message_state.hooks.gather_events();
  int raise = 0;
  if (poll_instance_signal(&raise)) {
    // A second start of this game asked for the main window.
    if (WindowRecord* record = window_record(raise)) {
      if (record->minimised) window_show(raise, SW_RESTORE);
      if (message_state.hooks.window_raised) message_state.hooks.window_raised(record);
    }
  }
  if (message_state.queue_head < message_state.queue.size()) {
    // Copied out, and the head moved on, before dispatch, because the procedure may post, which
    // can reallocate the queue, or pump again, which must find the next message.
    MessageRecord message = message_state.queue[message_state.queue_head++];
    if (message_state.queue_head == message_state.queue.size()) {
      message_state.queue.clear();
      message_state.queue_head = 0;
    }
    // Say window 2 had serial 5, was destroyed and made anew with serial 6: a message stamped 5 is
    // dropped. The result is still 1, so the caller goes on pumping.
    const WindowRecord* record = window_record(message.window);
    if (record && record->window_serial == message.window_serial) dispatch(message);
    else if (message.msg == WM_DROPFILES) window_drop_finish(message.wparam);  // nobody takes the files
    return 1;
  }
  if (message_state.quit_posted) {
    message_state.quit_posted = false;
    return 0;
  }
  return 2;
}

void window_present(int window, const uint32_t* pixels, int width, int height, int pitch_bytes) {
  if (!pixels || width <= 0 || height <= 0 || width > 32767 || height > 32767 || pitch_bytes < width * 4) return;
  std::lock_guard<std::mutex> hold(picture_mutex);
  // Looked up under the lock, so that window_destroy cannot wipe the record between this line and
  // the copy.
  WindowRecord* record = window_record(window);
  if (!record) return;
  store_presented_picture(record, pixels, width, height, pitch_bytes);
  // The back end's window belongs to the main thread: a picture presented by the frame thread is
  // shown at the main thread's next pump.
  if (std::this_thread::get_id() != message_state.main_thread && !message_state.hooks.presented_on_any_thread)
    record->present_pending = true;
  else if (message_state.hooks.presented) message_state.hooks.presented(record);
}

void window_get_client_rect(int window, int* x, int* y, int* width, int* height) {
  WindowRecord* record = window_record(window);
  WindowRecord none{};
  if (!record) record = &none;
  if (x) *x = record->x;
  if (y) *y = record->y;
  if (width) *width = record->width;
  if (height) *height = record->height;
}

void window_set_client_rect(int window, int x, int y, int width, int height) {
  WindowRecord* record = window_record(window);
  if (!record || width <= 0 || height <= 0) return;
  // Compared with the old values before they are replaced. Setting the same rectangle again sends
  // nothing, so a procedure that answers WM_SIZE with the same size does not loop.
  bool moved = record->x != x || record->y != y;
  bool sized = record->width != width || record->height != height;
  record->x = x;
  record->y = y;
  record->width = width;
  record->height = height;
  if (!moved && !sized) return;
  if (message_state.hooks.window_moved) message_state.hooks.window_moved(record);
  if (moved) window_send(window, WM_MOVE, 0, make_lparam(x, y));
  if (sized) window_send(window, WM_SIZE, 0, make_lparam(width, height));
}

bool window_is_minimised(int window) {
  WindowRecord* record = window_record(window);
  return record && record->minimised;
}

bool window_is_active(int window) {
  WindowRecord* record = window_record(window);
  return record && record->active;
}

void window_bring_to_front(int window) {
  WindowRecord* record = window_record(window);
  if (!record) return;
  if (message_state.hooks.window_raised) message_state.hooks.window_raised(record);
  if (record->visible && !record->active) inject_focus(window, true);
}

void window_cursor_position(int* x, int* y) {
  if (x) *x = message_state.cursor_x;
  if (y) *y = message_state.cursor_y;
}

void window_show_cursor(bool visible) {
  message_state.cursor_visible = visible;
  if (message_state.hooks.cursor_shown) message_state.hooks.cursor_shown(visible);
}

// The range is tested here because key_is_down masks its argument: 0x141 would read as 0x41.
bool window_key_down(int vk) { return vk >= 0 && vk < 256 && key_is_down(vk); }

void window_keyboard_state(uint8_t out[256]) { std::memcpy(out, message_state.keys, 256); }

// Screen x 500 in a window whose client area starts at 420 becomes 80. Both pointers must be
// valid; for an unknown window the values stay as they are.
void window_screen_to_client(int window, int* x, int* y) {
  WindowRecord* record = window_record(window);
  if (!record) return;
  *x -= record->x;
  *y -= record->y;
}

void window_begin_frame(uint64_t) {}

// A drop handle is the position in drops plus 1, which leaves 0 for none. A negative index asks
// for the number of names, as DragQueryFile does with 0xFFFFFFFF; otherwise the length copied is
// returned, or -1 for a bad handle, index or buffer.
int window_dropped_file(uintptr_t drop, int index, char* out, size_t out_size) {
  if (drop == 0 || drop > message_state.drops.size()) return -1;
  const std::vector<std::string>& names = message_state.drops[drop - 1];
  if (index < 0) return static_cast<int>(names.size());
  if (static_cast<size_t>(index) >= names.size() || !out || out_size == 0) return -1;
  const std::string& name = names[static_cast<size_t>(index)];
  size_t length = std::min(name.size(), out_size - 1);
  std::memcpy(out, name.data(), length);
  out[length] = 0;
  return static_cast<int>(length);
}

void window_drop_finish(uintptr_t drop) {
  if (drop == 0 || drop > message_state.drops.size()) return;
  // The slot itself stays, empty, since erasing it would shift the handles of later drops.
  message_state.drops[drop - 1].clear();
  message_state.drops[drop - 1].shrink_to_fit();
}

intptr_t window_user_data(int window) {
  WindowRecord* record = window_record(window);
  return record ? record->desc.user_data : 0;
}

void window_set_style(int window, bool framed, bool resizable, bool topmost) {
  WindowRecord* record = window_record(window);
  if (!record) return;
  record->framed = framed;
  record->resizable = resizable;
  record->topmost = topmost;
  if (message_state.hooks.window_styled) message_state.hooks.window_styled(record);
}

int window_active_window() { return focused_window(); }

// The steps go through the window's own procedure: Alt+F4 sends SC_CLOSE, which sends WM_CLOSE,
// which destroys the window. The engine can stop the chain at each step by not passing the message
// on to this function.
intptr_t window_default_proc(int window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  (void)lparam;
  switch (msg) {
    case WM_SYSCOMMAND:
      switch (wparam & 0xFFF0) {
        case SC_CLOSE: window_send(window, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: window_show(window, SW_MINIMIZE); break;
        case SC_RESTORE: window_show(window, SW_RESTORE); break;
        default: break;  // SC_MAXIMIZE, SC_KEYMENU, SC_SCREENSAVE ...: nothing to open here
      }
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 closes, as on Windows; Alt and F10 alone open nothing.
      if (static_cast<int>(wparam) == 0x73 && (lparam & (1 << 29)))
        window_send(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_CLOSE:
      window_destroy(window);
      return 0;
    default:
      return 0;
  }
}

// Returns the id, or 0 when the size is not positive, the table is full or the back end fails. The
// record starts hidden and inactive; window_show changes that.
int window_create(const PlatformWindowDesc* desc) {
  if (!desc || desc->width <= 0 || desc->height <= 0) {
    std::fprintf(stderr, "zepra: a window needs a positive client size\n");
    return 0;
  }
  int id = 0;
  for (int i = 1; i <= max_platform_windows; ++i) {
    if (!message_state.windows[i].used) {
      id = i;
      break;
    }
  }
  if (id == 0) {
    std::fprintf(stderr, "zepra: too many windows\n");
    return 0;
  }
  WindowRecord& record = message_state.windows[id];
  record = WindowRecord{};
  record.used = true;
  // Counts from 1, so the serial 0 that queue_message stamps when there is no window never matches
  // one.
  record.window_serial = ++message_state.last_window_serial;
  record.desc = *desc;
  record.class_name = desc->class_name ? desc->class_name : "";
  record.title = desc->title ? desc->title : "";
  record.desc.class_name = nullptr;  // the copies above stand for them
  record.desc.title = nullptr;
  record.width = desc->width;
  record.height = desc->height;
  record.framed = desc->framed;
  record.resizable = desc->resizable;
  record.topmost = desc->topmost;
  int area_x = 0, area_y = 0, area_w = 0, area_h = 0;
  if (message_state.hooks.work_area) message_state.hooks.work_area(&area_x, &area_y, &area_w, &area_h);
  // In a work area 1920 wide starting at 0, a centred window 640 wide gets x = 0 + 960 - 320 =
  // 640.
  record.x = desc->x == PLATFORM_CENTRED ? area_x + area_w / 2 - desc->width / 2 : desc->x;
  record.y = desc->y == PLATFORM_CENTRED ? area_y + area_h / 2 - desc->height / 2 : desc->y;
  if (message_state.hooks.window_created) {
    message_state.hooks.window_created(&record);
    if (!record.used) return 0;  // the back end could not make it (reported there)
  }
  // Sent last, when the record is filled and the back end has made its window, so the procedure
  // can already use the id.
  window_send(id, WM_CREATE, 0, 0);
  return id;
}

}  // namespace

// The gate for ids from outside: 0, ids beyond the table and free slots give null. The pointer
// refers to the slot, not the window, so code that has run a window procedure should look it up
// again.
WindowRecord* window_record(int window) {
  if (window < 1 || window > max_platform_windows) return nullptr;
  WindowRecord* record = &message_state.windows[window];
  return record->used ? record : nullptr;
}

// Clears the hooks as well, so a back end has to install its own afterwards. The calling thread
// becomes the main thread by which window_present decides.
void reset_message_state() {
  message_state = MessageState{};
  message_state.main_thread = std::this_thread::get_id();
}

void queue_message(int window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  const WindowRecord* record = window_record(window);
  message_state.queue.push_back({window, msg, wparam, lparam, record ? record->window_serial : 0});
}

int focused_window() {
  for (int i = 1; i <= max_platform_windows; ++i)
    if (message_state.windows[i].used && message_state.windows[i].active) return i;
  return 0;
}

uintptr_t mouse_key_flags() {
  uintptr_t flags = 0;
  if (key_is_down(VK_LBUTTON)) flags |= MK_LBUTTON;
  if (key_is_down(VK_RBUTTON)) flags |= MK_RBUTTON;
  if (key_is_down(VK_SHIFT)) flags |= MK_SHIFT;
  if (key_is_down(VK_CONTROL)) flags |= MK_CONTROL;
  if (key_is_down(VK_MBUTTON)) flags |= MK_MBUTTON;
  if (key_is_down(VK_XBUTTON1)) flags |= MK_XBUTTON1;
  if (key_is_down(VK_XBUTTON2)) flags |= MK_XBUTTON2;
  return flags;
}

// The key state is changed first, then the message is built from the new state. With window 0 the
// state still changes, but nothing is posted.
void inject_key(int window, int virtual_key, bool down, int scan_code, bool extended) {
  int vk = virtual_key & 0xFF;
  int generic = generic_of(vk);
  bool was_down = key_is_down(vk);
  set_key(vk, down);
  if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) {
    // A generic code from the input file stands for the left key.
    int left = vk == VK_SHIFT ? VK_LSHIFT : vk == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
    set_key(left, down);
  }
  // With both Shift keys held, releasing the left one leaves VK_SHIFT down, because the right one
  // still counts.
  update_generic(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
  update_generic(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
  update_generic(VK_MENU, VK_LMENU, VK_RMENU);
  if (scan_code == 0) {
    if (const ScanCode* entry = find_scan_code(vk)) {
      scan_code = entry->scan;
      extended = extended || entry->extended;
    }
  }
  // Read after the update, so Alt going down counts already and a lone Alt going up no longer
  // does; the tests below therefore name VK_MENU too.
  bool alt = key_is_down(VK_MENU);
  // Windows sends the system variants for F10 and for every key while Alt is held (Alt included),
  // unless Ctrl is held too.
  bool system = (generic == VK_F10 || alt || generic == VK_MENU) && !key_is_down(VK_CONTROL);
  // Repeat count 1 in the low word, scan code in bits 16 to 23, extended flag in bit 24: the left
  // arrow going down gives 0x014B0001, and its release 0xC14B0001.
  uint32_t lparam = 1u | (static_cast<uint32_t>(scan_code & 0xFF) << 16) | (extended ? 1u << 24 : 0u);
  if (alt || (!down && generic == VK_MENU)) lparam |= 1u << 29;
  // Bit 30 says the key was down before, bit 31 that it is going up. A repeated press therefore
  // sets only bit 30 of the two.
  if (!down) lparam |= (1u << 30) | (1u << 31);
  else if (was_down) lparam |= 1u << 30;
  uint32_t msg = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  if (window) queue_message(window, msg, static_cast<uintptr_t>(generic), static_cast<intptr_t>(lparam));
}

void inject_mouse_move(int window, int client_x, int client_y) {
  WindowRecord* record = window_record(window);
  int origin_x = record ? record->x : 0, origin_y = record ? record->y : 0;
  // A window at (100, 50) and the client position (10, 20) give the cursor (110, 70). Without a
  // window the position is taken as screen coordinates and nothing is posted.
  message_state.cursor_x = origin_x + client_x;
  message_state.cursor_y = origin_y + client_y;
  if (record) queue_message(window, WM_MOUSEMOVE, mouse_key_flags(), make_lparam(client_x, client_y));
}

void inject_button(int window, int button, bool down) {
  static constexpr int vks[5] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
  static constexpr uint32_t downs[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static constexpr uint32_t ups[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
  if (button < 0 || button > 4) return;
  // Set before the message is built, so MK_LBUTTON is in the flags of a left press and missing
  // from those of its release.
  set_key(vks[button], down);
  WindowRecord* record = window_record(window);
  if (!record) return;
  // The call brings no position: the last cursor position is used, so a move has to be injected
  // before the click.
  intptr_t lparam = make_lparam(message_state.cursor_x - record->x, message_state.cursor_y - record->y);
  if (button < 3) {
    queue_message(window, down ? downs[button] : ups[button], mouse_key_flags(), lparam);
  } else {
    uintptr_t which = static_cast<uintptr_t>(button - 2) << 16;  // XBUTTON1 = 1, XBUTTON2 = 2
    queue_message(window, down ? WM_XBUTTONDOWN : WM_XBUTTONUP, mouse_key_flags() | which, lparam);
  }
}

void inject_wheel(int window, int delta) {
  if (!window_record(window)) return;
  // The delta goes in the high word; the cast to uint16_t turns -120 into 0xFF88 and keeps its
  // sign bits out of the upper half of a 64-bit wParam.
  uintptr_t wparam = mouse_key_flags() | (static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16);
  // The wheel message carries screen coordinates.
  queue_message(window, WM_MOUSEWHEEL, wparam, make_lparam(message_state.cursor_x, message_state.cursor_y));
}

// Sends its messages at once instead of queueing them. WM_ACTIVATEAPP goes out only when the focus
// enters or leaves the application, not when it moves between two of its windows.
void inject_focus(int window, bool active) {
  WindowRecord* record = window_record(window);
  if (!record) return;
  if (active) {
    if (record->active) return;
    int previous = focused_window();
    if (previous) {
      message_state.windows[previous].active = false;
      window_send(previous, WM_ACTIVATE, WA_INACTIVE, 0);
      window_send(previous, WM_KILLFOCUS, static_cast<uintptr_t>(window), 0);
    } else {
      for (int i = 1; i <= max_platform_windows; ++i)
        if (message_state.windows[i].used) window_send(i, WM_ACTIVATEAPP, 1, 0);
    }
    // The procedures called above may have destroyed the window, so it is looked up again.
    record = window_record(window);
    if (!record) return;
    record->active = true;
    record->activated_serial = ++message_state.last_activation;
    window_send(window, WM_ACTIVATE, WA_ACTIVE, 0);
    window_send(window, WM_SETFOCUS, static_cast<uintptr_t>(previous), 0);
  } else {
    if (!record->active) return;
    record->active = false;
    window_send(window, WM_ACTIVATE, WA_INACTIVE, 0);
    for (int i = 1; i <= max_platform_windows; ++i)
      if (message_state.windows[i].used) window_send(i, WM_ACTIVATEAPP, 0, 0);
    window_send(window, WM_KILLFOCUS, 0, 0);
  }
}

void inject_close(int window) {
  if (!window_record(window)) return;
  // The close box is a system command; its default handling sends WM_CLOSE.
  queue_message(window, WM_SYSCOMMAND, SC_CLOSE,
                make_lparam(message_state.cursor_x, message_state.cursor_y));
}

void inject_drop(int window, const std::vector<std::string>& paths_sjis) {
  if (!window_record(window)) return;
  message_state.drops.push_back(paths_sjis);
  // The size after the push is the handle of the list just added: the first drop gets 1.
  queue_message(window, WM_DROPFILES, message_state.drops.size(), 0);
}

void inject_menu(int window, int command) {
  if (!window_record(window)) return;
  queue_message(window, WM_COMMAND, static_cast<uintptr_t>(command & 0xFFFF), 0);
}

// Changes the state only; no key-up messages are posted.
void release_all_keys() { std::memset(message_state.keys, 0, sizeof message_state.keys); }

// Needs positive sizes, a pitch of at least width * 4 and picture_mutex held, as window_present
// arranges. Rows are packed without gaps: with width 3 and pitch 16, row 1 is read from byte 16
// and stored from pixel 3.
void store_presented_picture(WindowRecord* record, const uint32_t* pixels, int width, int height,
                             int pitch_bytes) {
  size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  record->picture.resize(count);
  for (int row = 0; row < height; ++row) {
    const uint32_t* source = reinterpret_cast<const uint32_t*>(
        reinterpret_cast<const uint8_t*>(pixels) + static_cast<size_t>(row) * static_cast<size_t>(pitch_bytes));
    std::memcpy(record->picture.data() + static_cast<size_t>(row) * static_cast<size_t>(width), source,
                static_cast<size_t>(width) * 4);
  }
  record->picture_width = width;
  record->picture_height = height;
  ++record->presented_serial;
}

// The window_ functions assigned here have internal linkage, so other files reach them only
// through these pointers.
void fill_message_window(PlatformWindow* window) {
  window->create = window_create;
  window->destroy = window_destroy;
  window->show = window_show;
  window->set_title = window_set_title;
  window->post_message = window_post;
  window->send_message = window_send;
  window->default_proc = window_default_proc;
  window->pump_one = window_pump_one;
  window->post_quit = window_post_quit;
  window->present = window_present;
  window->get_client_rect = window_get_client_rect;
  window->set_client_rect = window_set_client_rect;
  window->is_minimised = window_is_minimised;
  window->is_active = window_is_active;
  window->bring_to_front = window_bring_to_front;
  window->cursor_position = window_cursor_position;
  window->show_cursor = window_show_cursor;
  window->key_down = window_key_down;
  window->keyboard_state = window_keyboard_state;
  window->screen_to_client = window_screen_to_client;
  window->begin_frame = window_begin_frame;
  window->dropped_file = window_dropped_file;
  window->drop_finish = window_drop_finish;
  window->user_data = window_user_data;
  window->set_style = window_set_style;
  window->active_window = window_active_window;
}
