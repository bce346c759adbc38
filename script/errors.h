// Error reporting and the engine log: the single way any part of the engine reports a failure.
//
// A report names a six-digit code; the text comes from the built-in table, then the error-text file
// (zsbin\zse.zbn, loaded with the scripts), then a fallback. Located reports carry the running script's
// file and line. The first report of a run is shown in the error dialog; stop = 1 ends the engine.
// Callable from any thread (file and pack errors come from loader threads); the log is serialised by
// engine_lock (so never call log_line while holding engine_lock).
//
// The texts are printf formats for the report's arguments, but those of zsbin\zse.zbn are game data:
// report_error captures the type of every argument, and the formatter takes each conversion's value from
// that typed list, so a text with the wrong or too many conversions prints oddly but never reads a
// missing argument.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>

// One argument of a report, with its type.
struct ErrorArg {
  enum Kind : uint8_t { kInteger, kUnsigned, kReal, kText } kind;
  union {
    int64_t integer;
    uint64_t unsigned_integer;
    double real;
    const char* text;
  };
};

template <class T>
ErrorArg make_error_arg(T value) {
  ErrorArg a{};
  if constexpr (std::is_same_v<T, std::nullptr_t>) {
    a.kind = ErrorArg::kText; a.text = "";
  } else if constexpr (std::is_convertible_v<T, const char*>) {
    a.kind = ErrorArg::kText; a.text = value ? static_cast<const char*>(value) : "";
  } else if constexpr (std::is_floating_point_v<T>) {
    a.kind = ErrorArg::kReal; a.real = static_cast<double>(value);
  } else if constexpr (std::is_enum_v<T>) {
    a.kind = ErrorArg::kInteger; a.integer = static_cast<int64_t>(value);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    a.kind = ErrorArg::kUnsigned; a.unsigned_integer = static_cast<uint64_t>(value);
  } else {
    static_assert(std::is_integral_v<T>, "report arguments are integers, reals or texts");
    a.kind = ErrorArg::kInteger; a.integer = static_cast<int64_t>(value);
  }
  return a;
}

// The core: compose, set the stop flag, show the dialog. located = take the script location.
// Returns -1.
int report_error_args(int code, int stop, bool located, std::span<const ErrorArg> args);

// Both return -1, so that a routine can `return report_error(...)`. Without arguments the text is shown
// as it is (a '%' in it is not a conversion).
template <class... Args>
int report_error(int code, int stop, Args... args) {
  const ErrorArg list[sizeof...(Args) + 1] = {make_error_arg(args)..., ErrorArg{}};
  return report_error_args(code, stop, true, std::span<const ErrorArg>(list, sizeof...(Args)));
}
template <class... Args>
int report_error_plain(int code, int stop, Args... args) {
  const ErrorArg list[sizeof...(Args) + 1] = {make_error_arg(args)..., ErrorArg{}};
  return report_error_args(code, stop, false, std::span<const ErrorArg>(list, sizeof...(Args)));
}

// Formats `format` with the typed arguments into out (always terminated). With no arguments the format
// is copied as it is. Returns the length written.
int format_error_text(char* out, int out_size, const char* format, std::span<const ErrorArg> args);

// The text of a code: built-in table, then the error-text table, then the fallback. Never null.
const char* error_text(int code);
// Shows the message in the error dialog, only for the first report of a run.
void show_error_dialog(const char* message);
// Appends one line to info.txt in the current folder. Only the categories none, "", "ERR" and "ACT" are
// written. Formats here are the engine's own.
void log_line(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The caption of the error dialog; "/info" replaces it with "License Information".
void set_error_caption(const char* caption_sjis);

// The error-text table of zsbin\zse.zbn: set by the script loader; the loader keeps the buffers alive
// for the rest of the run. Texts are Shift-JIS, terminated.
void set_error_text_table(int count, const int32_t* codes, const char* const* texts);

// Where the running script is, for located reports: filled by the script machine. Returns false when no
// script is running (then the report is not located). file_name is the script's file as the script list
// names it (relative to the project folder, `\` between folders).
using ErrorLocationHook = bool (*)(const char** file_name, int* line);
extern ErrorLocationHook error_location_hook;

struct ErrorState {
  char error_message[8192];
  char error_file[1024];
  bool has_error_file;
  int error_line;
  bool error_dialog_shown;
  int last_code;        // for tests and the headless log
  int report_count;     // reports since start (tests)
  bool fatal_reported;  // a report with stop = 1 was made: the run ends as a failure
};
extern ErrorState error_state;

// Tests only: forget the dialog, the log header and the last report, as at the start of a run.
void reset_error_state();
void reset_log_header();

// The program associated with a path, and the arguments to open it at a line: from the editor table.
// Builds an argument vector (no shell): argv[0] is program_path, the parameters are written into
// `storage` and pointed to by argv[1...] (terminated by a null entry). Returns the number of entries
// including argv[0], or -1 when they do not fit.
int build_editor_arguments(const char* program_path, const char* file, int line, char* storage,
                           int storage_size, const char** argv, int argv_capacity);
