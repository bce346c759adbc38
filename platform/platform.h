// The platform layer: everything the engine needs from the operating system, in the engine's own terms.
//
// Engine code includes only this header (and the other headers of platform/), never SDL, FreeType,
// fontconfig or POSIX. Each service is a table of routines filled by the back end chosen at start-up
// (`sdl` for a real display, `headless` for tests); `platform_start` checks that every entry is filled.
// Texts crossing this interface are Shift-JIS bytes unless a name says utf8; file names are the engine's
// normalised form (`zsbin\zscfg.zbn`, `\` or `/` between folders) and are found case-insensitively.
//
// Who calls it: every subsystem. Threads: the clock, files, text conversion and locks may be used from
// any thread; windows, message boxes and the message flow belong to the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------------
// Windows message numbers and virtual keys, so that the window procedure reads as its tables are written.
enum : uint32_t {
  WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014, WM_ACTIVATEAPP = 0x001C,
  WM_SETCURSOR = 0x0020, WM_GETMINMAXINFO = 0x0024, WM_NCLBUTTONDOWN = 0x00A1,
  WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105,
  WM_SYSCHAR = 0x0106, WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113,
  WM_INITMENU = 0x0116, WM_MENUSELECT = 0x011F, WM_ENTERIDLE = 0x0121,
  WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208, WM_MBUTTONDBLCLK = 0x0209, WM_MOUSEWHEEL = 0x020A, WM_ENTERSIZEMOVE = 0x0231,
  WM_EXITSIZEMOVE = 0x0232, WM_DROPFILES = 0x0233, WM_USER = 0x0400, WM_APP = 0x8000,
};
enum : uint32_t { SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030,
                  SC_CLOSE = 0xF060, SC_KEYMENU = 0xF100, SC_RESTORE = 0xF120, SC_SCREENSAVE = 0xF140,
                  SC_MONITORPOWER = 0xF170 };
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3,
             SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_RESTORE = 9 };
enum : int { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };
enum : uint32_t { MM_MCINOTIFY = 0x03B9, WM_XBUTTONDOWN = 0x020B, WM_XBUTTONUP = 0x020C };
// wParam flags of the mouse messages.
enum : uint32_t { MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08,
                  MK_MBUTTON = 0x10, MK_XBUTTON1 = 0x20, MK_XBUTTON2 = 0x40 };
enum : int { HTCAPTION = 2 };

// Virtual-key codes (the Windows values). Letters and digits are their ASCII capitals ('A', '0').
enum : int {
  VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04, VK_XBUTTON1 = 0x05,
  VK_XBUTTON2 = 0x06, VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10,
  VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_KANA = 0x15,
  VK_KANJI = 0x19, VK_ESCAPE = 0x1B, VK_CONVERT = 0x1C, VK_NONCONVERT = 0x1D, VK_SPACE = 0x20,
  VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
  VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
  VK_HELP = 0x2F, VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_NUMPAD0 = 0x60,
  VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E,
  VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F10 = 0x79, VK_F12 = 0x7B, VK_F24 = 0x87, VK_NUMLOCK = 0x90,
  VK_SCROLL = 0x91, VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3,
  VK_LMENU = 0xA4, VK_RMENU = 0xA5, VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC,
  VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB,
  VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE, VK_OEM_102 = 0xE2,
};

// Message box styles and answers (the Windows values).
enum : uint32_t { MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
                  MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20,
                  MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200,
                  MB_SYSTEMMODAL = 0x1000, MB_TOPMOST = 0x40000 };
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// ---------------------------------------------------------------------------------------------------
// Clock. Headless: a virtual clock that every sleep advances at once.
struct PlatformClock {
  uint32_t (*now_ms)();            // monotonic milliseconds (the engine's timeGetTime)
  void (*sleep_ms)(uint32_t ms);
  void (*local_time)(int out[8]);  // year, month, day-of-week, day, hour, minute, second, millisecond
};

// ---------------------------------------------------------------------------------------------------
// Windows and the message flow. A window is a small positive id; 0 means none.
using PlatformWindowProc = intptr_t (*)(int window, uint32_t msg, uintptr_t wparam, intptr_t lparam);

constexpr int PLATFORM_CENTRED = INT32_MIN;

struct PlatformWindowDesc {
  const char* class_name;     // Shift-JIS (the instance name; a second start looks for it)
  const char* title;          // Shift-JIS
  int x, y, width, height;    // client area; x, y = PLATFORM_CENTRED centres it in the work area
  bool framed;                // caption and border (false: a borderless popup)
  bool resizable;             // a resizable frame
  bool topmost;
  bool tool_window;           // kept out of the task bar
  PlatformWindowProc proc;
  // The engine's slot number (0-3), read back with window.user_data; the <window> of the headless
  // input file names a window by it.
  intptr_t user_data;
};

struct PlatformWindow {
  // Creates a hidden window; returns its id (> 0) or 0 after reporting the failure on stderr.
  int (*create)(const PlatformWindowDesc* desc);
  void (*destroy)(int window);
  void (*show)(int window, int show_command);
  void (*set_title)(int window, const char* title_sjis);
  void (*post_message)(int window, uint32_t msg, uintptr_t wparam, intptr_t lparam);
  // Hands a message to the window's procedure at once (SendMessage); 0 for an unknown window.
  intptr_t (*send_message)(int window, uint32_t msg, uintptr_t wparam, intptr_t lparam);
  // The default handling of a message (DefWindowProc): WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE,
  // SC_MINIMIZE minimises, SC_RESTORE restores, WM_CLOSE destroys the window; others do nothing.
  // A window procedure ends in it for every message it does not swallow.
  intptr_t (*default_proc)(int window, uint32_t msg, uintptr_t wparam, intptr_t lparam);
  // Takes one message if there is one (posted, or translated from the back end's events) and hands it
  // to its window procedure. Returns 0 after WM_QUIT, 1 after a message, 2 when there was none.
  int (*pump_one)();
  void (*post_quit)(int exit_code);
  // Copies a 32-bit BGRA picture (top-down) to the client area, stretched to it. Any thread: a
  // picture presented off the main thread is shown at the main thread's next pump_one.
  void (*present)(int window, const uint32_t* pixels, int width, int height, int pitch_bytes);
  void (*get_client_rect)(int window, int* x, int* y, int* width, int* height);  // screen position, size
  void (*set_client_rect)(int window, int x, int y, int width, int height);
  bool (*is_minimised)(int window);
  bool (*is_active)(int window);
  void (*bring_to_front)(int window);
  void (*cursor_position)(int* screen_x, int* screen_y);
  void (*show_cursor)(bool visible);
  bool (*key_down)(int virtual_key);   // asynchronous key state (GetAsyncKeyState bit 15)
  // The whole keyboard as GetKeyboardState gives it: bit 7 set = down, including the mouse buttons
  // 1, 2, 4, 5, 6 and the left/right variants of Shift, Ctrl and Alt.
  void (*keyboard_state)(uint8_t out[256]);
  // Converts a screen point to the client coordinates of a window (ScreenToClient).
  void (*screen_to_client)(int window, int* x, int* y);
  // The shell calls this at the start of every frame (frames count from 1), before the input update.
  // Headless: writes the shots of earlier frames, then dispatches this frame's events of the input
  // file to the window procedures as Windows messages (on the calling thread: headless runs are
  // deterministic when frames run on the main thread).
  void (*begin_frame)(uint64_t frame_number);
  // The files of a WM_DROPFILES message (wParam is the drop handle): index -1 returns the count;
  // otherwise copies name `index` (Shift-JIS, terminated) and returns its length, or -1.
  int (*dropped_file)(uintptr_t drop, int index, char* out, size_t out_size);
  void (*drop_finish)(uintptr_t drop);   // releases the drop handle (DragFinish)
  intptr_t (*user_data)(int window);     // the desc's user_data; 0 for an unknown window
  // Changes the style of an existing window (the window commands, full-screen switching).
  void (*set_style)(int window, bool framed, bool resizable, bool topmost);
  // The id of the window the user works in (or 0), for a dialog's owner.
  int (*active_window)();
};

// ---------------------------------------------------------------------------------------------------
// Message boxes. Headless: answered from --answer (or the default button), and every box is logged.
struct PlatformDialog {
  int (*message_box)(int owner_window, const char* text_sjis, const char* caption_sjis, uint32_t style);
  // The error dialog: message, caption, whether an Edit button is shown / enabled. Returns 1 for
  // Edit, 0 for Exit; the caller decides what Edit does and may show it again.
  // edit_button: 0 no Edit button, 1 shown but disabled, 2 shown, enabled and the default.
  // Headless: answered "edit" or "exit" from --answer; with no answer left it answers Exit, so that
  // a caller showing it again after Edit always ends.
  int (*error_dialog)(int owner_window, const char* text_sjis, const char* caption_sjis, int edit_button);
  // A one-line input dialog with an OK button: the edit text starts as `initial_sjis` and takes at
  // most max_chars characters when that is positive. Stores the text (Shift-JIS) and returns 1 (OK).
  // Headless: answered by "text:WORDS" (else the initial text).
  int (*input_dialog)(int owner_window, const char* caption_sjis, const char* text_sjis,
                      const char* initial_sjis, int max_chars, char* out, size_t out_size);
};

// Headless answers (--answer, comma-separated, used in order): yes, no, ok, cancel, abort, retry,
// ignore, edit, exit, text:WORDS. An answer that is not a button of the box shown is used up, noted
// on stderr, and the box's default button is taken instead.
// The dialog log (--dialog-log, both back ends) gets one line per box shown, UTF-8, tab-separated:
//   kind  caption  text  buttons  answer
// kind is message_box, error_dialog or input_dialog; buttons are joined with '|'; tabs, line feeds,
// carriage returns and backslashes inside fields are written as \t, \n, \r and \\.

// ---------------------------------------------------------------------------------------------------
// Files. Names are found case-insensitively, `\` and `/` both separate folders.
struct PlatformFileInfo { uint64_t size; bool is_folder; };
using PlatformFolderVisit = void (*)(void* user, const char* name_sjis, bool is_folder);

struct PlatformFiles {
  // Opens for reading; returns a handle >= 0 or -1. Handles are plain file descriptors.
  int (*open_read)(const char* path);
  // Opens for writing (create / truncate, or append); -1 on failure.
  int (*open_write)(const char* path, bool append);
  // Reads until `size` bytes or the end (bytes read; fewer only at the end), -1 on an error.
  int64_t (*read)(int handle, void* buffer, size_t size);
  int64_t (*read_at)(int handle, void* buffer, size_t size, uint64_t offset);
  int64_t (*write)(int handle, const void* buffer, size_t size);  // all of it, or -1 (a full disk)
  int64_t (*size)(int handle);
  void (*close)(int handle);
  int (*info)(const char* path, PlatformFileInfo* out);           // 0 exists, -1 not found
  // Visits every entry but . and .. in the order the system gives (names in Shift-JIS when they
  // convert, else as they are on disk); 0, or -1 when the folder cannot be read.
  int (*list_folder)(const char* path, PlatformFolderVisit visit, void* user);
  // Creates the folder and any missing folders above it; 0 when it exists afterwards.
  int (*make_folder)(const char* path);
  // Copies through a temporary file beside the target: a failed copy leaves no half file.
  int (*copy)(const char* from, const char* to);
  int (*remove)(const char* path);                               // a file or an empty folder
  int (*rename)(const char* from, const char* to);
  // Writes the real on-disk path of `path` (folders and name matched case-insensitively) into out.
  // resolve and current_folder give the bytes on disk ('/' separated, UTF-8 names); every routine
  // here takes such a path back as it is (a path that is not Shift-JIS is tried as given).
  int (*resolve)(const char* path, char* out, size_t out_size);
  int (*set_current_folder)(const char* path);
  int (*current_folder)(char* out, size_t out_size);
  // Maps `size` bytes of an open file, from `offset` (any offset), read-only; returns the address of the
  // byte at offset, or nullptr when the range is empty, reaches past the end of the file or cannot be
  // mapped (the caller then reads instead). The mapping stays valid after the handle is closed and must
  // be released with unmap(address, size). A file cut short by someone else while it is mapped faults
  // on access, so map only files that are replaced, never rewritten in place (as the pack tool does).
  const void* (*map_read)(int handle, uint64_t offset, size_t size);
  void (*unmap)(const void* address, size_t size);
};

// ---------------------------------------------------------------------------------------------------
// Processes, the shell, special folders, single-instance locks, shared memory.
struct PlatformSystem {
  int (*processor_count)();
  void (*desktop)(int* width, int* height, int* depth, int* refresh);
  int (*executable_path)(char* out, size_t out_size);               // the running engine
  // 0 application data ($XDG_DATA_HOME, ~/.local/share), 1 documents (XDG_DOCUMENTS_DIR of
  // user-dirs.dirs, ~/Documents, else home). Not created.
  int (*special_folder)(int which, char* out, size_t out_size);
  // Starts `program` (a path, or a name looked up in PATH) with the null-terminated argument vector
  // args (args[0] is the program's name; nullptr = just the program), never through a shell.
  // wait: waits for it and stores its exit code. Returns the process id (> 0) or -1.
  int (*start_process)(const char* program, const char* const* args, bool wait, int* exit_code);
  // Waits up to timeout_ms (-1: for ever) for a process from start_process: 1 ended (exit code
  // stored), 0 still running, -1 error.
  int (*wait_process)(int process, int timeout_ms, int* exit_code);
  // Opens `path` as the desktop would: a program is started with `parameters` split into words as
  // Windows splits a command line (blanks, double quotes), anything else goes to xdg-open. No shell.
  int (*shell_open)(const char* path, const char* parameters);
  // The program that opens files like `path` (xdg-mime): its command, found in PATH; 0 or -1.
  int (*associated_program)(const char* path, char* out, size_t out_size);
  // Named locks held for the life of the process (or until released): files locked with flock in
  // $ZEPRA_LOCK_DIR, $XDG_RUNTIME_DIR or /tmp, named from `name` made safe. Returns 1 taken, 0 held
  // by another process (or another take in this one), -1 error.
  int (*lock_take)(const char* name, int* lock_id);
  void (*lock_release)(int lock_id);
  // Asks the process holding instance lock `name` to bring its main window to the front.
  // The holder notices this while pumping messages (its main window is restored and raised).
  // Returns 0 when the request was delivered, -1 when no holder listens.
  int (*signal_instance)(const char* name);
  // Makes the calling process the listener for instance lock `name` (after lock_take returned 1).
  int (*listen_instance)(const char* name, int window);
  // Named shared memory blocks (the developer link).
  void* (*shm_create)(const char* name, size_t size);
  void* (*shm_open)(const char* name, size_t size);
  void (*shm_close)(void* block, size_t size, const char* name_to_unlink);
  // Reads an environment variable (nullptr when unset).
  const char* (*environment)(const char* name);
  // Registry values (read only) from a text file: $ZEPRA_REGISTRY, else
  // $XDG_CONFIG_HOME/zepra/registry.txt (~/.config/zepra/registry.txt). UTF-8 lines:
  //   [HKEY_CURRENT_USER\Software\Maker\Game]   a key: its root name, a backslash, the subkey
  //   Name=text                                   a value of that key; `@=text` is the default value
  // '#' or ';' at a line's start makes it a comment. Keys and names match ignoring ASCII case.
  // key_sjis is the whole key (root included); stores the value (Shift-JIS) and returns its length,
  // or -1 when there is no such value (or no file).
  int (*registry_read)(const char* key_sjis, const char* value_name_sjis, char* out, size_t out_size);
};

// ---------------------------------------------------------------------------------------------------
// The clipboard's text. Headless: a clipboard of the process alone.
struct PlatformClipboard {
  int (*set_text)(const char* text_sjis);              // 0 or -1
  // Stores the text (Shift-JIS; characters without a Shift-JIS form become '?') and returns its
  // length, or -1 when the clipboard holds no text.
  int (*get_text)(char* out, size_t out_size);
};

// ---------------------------------------------------------------------------------------------------
// Text conversion (CP932).
struct PlatformText {
  // Each returns the bytes written (without terminator) or -1; out is always terminated when out_size > 0.
  int (*sjis_to_utf8)(const char* sjis, size_t length, char* out, size_t out_size);
  int (*utf8_to_sjis)(const char* utf8, size_t length, char* out, size_t out_size);
  // The Unicode code point of one Shift-JIS character (one or two bytes), 0 when it has none.
  uint32_t (*sjis_char_to_unicode)(unsigned first, unsigned second);
};

struct Platform {
  const char* back_end_name;  // "sdl" or "headless"
  PlatformClock clock;
  PlatformWindow window;
  PlatformDialog dialog;
  PlatformFiles files;
  PlatformSystem system;
  PlatformText text;
  PlatformClipboard clipboard;
};

extern Platform platform;

// Options of the headless back end (and a few shared ones), from the command line.
struct PlatformShot {
  uint64_t frame;                  // written after this frame
  const char* file;                // PNG path (the caller keeps the text alive)
};

struct PlatformOptions {
  bool headless = false;
  int64_t frames = -1;             // end after this many frames (headless; the shell acts on it)
  const char* input_file = nullptr; // format in platform/headless/input_file.h
  const char* dialog_log = nullptr;
  const char* answers = nullptr;   // comma-separated
  const char* audio_out = nullptr;
  const char* dump_vars = nullptr; // the shell acts on it
  int desktop_width = 1920, desktop_height = 1080;
  static constexpr int max_shots = 256;
  PlatformShot shots[max_shots] = {};  // --shot, written by both back ends
  int shot_count = 0;
};

// Takes one option of the fixed command line (--headless, --frames, --input, --shot, --audio-out,
// --dialog-log, --answer, --desktop, --dump-vars) at argv[*index]. Returns 1 and advances *index past
// it and its value; 0 when argv[*index] is not one of these; -1 after printing a clear error (a
// missing or bad value).
int parse_platform_option(PlatformOptions* options, int argc, char** argv, int* index);

// Chooses and fills the back end: headless with options.headless or when no display is set ($DISPLAY,
// $WAYLAND_DISPLAY) or SDL cannot start there; SDL otherwise. Returns 0, or -1 when no back end could
// start or a table was left incomplete (reported on stderr); a bad --input file is refused here.
int platform_start(const PlatformOptions& options);
// Writes pending shots, stops listening for second starts, closes the back end's windows. Safe to
// call more than once.
void platform_stop();

// Headless: the sleeps of the calling thread advance the virtual clock (by default those of the
// thread that called platform_start; the frame thread claims it when frames run on their own thread).
// Sleeps of other threads wait until the virtual clock has passed their wake time (at most as long
// in real time). No effect on the real clock.
void platform_claim_clock();

// For tests and the shell: the options the running back end was started with, their relative paths
// made absolute against the folder that was current at platform_start.
const PlatformOptions& platform_options();

// The last picture presented to a window (a copy kept by both back ends), BGRA top-down, pitch =
// width * 4. Returns false when the window never presented anything.
bool platform_presented_picture(int window, const uint32_t** pixels, int* width, int* height);

// Tells the back end that frame `frame_number` has ended (its presentations are done) so that the
// --shot files of that frame are written (both back ends). The shell calls it after every frame.
void platform_end_frame(uint64_t frame_number);
