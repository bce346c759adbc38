// The SDL back end: real windows, presentation, keyboard and mouse, message boxes.
//
// Windows are SDL windows with a renderer; each present uploads the whole 32-bit picture into a
// streaming texture (BGRA bytes = SDL's ARGB8888 on little-endian machines) and draws it stretched
// to the client area. SDL events are turned into the Windows messages of messages.cpp when the engine
// pumps: keys by a scan-code table, the close box as WM_SYSCOMMAND SC_CLOSE, focus as WM_ACTIVATE and
// WM_ACTIVATEAPP, dropped files as WM_DROPFILES. The window manager's own minimise and maximise are
// handed to the window procedure as system commands and undone when the procedure swallows them.
// Alt and F10 open nothing: there is no system menu. Main thread only.
#include "platform/internal.h"

#include <SDL2/SDL.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// started tells stop_sdl and sdl_end_frame whether there is anything to do. The drop fields
// collect names across several SDL events until SDL_DROPCOMPLETE delivers them together.
struct SdlState {
  bool started = false;
  std::vector<std::string> pending_drop;   // names of the drop in progress (Shift-JIS)
  uint32_t pending_drop_window = 0;
} sdl;

// SDL scan codes (USB usage ids) to virtual keys, for the keys the engine reads.
struct KeyMap {
  SDL_Scancode scan;
  uint8_t vk;
};
// Searched from the front by virtual_key_of after its range checks, so letters, digits, function
// keys and keypad 1 to 9 are not listed. Several scan codes may share a virtual key, as Return and
// keypad Enter do.
constexpr KeyMap key_map[] = {
    {SDL_SCANCODE_RETURN, 0x0D},       {SDL_SCANCODE_ESCAPE, 0x1B},      {SDL_SCANCODE_BACKSPACE, 0x08},
    {SDL_SCANCODE_TAB, 0x09},          {SDL_SCANCODE_SPACE, 0x20},       {SDL_SCANCODE_MINUS, 0xBD},
    {SDL_SCANCODE_EQUALS, 0xBB},       {SDL_SCANCODE_LEFTBRACKET, 0xDB}, {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
    {SDL_SCANCODE_BACKSLASH, 0xDC},    {SDL_SCANCODE_NONUSHASH, 0xDC},   {SDL_SCANCODE_SEMICOLON, 0xBA},
    {SDL_SCANCODE_APOSTROPHE, 0xDE},   {SDL_SCANCODE_GRAVE, 0xC0},       {SDL_SCANCODE_COMMA, 0xBC},
    {SDL_SCANCODE_PERIOD, 0xBE},       {SDL_SCANCODE_SLASH, 0xBF},       {SDL_SCANCODE_CAPSLOCK, 0x14},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C},  {SDL_SCANCODE_SCROLLLOCK, 0x91},  {SDL_SCANCODE_PAUSE, 0x13},
    {SDL_SCANCODE_INSERT, 0x2D},       {SDL_SCANCODE_HOME, 0x24},        {SDL_SCANCODE_PAGEUP, 0x21},
    {SDL_SCANCODE_DELETE, 0x2E},       {SDL_SCANCODE_END, 0x23},         {SDL_SCANCODE_PAGEDOWN, 0x22},
    {SDL_SCANCODE_RIGHT, 0x27},        {SDL_SCANCODE_LEFT, 0x25},        {SDL_SCANCODE_DOWN, 0x28},
    {SDL_SCANCODE_UP, 0x26},           {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},{SDL_SCANCODE_KP_DIVIDE, 0x6F},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A},  {SDL_SCANCODE_KP_MINUS, 0x6D},    {SDL_SCANCODE_KP_PLUS, 0x6B},
    {SDL_SCANCODE_KP_ENTER, 0x0D},     {SDL_SCANCODE_KP_PERIOD, 0x6E},   {SDL_SCANCODE_KP_0, 0x60},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2}, {SDL_SCANCODE_APPLICATION, 0x5D},
    {SDL_SCANCODE_INTERNATIONAL1, 0xE2}, {SDL_SCANCODE_INTERNATIONAL3, 0xDC},
    {SDL_SCANCODE_INTERNATIONAL4, 0x1C}, {SDL_SCANCODE_INTERNATIONAL5, 0x1D},
    {SDL_SCANCODE_LCTRL, 0xA2},        {SDL_SCANCODE_LSHIFT, 0xA0},      {SDL_SCANCODE_LALT, 0xA4},
    {SDL_SCANCODE_LGUI, 0x5B},         {SDL_SCANCODE_RCTRL, 0xA3},       {SDL_SCANCODE_RSHIFT, 0xA1},
    {SDL_SCANCODE_RALT, 0xA5},         {SDL_SCANCODE_RGUI, 0x5C},
};

// Works from the key's position, not from the character it types. Returns 0 for keys without a
// mapping, which sdl_gather_events then drops. The Num Lock test has to come first, because the
// keypad digits also match the later range and table.
int virtual_key_of(SDL_Scancode scan) {
  // With Num Lock off the keypad's digits are the cursor keys, as Windows reports them.
  if (!(SDL_GetModState() & KMOD_NUM)) {
    // Indexed by the digit on the key: keypad 7 gives navigation[1 + 6] = 0x24, the same code as
    // Home.
    static constexpr uint8_t navigation[10] = {0x2D, 0x23, 0x28, 0x22, 0x25, 0x0C, 0x27, 0x24, 0x26, 0x21};
    if (scan == SDL_SCANCODE_KP_0) return navigation[0];
    if (scan >= SDL_SCANCODE_KP_1 && scan <= SDL_SCANCODE_KP_9) return navigation[1 + (scan - SDL_SCANCODE_KP_1)];
    if (scan == SDL_SCANCODE_KP_PERIOD) return 0x2E;
  }
  if (scan >= SDL_SCANCODE_A && scan <= SDL_SCANCODE_Z) return 'A' + (scan - SDL_SCANCODE_A);
  // SDL orders the digit row 1 to 9 and then 0, so 0 needs its own test.
  if (scan >= SDL_SCANCODE_1 && scan <= SDL_SCANCODE_9) return '1' + (scan - SDL_SCANCODE_1);
  if (scan == SDL_SCANCODE_0) return '0';
  if (scan >= SDL_SCANCODE_F1 && scan <= SDL_SCANCODE_F12) return 0x70 + (scan - SDL_SCANCODE_F1);
  // SDL's codes for F13 to F24 do not follow on from F12, though the virtual keys do (F12 is 0x7B,
  // F13 is 0x7C), hence two ranges.
  if (scan >= SDL_SCANCODE_F13 && scan <= SDL_SCANCODE_F24) return 0x7C + (scan - SDL_SCANCODE_F13);
  if (scan >= SDL_SCANCODE_KP_1 && scan <= SDL_SCANCODE_KP_9) return 0x61 + (scan - SDL_SCANCODE_KP_1);
  for (const KeyMap& entry : key_map)
    if (entry.scan == scan) return entry.vk;
  return 0;
}

SDL_Window* native(WindowRecord* record) { return static_cast<SDL_Window*>(record->native); }

// Window numbers start at 1, so 0 means that no live window has this SDL id, for example when an
// event arrives after its window was destroyed.
int window_of_sdl(uint32_t sdl_id) {
  for (int i = 1; i <= max_platform_windows; ++i) {
    WindowRecord& record = message_state.windows[i];
    if (record.used && record.native && SDL_GetWindowID(native(&record)) == sdl_id) return i;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------
void redraw(WindowRecord* record) {
  auto* renderer = static_cast<SDL_Renderer*>(record->renderer);
  if (!renderer) return;
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  if (record->texture) SDL_RenderCopy(renderer, static_cast<SDL_Texture*>(record->texture), nullptr, nullptr);
  SDL_RenderPresent(renderer);
}

// The window starts hidden and appears only through sdl_window_shown. If the window or its
// renderer cannot be made, used is cleared to give the slot back, and native and renderer are not
// set.
void sdl_window_created(WindowRecord* record) {
  uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  if (!record->framed) flags |= SDL_WINDOW_BORDERLESS;
  if (record->resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (record->topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  if (record->desc.tool_window) flags |= SDL_WINDOW_SKIP_TASKBAR;
  std::string title = display_utf8(record->title.c_str());
  SDL_Window* window = SDL_CreateWindow(title.c_str(), record->x, record->y, record->width, record->height, flags);
  if (!window) {
    std::fprintf(stderr, "zepra: cannot create a window: %s\n", SDL_GetError());
    record->used = false;
    return;
  }
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  // Falls back to drawing by processor where no accelerated renderer is available.
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    std::fprintf(stderr, "zepra: cannot draw into a window: %s\n", SDL_GetError());
    SDL_DestroyWindow(window);
    record->used = false;
    return;
  }
  record->native = window;
  record->renderer = renderer;
}

// Goes from the inside out, since the texture belongs to the renderer and the renderer to the
// window. The pointers are cleared so that the null checks in the other hooks hold and a second
// call does nothing.
void sdl_window_destroyed(WindowRecord* record) {
  if (record->texture) SDL_DestroyTexture(static_cast<SDL_Texture*>(record->texture));
  if (record->renderer) SDL_DestroyRenderer(static_cast<SDL_Renderer*>(record->renderer));
  if (record->native) SDL_DestroyWindow(native(record));
  record->texture = record->renderer = record->native = nullptr;
}

// Brings the SDL window in line with the record's visible and minimised flags. The record is set
// by the caller beforehand; this only reads it.
void sdl_window_shown(WindowRecord* record) {
  if (!record->native) return;
  if (!record->visible) {
    SDL_HideWindow(native(record));
    return;
  }
  SDL_ShowWindow(native(record));
  if (record->minimised) SDL_MinimizeWindow(native(record));
  else SDL_RestoreWindow(native(record));
  // A window that was hidden may come up without its contents, so the last picture is drawn again
  // at once.
  redraw(record);
}

// Pushes the record's place and size to SDL. The size event that comes back carries the same
// numbers, and window_event drops it for that reason.
void sdl_window_moved(WindowRecord* record) {
  if (!record->native) return;
  SDL_SetWindowPosition(native(record), record->x, record->y);
  SDL_SetWindowSize(native(record), record->width, record->height);
}

void sdl_window_titled(WindowRecord* record) {
  if (record->native) SDL_SetWindowTitle(native(record), display_utf8(record->title.c_str()).c_str());
}

void sdl_window_styled(WindowRecord* record) {
  if (!record->native) return;
  SDL_SetWindowBordered(native(record), record->framed ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(native(record), record->resizable ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowAlwaysOnTop(native(record), record->topmost ? SDL_TRUE : SDL_FALSE);
}

void sdl_window_raised(WindowRecord* record) {
  if (record->native) SDL_RaiseWindow(native(record));
}

void sdl_presented(WindowRecord* record) {
  // Comes before the renderer check, so a present is noted even for a window that cannot be drawn.
  shots_note_presented(record);
  auto* renderer = static_cast<SDL_Renderer*>(record->renderer);
  if (!renderer) return;
  auto* texture = static_cast<SDL_Texture*>(record->texture);
  // The texture has the size of the picture, not of the window, and is made anew only when that
  // changes, say from 640x480 to 800x600. Scaling to the window is left to SDL_RenderCopy.
  if (!texture || record->texture_width != record->picture_width || record->texture_height != record->picture_height) {
    if (texture) SDL_DestroyTexture(texture);
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                record->picture_width, record->picture_height);
    // Stored even when creation failed: the old texture is already destroyed, and redraw must not
    // find its pointer. A null here also makes the next present try again.
    record->texture = texture;
    record->texture_width = record->picture_width;
    record->texture_height = record->picture_height;
    if (!texture) {
      std::fprintf(stderr, "zepra: cannot make a %dx%d texture: %s\n", record->picture_width,
                   record->picture_height, SDL_GetError());
      return;
    }
  }
  void* target = nullptr;
  int pitch = 0;
  // Copies row by row because SDL may pad its rows: pitch is in bytes and can exceed row_bytes,
  // which is 2560 for a width of 640. The picture is offset in 32-bit pixels, the target in bytes.
  // If the lock fails, the texture keeps its old contents and is still drawn.
  if (SDL_LockTexture(texture, nullptr, &target, &pitch) == 0) {
    size_t row_bytes = static_cast<size_t>(record->picture_width) * 4;
    for (int row = 0; row < record->picture_height; ++row)
      std::memcpy(static_cast<uint8_t*>(target) + static_cast<size_t>(row) * static_cast<size_t>(pitch),
                  record->picture.data() + static_cast<size_t>(row) * static_cast<size_t>(record->picture_width),
                  row_bytes);
    SDL_UnlockTexture(texture);
  }
  redraw(record);
}

void sdl_cursor_shown(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

void sdl_work_area(int* x, int* y, int* width, int* height) {
  SDL_Rect area{0, 0, 0, 0};
  // Tries the area without task bars and panels first, then the full display. If both fail the
  // caller receives a rectangle of zeros.
  if (SDL_GetDisplayUsableBounds(0, &area) != 0 && SDL_GetDisplayBounds(0, &area) != 0) area = {0, 0, 0, 0};
  *x = area.x;
  *y = area.y;
  *width = area.w;
  *height = area.h;
}

// ---------------------------------------------------------------------------------------------------
void window_event(const SDL_WindowEvent& event) {
  // SDL can still deliver events for a window that is gone; these find no record and are ignored.
  int window = window_of_sdl(event.windowID);
  WindowRecord* record = window_record(window);
  if (!record) return;
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE: inject_close(window); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: inject_focus(window, true); break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // The system no longer tells us about keys: none is down any more.
      release_all_keys();
      inject_focus(window, false);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      // Shows the old picture right away, while the queued WM_PAINT waits until the engine handles
      // its messages.
      redraw(record);
      queue_message(window, WM_PAINT, 0, 0);
      break;
    case SDL_WINDOWEVENT_MOVED:
      // The record is updated before the message goes out, so the window procedure already sees
      // the new place. WM_MOVE packs y into the high and x into the low 16 bits: x = -5, y = 10
      // becomes 0x000AFFFB.
      record->x = event.data1;
      record->y = event.data2;
      platform.window.send_message(window, WM_MOVE, 0,
                                   static_cast<intptr_t>((static_cast<uint32_t>(event.data2) & 0xFFFF) << 16 |
                                                         (static_cast<uint32_t>(event.data1) & 0xFFFF)));
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // Drops the echo of a size the record already has, such as one set through sdl_window_moved,
      // so the procedure is not told twice.
      if (event.data1 == record->width && event.data2 == record->height) break;
      record->width = event.data1;
      record->height = event.data2;
      platform.window.send_message(window, WM_SIZE, 0,
                                   static_cast<intptr_t>((static_cast<uint32_t>(event.data2) & 0xFFFF) << 16 |
                                                         (static_cast<uint32_t>(event.data1) & 0xFFFF)));
      redraw(record);
      break;
    case SDL_WINDOWEVENT_MINIMIZED: {
      // The flag is already set when the engine itself minimised the window through
      // sdl_window_shown; the event is then only its echo.
      if (record->minimised) break;
      // The window manager minimised it: ask the procedure; its default handling minimises.
      platform.window.send_message(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
      // Looked up again because the procedure may have destroyed the window while handling the
      // message. If the flag is still clear, the procedure did not accept the command and the
      // window is brought back.
      record = window_record(window);
      if (record && !record->minimised && record->native) SDL_RestoreWindow(native(record));
      break;
    }
    case SDL_WINDOWEVENT_MAXIMIZED:
      platform.window.send_message(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
      // As above, the record may have gone during the message.
      record = window_record(window);
      if (record && record->native) SDL_RestoreWindow(native(record));  // never maximised
      break;
    case SDL_WINDOWEVENT_RESTORED:
      // The restores issued in the two cases above also arrive here, but with the flag clear, and
      // so send nothing. A real return from the minimised state clears the flag first and then
      // reports the unchanged size.
      if (record->minimised) {
        record->minimised = false;
        platform.window.send_message(window, WM_SIZE, 0,
                                     static_cast<intptr_t>((static_cast<uint32_t>(record->height) & 0xFFFF) << 16 |
                                                           (static_cast<uint32_t>(record->width) & 0xFFFF)));
      }
      break;
    default: break;
  }
}

// Keeps the UTF-8 bytes as they are when the name has no Shift-JIS form. Replacing characters with
// '?', as lossy_sjis does, would yield the name of a different file.
std::string engine_path(const char* utf8) {
  std::string sjis;
  if (utf8_to_sjis_string(utf8, std::strlen(utf8), &sjis)) return sjis;
  return utf8;
}

// Empties SDL's queue in one go and turns each event into calls on the message layer. Keys,
// buttons and wheel are assigned to the window SDL names, which may come out as 0.
void sdl_gather_events() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_WINDOWEVENT: window_event(event.window); break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        int vk = virtual_key_of(event.key.keysym.scancode);
        if (vk) inject_key(window_of_sdl(event.key.windowID), vk, event.type == SDL_KEYDOWN, 0, false);
        break;
      }
      case SDL_MOUSEMOTION:
        inject_mouse_move(window_of_sdl(event.motion.windowID), event.motion.x, event.motion.y);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        int window = window_of_sdl(event.button.windowID);
        // Further buttons get -1: they still update the cursor position below but inject nothing.
        int button = event.button.button == SDL_BUTTON_LEFT     ? 0
                     : event.button.button == SDL_BUTTON_RIGHT  ? 1
                     : event.button.button == SDL_BUTTON_MIDDLE ? 2
                     : event.button.button == SDL_BUTTON_X1     ? 3
                     : event.button.button == SDL_BUTTON_X2     ? 4 : -1;
        // The event's position is relative to the window, so the window's origin is added. This
        // comes before inject_button so that message_state holds the place of the click when the
        // button is reported.
        if (WindowRecord* record = window_record(window)) {
          message_state.cursor_x = record->x + event.button.x;
          message_state.cursor_y = record->y + event.button.y;
        }
        if (button >= 0) inject_button(window, button, event.type == SDL_MOUSEBUTTONDOWN);
        break;
      }
      case SDL_MOUSEWHEEL: {
        // With the direction flipped SDL reports the opposite sign, so it is turned back to the
        // usual one.
        int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        // The delta travels in 16 signed bits: a burst of more than 273 notches must not turn around.
        if (notches > 273) notches = 273;
        if (notches < -273) notches = -273;
        if (notches) inject_wheel(window_of_sdl(event.wheel.windowID), notches * 120);
        break;
      }
      case SDL_DROPBEGIN:
        // Discards names left over from a drop that never completed.
        sdl.pending_drop.clear();
        sdl.pending_drop_window = event.drop.windowID;
        break;
      case SDL_DROPFILE:
        if (event.drop.file) {
          std::string name = engine_path(event.drop.file);
          // Names over 260 bytes, and those beyond 65536 entries, are left out without a message;
          // the rest of the drop still goes through. The string from SDL belongs to the receiver
          // and is freed either way.
          if (name.size() <= 260 && sdl.pending_drop.size() < 65536) sdl.pending_drop.push_back(name);
          SDL_free(event.drop.file);
        }
        sdl.pending_drop_window = event.drop.windowID;
        break;
      case SDL_DROPCOMPLETE:
        if (!sdl.pending_drop.empty()) {
          int window = window_of_sdl(sdl.pending_drop_window);
          // When the drop's id matches no window, the files go to the focused window instead.
          inject_drop(window ? window : focused_window(), sdl.pending_drop);
        }
        sdl.pending_drop.clear();
        break;
      case SDL_DROPTEXT:
        // Dropped text is not used, but its string still has to be freed here.
        SDL_free(event.drop.file);
        break;
      default: break;
    }
  }
  // Windows reports the cursor wherever it is; SDL's events only inside our windows.
  int x = 0, y = 0;
  // Runs after the loop on purpose: this desktop position replaces the ones that button events
  // worked out above.
  SDL_GetGlobalMouseState(&x, &y);
  message_state.cursor_x = x;
  message_state.cursor_y = y;
}

// Writes the shots up to the frame before this one: frame 5 writes up to 4. The test matters
// because 0 - 1 would wrap to UINT64_MAX, which means everything, as stop_sdl uses it.
void sdl_begin_frame(uint64_t frame) {
  if (frame > 0) shots_write_up_to(frame - 1);
}

// ---------------------------------------------------------------------------------------------------
const char* button_label(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "キャンセル";
    case IDABORT: return "中止";
    case IDRETRY: return "再試行";
    case IDIGNORE: return "無視";
    case IDYES: return "はい";
    case IDNO: return "いいえ";
    default: return "?";
  }
}

// A hidden or unknown owner gives null, and the box then stands on its own instead of being tied
// to a window nobody can see.
SDL_Window* owner_of(int window) {
  WindowRecord* record = window_record(window);
  return record && record->visible ? native(record) : nullptr;
}

// Shows a box and waits for the answer, which is the buttonid of the chosen entry. The fallback is
// returned both when SDL cannot show the box and when it is closed without a button, so callers
// cannot tell these apart.
int show_box(int owner, const char* caption, const char* text, uint32_t flags,
             const std::vector<SDL_MessageBoxButtonData>& buttons, int fallback) {
  // Kept in local strings because data only holds pointers to them until SDL_ShowMessageBox
  // returns.
  std::string caption_utf8 = display_utf8(caption), text_utf8 = display_utf8(text);
  SDL_MessageBoxData data{};
  data.flags = flags | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  data.window = owner_of(owner);
  data.title = caption_utf8.c_str();
  data.message = text_utf8.c_str();
  data.numbuttons = static_cast<int>(buttons.size());
  data.buttons = buttons.data();
  int chosen = -1;
  if (SDL_ShowMessageBox(&data, &chosen) != 0) {
    std::fprintf(stderr, "zepra: cannot show a message box (%s): %s\n", SDL_GetError(), text_utf8.c_str());
    return fallback;
  }
  return chosen < 0 ? fallback : chosen;
}

int sdl_message_box(int owner, const char* text, const char* caption, uint32_t style) {
  int ids[3];
  int count = message_box_buttons(style, ids);
  int default_id = message_box_default(style);
  bool has_cancel = false;
  // Needs its own pass: the Escape rule in the next loop depends on whether Cancel occurs anywhere
  // in the list.
  for (int i = 0; i < count; ++i) has_cancel |= ids[i] == IDCANCEL;
  std::vector<SDL_MessageBoxButtonData> buttons;
  std::vector<std::string> words;
  for (int i = 0; i < count; ++i) {
    uint32_t flags = 0;
    if (ids[i] == default_id) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    // Escape presses Cancel, or the only button of a box that has just one. A Yes/No box has
    // neither, so Escape is tied to no button there.
    if (ids[i] == IDCANCEL || (!has_cancel && count == 1)) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    buttons.push_back({flags, ids[i], button_label(ids[i])});
    words.push_back(button_word(ids[i]));
  }
  uint32_t icon = (style & 0xF0) == MB_ICONERROR ? SDL_MESSAGEBOX_ERROR
                  : (style & 0xF0) == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                                     : SDL_MESSAGEBOX_INFORMATION;
  // A close without a button counts as Cancel where there is one (as Windows does), else the default.
  int result = show_box(owner, caption, text, icon, buttons, has_cancel ? IDCANCEL : default_id);
  log_dialog("message_box", caption, text, words, button_word(result));
  return result;
}

// Returns 1 for Edit and 0 for Exit. A box that fails or is closed counts as Exit, through the
// fallback of 0.
int sdl_error_dialog(int owner, const char* text, const char* caption, int edit_button) {
  std::vector<SDL_MessageBoxButtonData> buttons;
  std::vector<std::string> words;
  // SDL's boxes cannot grey a button out: a disabled Edit is left out.
  if (edit_button >= 2) {
    buttons.push_back({SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "編集(E)"});
    words.push_back("edit");
  }
  // Exit answers to Escape, and also to Return when it is the only button. The cast is required
  // because a value that depends on edit_button may not narrow from int inside braces.
  buttons.push_back({static_cast<uint32_t>(SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT |
                                           (edit_button >= 2 ? 0 : SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT)),
                     0, "終了(X)"});
  words.push_back("exit");
  int result = show_box(owner, caption, text, SDL_MESSAGEBOX_ERROR, buttons, 0) == 1 ? 1 : 0;
  log_dialog("error_dialog", caption, text, words, result ? "edit" : "exit");
  return result;
}

// SDL has no text entry in its boxes: the desktop's zenity asks when it is installed, else the box
// shows the question and the initial text is kept.
int sdl_input_dialog(int owner, const char* caption, const char* text, const char* initial, int max_chars,
                     char* out, size_t out_size) {
  std::string result = initial ? initial : "";
  std::string caption_utf8 = display_utf8(caption), text_utf8 = display_utf8(text),
              initial_utf8 = display_utf8(initial);
  std::string answer;
  // Starts at neither 0 nor 1, so if zenity cannot be run and no exit code is set, the plain box
  // below is shown.
  int code = -1;
  if (run_program_capture({"zenity", "--entry", "--title", caption_utf8, "--text", text_utf8, "--entry-text",
                           initial_utf8}, &answer, &code) && code == 0) {
    std::string sjis;
    if (utf8_to_sjis_string(answer.data(), answer.size(), &sjis)) result = sjis;
  } else if (code != 1) {  // 1: the user closed zenity's box, which keeps the initial text
    std::vector<SDL_MessageBoxButtonData> buttons = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"}};
    show_box(owner, caption, text, SDL_MESSAGEBOX_INFORMATION, buttons, IDOK);
  }
  // The limit applies to the initial text too, and the cut falls between characters, never inside
  // a two-byte one.
  if (out_size > 0) copy_whole_characters(result, max_chars, out, out_size);
  // Shortened to what was really copied, so the log shows the text the engine receives.
  result.resize(out_size > 0 ? std::strlen(out) : 0);
  log_dialog("input_dialog", caption, text, {"ok"}, "text:" + display_utf8(result.c_str()));
  return 1;
}

// Each pointer may be null if the caller does not want that value. When SDL cannot tell the mode,
// 1920x1080 at 60 Hz is reported, with a format that comes out as depth 32 below.
void sdl_desktop(int* width, int* height, int* depth, int* refresh) {
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
    mode.w = 1920;
    mode.h = 1080;
    mode.refresh_rate = 60;
    mode.format = SDL_PIXELFORMAT_RGB888;
  }
  if (width) *width = mode.w;
  if (height) *height = mode.h;
  // 24-bit colour is stored in 32-bit pixels, which is what the engine calls a depth of 32.
  if (depth) *depth = SDL_BITSPERPIXEL(mode.format) >= 24 ? 32 : static_cast<int>(SDL_BITSPERPIXEL(mode.format));
  if (refresh) *refresh = mode.refresh_rate;
}

int sdl_clipboard_set(const char* text) {
  // A null text is treated as an empty one. Characters that do not convert arrive on the clipboard
  // as '?'.
  std::string utf8 = display_utf8(text ? text : "");
  return SDL_SetClipboardText(utf8.c_str()) == 0 ? 0 : -1;
}

// Returns the bytes written without the closing zero, or -1 if there is no text or no room at all.
// Text that is too long is cut at a whole character and still counts as success; the 0 passed for
// max_chars means no limit on characters.
int sdl_clipboard_get(char* out, size_t out_size) {
  if (!out || out_size == 0 || !SDL_HasClipboardText()) return -1;
  char* utf8 = SDL_GetClipboardText();
  if (!utf8) return -1;
  std::string sjis = lossy_sjis(utf8, std::strlen(utf8));
  // SDL allocated the text for the caller; it can go once the Shift-JIS copy exists.
  SDL_free(utf8);
  return static_cast<int>(copy_whole_characters(sjis, 0, out, out_size));
}

}  // namespace

// Returns 0 without a display, before the platform table or the hooks are touched, so a failed
// start leaves them as they were.
int start_sdl(const PlatformOptions& options) {
  // Set before SDL_Init, which reads it. Otherwise SDL would turn an interrupt or termination
  // signal into SDL_QUIT, an event that sdl_gather_events ignores, and the process would not end.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // Lets the click that brings a window to the front also count as a click inside it.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "zepra: no display (%s)\n", SDL_GetError());
    return 0;
  }
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  // Keys are read by scan code, so SDL's text input, which can bring an input method into play, is
  // switched off.
  SDL_StopTextInput();
  // Clears what an earlier run may have left, such as names from an unfinished drop.
  sdl = SdlState{};
  sdl.started = true;
  shots_start(options);
  platform.back_end_name = "sdl";
  platform.window.begin_frame = sdl_begin_frame;
  platform.dialog.message_box = sdl_message_box;
  platform.dialog.error_dialog = sdl_error_dialog;
  platform.dialog.input_dialog = sdl_input_dialog;
  platform.system.desktop = sdl_desktop;
  platform.clipboard.set_text = sdl_clipboard_set;
  platform.clipboard.get_text = sdl_clipboard_get;
  // From here on the message layer reaches SDL through these hooks; stop_sdl resets them together.
  BackEndHooks& hooks = message_state.hooks;
  hooks.window_created = sdl_window_created;
  hooks.window_destroyed = sdl_window_destroyed;
  hooks.window_shown = sdl_window_shown;
  hooks.window_moved = sdl_window_moved;
  hooks.window_titled = sdl_window_titled;
  hooks.window_styled = sdl_window_styled;
  hooks.window_raised = sdl_window_raised;
  hooks.presented = sdl_presented;
  hooks.cursor_shown = sdl_cursor_shown;
  hooks.gather_events = sdl_gather_events;
  hooks.work_area = sdl_work_area;
  return 1;
}

// Order matters: outstanding shots are written while the windows still exist, and the windows are
// destroyed before SDL shuts down. Does nothing if SDL never started or was already stopped.
void stop_sdl() {
  if (!sdl.started) return;
  shots_write_up_to(UINT64_MAX);
  for (int i = 1; i <= max_platform_windows; ++i) {
    WindowRecord& record = message_state.windows[i];
    if (record.used) sdl_window_destroyed(&record);
  }
  // Empties the hooks so the message layer no longer calls into SDL once it has shut down.
  message_state.hooks = BackEndHooks{};
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  SDL_Quit();
  sdl.started = false;
}

// Includes the frame just finished, whereas sdl_begin_frame stops at the one before. Without a
// running SDL back end it does nothing.
void sdl_end_frame(uint64_t frame_number) {
  if (sdl.started) shots_write_up_to(frame_number);
}
