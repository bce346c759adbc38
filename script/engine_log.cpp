// The engine log: an append-only text file info.txt in the current folder that records notable events.
// Each line is appended under engine_lock with the file opened and closed around it, so a crash loses
// nothing already logged. The first line of a run is preceded by a dated header of three lines.
//
// Who calls it: any subsystem, from any thread.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "script/errors.h"
#include "shell/engine_state.h"

namespace {

inline constexpr char kTextLogRule[] = "//----------------------------------------------------------------------------\n";
// //■%02d/%02d/%02d time=%02d:%02d:%02d\n
inline constexpr char kTextLogStamp[] = "//\201\241%02d/%02d/%02d time=%02d:%02d:%02d\n";

bool log_header_written = false;

bool category_written(const char* category) {
  return category == nullptr || category[0] == 0 || std::strcmp(category, "ERR") == 0 ||
         std::strcmp(category, "ACT") == 0;
}

void write_all(int handle, const char* text, size_t size) {
  while (size > 0) {
    const int64_t n = platform.files.write(handle, text, size);
    if (n <= 0) return;
    text += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

void reset_log_header() { log_header_written = false; }

void log_line(const char* category, const char* format, ...) {
  std::lock_guard<std::mutex> lock(engine_lock);
  if (!category_written(category)) return;
  if (!platform.files.open_write || !platform.files.write || !platform.files.close) return;
  const int handle = platform.files.open_write("info.txt", true);
  if (handle < 0) return;

  if (!log_header_written) {
    log_header_written = true;
    int t[8] = {};
    if (platform.clock.local_time) platform.clock.local_time(t);
    char stamp[128];
    const int n = std::snprintf(stamp, sizeof stamp, kTextLogStamp, t[0] % 100, t[1], t[3], t[4], t[5], t[6]);
    write_all(handle, kTextLogRule, sizeof kTextLogRule - 1);
    write_all(handle, stamp, static_cast<size_t>(n > 0 ? n : 0));
    write_all(handle, kTextLogRule, sizeof kTextLogRule - 1);
  }
  char line[4096];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0) n = 0;
  if (n > static_cast<int>(sizeof line) - 2) n = static_cast<int>(sizeof line) - 2;
  line[n++] = '\n';
  write_all(handle, line, static_cast<size_t>(n));
  platform.files.close(handle);
}
