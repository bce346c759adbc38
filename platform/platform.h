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

// Message box styles and answers (the Windows values).
enum : uint32_t { MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
                  MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20,
                  MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40, MB_DEFBUTTON2 = 0x100,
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

struct PlatformWindowDesc {
  const char* class_name;     // Shift-JIS
  const char* title;          // Shift-JIS
  int x, y, width, height;    // client area; x, y = INT32_MIN centres it in the work area
  bool framed, resizable, topmost;
  PlatformWindowProc proc;
};

struct PlatformWindow {
  int (*create)(const PlatformWindowDesc* desc);
  void (*destroy)(int window);
  void (*show)(int window, int show_command);
  void (*set_title)(int window, const char* title_sjis);
  void (*post_message)(int window, uint32_t msg, uintptr_t wparam, intptr_t lparam);
  // Takes one message if there is one (posted, or translated from the back end's events) and hands it
  // to its window procedure. Returns 0 after WM_QUIT, 1 after a message, 2 when there was none.
  int (*pump_one)();
  void (*post_quit)(int exit_code);
  // Copies a 32-bit BGRA picture (top-down) to the client area, stretched to it.
  void (*present)(int window, const uint32_t* pixels, int width, int height, int pitch_bytes);
  void (*get_client_rect)(int window, int* x, int* y, int* width, int* height);  // screen position, size
  void (*set_client_rect)(int window, int x, int y, int width, int height);
  bool (*is_minimised)(int window);
  bool (*is_active)(int window);
  void (*bring_to_front)(int window);
  void (*cursor_position)(int* screen_x, int* screen_y);
  void (*show_cursor)(bool visible);
  bool (*key_down)(int virtual_key);   // asynchronous key state
};

// ---------------------------------------------------------------------------------------------------
// Message boxes. Headless: answered from --answer (or the default button), and every box is logged.
struct PlatformDialog {
  int (*message_box)(int owner_window, const char* text_sjis, const char* caption_sjis, uint32_t style);
  // The error dialog: message, caption, whether an Edit button is shown / enabled. Returns 1 for
  // Edit, 0 for Exit; the caller decides what Edit does and may show it again.
  int (*error_dialog)(int owner_window, const char* text_sjis, const char* caption_sjis, int edit_button);
};

// ---------------------------------------------------------------------------------------------------
// Files. Names are found case-insensitively, `\` and `/` both separate folders.
struct PlatformFileInfo { uint64_t size; bool is_folder; };
using PlatformFolderVisit = void (*)(void* user, const char* name_sjis, bool is_folder);

struct PlatformFiles {
  // Opens for reading; returns a handle >= 0 or -1. Handles are plain file descriptors.
  int (*open_read)(const char* path);
  // Opens for writing (create / truncate, or append); -1 on failure.
  int (*open_write)(const char* path, bool append);
  int64_t (*read)(int handle, void* buffer, size_t size);         // bytes read, 0 at end, -1 error
  int64_t (*read_at)(int handle, void* buffer, size_t size, uint64_t offset);
  int64_t (*write)(int handle, const void* buffer, size_t size);
  int64_t (*size)(int handle);
  void (*close)(int handle);
  int (*info)(const char* path, PlatformFileInfo* out);           // 0 exists, -1 not found
  int (*list_folder)(const char* path, PlatformFolderVisit visit, void* user);
  int (*make_folder)(const char* path);
  int (*copy)(const char* from, const char* to);
  int (*remove)(const char* path);
  int (*rename)(const char* from, const char* to);
  // Writes the real on-disk path of `path` (folders and name matched case-insensitively) into out.
  int (*resolve)(const char* path, char* out, size_t out_size);
  int (*set_current_folder)(const char* path);
};

// ---------------------------------------------------------------------------------------------------
// Processes, the shell, special folders, single-instance locks, shared memory.
struct PlatformSystem {
  int (*processor_count)();
  void (*desktop)(int* width, int* height, int* depth, int* refresh);
  int (*executable_path)(char* out, size_t out_size);               // the running engine
  int (*special_folder)(int which, char* out, size_t out_size);     // 0 application data, 1 documents
  int (*start_process)(const char* program, const char* const* args, bool wait, int* exit_code);
  int (*shell_open)(const char* path, const char* parameters);      // xdg-open style
  int (*associated_program)(const char* path, char* out, size_t out_size);
  // Named locks held for the life of the process. Returns 1 taken, 0 already held elsewhere, -1 error.
  int (*lock_take)(const char* name, int* lock_id);
  void (*lock_release)(int lock_id);
  // Asks the process holding instance lock `name` to bring its main window to the front.
  int (*signal_instance)(const char* name);
  // Named shared memory blocks (the developer link).
  void* (*shm_create)(const char* name, size_t size);
  void* (*shm_open)(const char* name, size_t size);
  void (*shm_close)(void* block, size_t size, const char* name_to_unlink);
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
};

extern Platform platform;

// Options of the headless back end (and a few shared ones), from the command line.
struct PlatformOptions {
  bool headless = false;
  int frames = -1;                 // end after this many frames (headless)
  const char* input_file = nullptr;
  const char* dialog_log = nullptr;
  const char* answers = nullptr;   // comma-separated
  const char* audio_out = nullptr;
  int desktop_width = 1920, desktop_height = 1080;
};

// Chooses and fills the back end. Returns 0, or -1 when no back end could start (reported on stderr).
int platform_start(const PlatformOptions& options);
void platform_stop();
