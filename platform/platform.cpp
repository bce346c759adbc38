// The platform layer's entry: the `platform` record, the command-line options the back ends share,
// and the choice of back end.
//
// platform_start (called once by the shell before anything else touches the system) fills every
// table: the POSIX services first, then the clock, windows and dialogs of the chosen back end, and
// refuses to start when any entry is left empty. Main thread only.
#include "platform/internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// Turns command-line words into a PlatformOptions record, starts one back end from it, and sends
// later stop and end-of-frame calls to whichever back end is running. Parsing comes first and
// leaves pointers into argv and into answer_storage in the record; platform_start then copies the
// record and rewrites its paths before a back end sees them. The choice is kept in `running`,
// which platform_stop and platform_end_frame read. The global below is emptied and refilled on
// each start, so routine pointers copied out of it earlier may belong to a previous back end.
Platform platform;

namespace {

PlatformOptions started_options;
std::string answer_storage;   // repeated --answer lists are joined here
// Absolute forms of the output and input paths of the options: the engine makes the game folder the
// current folder, and a relative --dialog-log or --shot must still land where the caller meant.
std::vector<std::string> absolute_paths;

// Null, empty and already absolute paths come back unchanged, and so does a relative one when
// getcwd fails. Otherwise the result points into absolute_paths: with /home/u current, "log.txt"
// becomes "/home/u/log.txt".
const char* absolute(const char* path) {
  if (!path || !*path || path[0] == '/') return path;
  char folder[4096];
  if (!getcwd(folder, sizeof folder)) return path;
  absolute_paths.push_back(std::string(folder) + "/" + path);
  return absolute_paths.back().c_str();
}

void make_paths_absolute(PlatformOptions* options) {
  absolute_paths.clear();
  // Growth would move the strings, and a short string keeps its characters inside the object, so
  // its c_str() would change. At most 4 paths and 256 shots are added, within the 264 reserved.
  absolute_paths.reserve(8 + PlatformOptions::max_shots);  // the pointers handed out must stay valid
  options->input_file = absolute(options->input_file);
  options->dialog_log = absolute(options->dialog_log);
  options->audio_out = absolute(options->audio_out);
  options->dump_vars = absolute(options->dump_vars);
  for (int i = 0; i < options->shot_count; ++i) options->shots[i].file = absolute(options->shots[i].file);
}
enum class BackEnd { none, headless, sdl } running = BackEnd::none;

// Every service record is a row of routine pointers: none may be empty.
template <typename Table>
bool table_complete(const Table& table, const char* name) {
  static_assert(sizeof(Table) % sizeof(void (*)()) == 0, "a service table holds only routines");
  constexpr size_t count = sizeof(Table) / sizeof(void (*)());
  void (*entries[count])();
  std::memcpy(entries, &table, sizeof table);
  for (size_t i = 0; i < count; ++i) {
    if (!entries[i]) {
      std::fprintf(stderr, "zepra: the %s back end leaves entry %zu of the %s table empty\n",
                   platform.back_end_name ? platform.back_end_name : "?", i, name);
      return false;
    }
  }
  return true;
}

// The chain stops at the first incomplete table, so one run reports a single empty entry.
bool all_tables_complete() {
  return table_complete(platform.clock, "clock") && table_complete(platform.window, "window") &&
         table_complete(platform.dialog, "dialog") && table_complete(platform.files, "files") &&
         table_complete(platform.system, "system") && table_complete(platform.text, "text") &&
         table_complete(platform.clipboard, "clipboard");
}

// Accepts a whole decimal number from 0 up; *out is written only on success. "12x" fails because
// parsing stops at the x, and an overflowing number fails through errno.
bool parse_count(const char* text, int64_t* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != 0 || value < 0) return false;
  *out = value;
  return true;
}

// "1280x720" splits at the first x into "1280" and "720". A missing half is refused as an empty
// count, and "1x2x3" fails on its right half "2x3". Neither output changes unless both sides lie
// in 1 to 65535.
bool parse_size(const char* text, int* width, int* height) {
  int64_t w, h;
  const char* x = std::strchr(text, 'x');
  if (!x) x = std::strchr(text, 'X');
  if (!x) return false;
  std::string left(text, static_cast<size_t>(x - text));
  if (!parse_count(left.c_str(), &w) || !parse_count(x + 1, &h)) return false;
  if (w < 1 || h < 1 || w > 65535 || h > 65535) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

// A variable that is set but empty counts as no display.
bool display_available() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

// *index moves only when 1 is returned. File options keep pointers into argv, so argv must outlive
// the record.
int parse_platform_option(PlatformOptions* options, int argc, char** argv, int* index) {
  const char* option = argv[*index];
  if (!std::strcmp(option, "--headless")) {
    options->headless = true;
    *index += 1;
    return 1;
  }
  // The position in this list is the case number in the switch below (--shot is 2), so the two
  // must be changed together.
  static const char* const with_value[] = {"--frames", "--input", "--shot", "--audio-out",
                                           "--dialog-log", "--answer", "--desktop", "--dump-vars"};
  int which = -1;
  for (int i = 0; i < static_cast<int>(std::size(with_value)); ++i)
    if (!std::strcmp(option, with_value[i])) which = i;
  if (which < 0) return 0;
  if (*index + 1 >= argc) {
    std::fprintf(stderr, "zepra: %s needs a value\n", option);
    return -1;
  }
  char* value = argv[*index + 1];
  switch (which) {
    case 0:
      if (!parse_count(value, &options->frames)) {
        std::fprintf(stderr, "zepra: --frames wants a frame count, not \"%s\"\n", value);
        return -1;
      }
      break;
    case 1: options->input_file = value; break;
    case 2: {
      const char* colon = std::strchr(value, ':');
      int64_t frame = 0;
      // Only the first colon separates: "12:out.png" gives frame 12 and "out.png", and later
      // colons stay in the file name.
      std::string number = colon ? std::string(value, static_cast<size_t>(colon - value)) : "";
      if (!colon || !parse_count(number.c_str(), &frame) || frame < 1 || !colon[1]) {
        std::fprintf(stderr, "zepra: --shot wants FRAME:FILE.png (frames count from 1), not \"%s\"\n",
                     value);
        return -1;
      }
      if (options->shot_count >= PlatformOptions::max_shots) {
        std::fprintf(stderr, "zepra: at most %d --shot options\n", PlatformOptions::max_shots);
        return -1;
      }
      options->shots[options->shot_count++] = {static_cast<uint64_t>(frame), colon + 1};
      break;
    }
    case 3: options->audio_out = value; break;
    case 4: options->dialog_log = value; break;
    case 5: {
      // The parsed list is thrown away; this call only checks the value, and the text itself is
      // what gets stored.
      std::vector<DialogAnswer> check;
      if (parse_answers(value, &check) != 0) return -1;
      // A repeated --answer adds to the list; a fresh options record starts a new one.
      std::string joined = options->answers ? std::string(options->answers) + "," : std::string();
      // options->answers may already point into answer_storage, so the old text is copied into
      // `joined` before the storage is overwritten. "yes" followed by "no,ok" gives "yes,no,ok".
      answer_storage = joined + value;
      options->answers = answer_storage.c_str();
      break;
    }
    case 6:
      if (!parse_size(value, &options->desktop_width, &options->desktop_height)) {
        std::fprintf(stderr, "zepra: --desktop wants WIDTHxHEIGHT, not \"%s\"\n", value);
        return -1;
      }
      break;
    case 7: options->dump_vars = value; break;
  }
  *index += 2;
  return 1;
}

int platform_start(const PlatformOptions& options) {
  // Closes a back end left from an earlier start and sets `running` to none, which the headless
  // fallback below tests.
  platform_stop();
  started_options = options;
  make_paths_absolute(&started_options);
  // Clearing old pointers lets the completeness check catch an entry that this start did not fill.
  platform = Platform{};
  reset_message_state();
  fill_posix_files(&platform.files);
  fill_posix_text(&platform.text);
  fill_posix_system(&platform.system);
  fill_posix_clock(&platform.clock);
  fill_message_window(&platform.window);

  int result = 0;
  if (!options.headless && display_available()) {
    // A negative result ends the start, 1 means SDL runs, and 0 falls through to headless. After
    // that fallback started_options.headless is still false, so it does not tell which back end
    // runs.
    result = start_sdl(started_options);
    if (result < 0) return -1;
    if (result == 1) running = BackEnd::sdl;
  }
  if (running == BackEnd::none) {
    if (!options.headless) std::fprintf(stderr, "zepra: no display; running headless\n");
    if (start_headless(started_options) != 0) return -1;
    running = BackEnd::headless;
  }
  if (!all_tables_complete()) {
    // `running` is already set here, so this closes the back end that was just started.
    platform_stop();
    return -1;
  }
  return 0;
}

// Resetting `running` keeps a second call from closing the back end twice. The service tables and
// started_options keep their contents.
void platform_stop() {
  stop_instance_listener();
  if (running == BackEnd::headless) stop_headless();
  if (running == BackEnd::sdl) stop_sdl();
  running = BackEnd::none;
}

// The reference stays valid, but the next platform_start overwrites the record and frees the
// absolute path texts it pointed to.
const PlatformOptions& platform_options() { return started_options; }

// Hands out the window record's own pixel buffer, not a copy, so the caller must not free it. The
// outputs are left untouched when it returns false.
bool platform_presented_picture(int window, const uint32_t** pixels, int* width, int* height) {
  WindowRecord* record = window_record(window);
  if (!record || record->presented_serial == 0) return false;
  *pixels = record->picture.data();
  *width = record->picture_width;
  *height = record->picture_height;
  return true;
}

// Does nothing when no back end is running.
void platform_end_frame(uint64_t frame_number) {
  if (running == BackEnd::headless) headless_end_frame(frame_number);
  if (running == BackEnd::sdl) sdl_end_frame(frame_number);
}
