// Error reporting and the engine log: the single way any part of the engine reports a failure.
//
// A report names a six-digit code; the text comes from the built-in table, then the error-text file
// (zsbin\zse.zbn, loaded with the scripts), then a fallback. Located reports carry the running script's
// file and line. The first report of a run is shown in the error dialog; stop = 1 ends the engine.
// Callable from any thread (file and pack errors come from loader threads); the log is serialised by
// engine_lock.
#pragma once

#include <cstdarg>
#include <cstdint>

// Both return -1, so that a routine can `return report_error(...)`.
int report_error(int code, int stop, ...);
int report_error_plain(int code, int stop, ...);
int report_error_v(int code, int stop, bool located, va_list args);

const char* error_text(int code);
void show_error_dialog(const char* message);
void log_line(const char* category, const char* format, ...);

// The caption of the error dialog; "/info" replaces it with "License Information".
void set_error_caption(const char* caption_sjis);

// The error-text table of zsbin\zse.zbn: set by the script loader (the engine keeps the buffer).
void set_error_text_table(int count, const int32_t* codes, const char* const* texts);

// Where the running script is, for located reports: filled by the script machine. Returns false when no
// script is running (then the report is not located).
using ErrorLocationHook = bool (*)(const char** file_name, int* line);
extern ErrorLocationHook error_location_hook;

struct ErrorState {
  char error_message[8192];
  char error_file[1024];
  bool has_error_file;
  int error_line;
  bool error_dialog_shown;
  int last_code;        // for tests and the headless log
};
extern ErrorState error_state;
