// System services: processor count, the executable's path, the special folders, processes (never
// through a shell), the shell's "open" and the program associated with a file (xdg-open, xdg-mime),
// named locks held for the process, the second-start signal, and named shared memory.
//
// Locks are flock()ed files named `zepra-<uid>-<name>.lock` in $ZEPRA_LOCK_DIR, $XDG_RUNTIME_DIR or
// /tmp (the first that exists); a lock's name
// comes from a path, so it is escaped into a safe file name (letters, digits, '.', '_', '-' kept,
// every other byte as %XX) and replaced by a hash when long. The holder of an instance lock listens on
// a UNIX socket beside it (`.sock`); a second start connects and asks it to raise its window, which
// the message pump notices through poll_instance_signal. Shared memory uses shm_open with the same
// escaping. Paths handed back are Shift-JIS when they convert, else their bytes unchanged.
#include "platform/internal.h"
#include "platform/posix/file_syscalls.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

// POSIX has each program declare this itself; spawn passes it on so that a child inherits the
// engine's environment unchanged.
extern char** environ;

namespace {

// Text that does not convert goes out as its original bytes, so a caller still gets a usable path
// instead of an error.
std::string to_engine_text(const std::string& utf8) {
  std::string sjis;
  if (utf8_to_sjis_string(utf8.data(), utf8.size(), &sjis)) return sjis;
  return utf8;
}

std::string to_disk_text(const char* sjis) {
  std::string utf8;
  size_t length = std::strlen(sjis);
  bool high = false;
  // Pure ASCII reads the same in both encodings, so one byte of 0x80 or above decides whether a
  // conversion is tried. If that conversion fails, the bytes are used as they came.
  for (size_t i = 0; i < length; ++i) high |= static_cast<unsigned char>(sjis[i]) >= 0x80;
  if (high && sjis_to_utf8_string(sjis, length, &utf8)) return utf8;
  return std::string(sjis, length);
}

// Copies the whole text or nothing: a path cut short would name another file. The terminator needs
// room too, so 10 bytes of text need an out_size of at least 11. On false, a buffer of nonzero
// size holds "".
bool copy_out(const std::string& text, char* out, size_t out_size) {
  if (!out || out_size == 0) return false;
  if (text.size() >= out_size) {
    out[0] = 0;
    return false;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

int system_processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts the processors this process may run on, so an engine confined to 2 of
  // 16 gets 2. When the call fails, the count of online processors is used, and never less than 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<int>(count) : 1;
}

// Each pointer may be null when the caller does not want that value. The size comes from the
// platform options; depth and refresh are fixed at 32 and 60.
void system_desktop(int* width, int* height, int* depth, int* refresh) {
  const PlatformOptions& options = platform_options();
  if (width) *width = options.desktop_width;
  if (height) *height = options.desktop_height;
  if (depth) *depth = 32;
  if (refresh) *refresh = 60;
}

int system_executable_path(char* out, size_t out_size) {
  char buffer[4096];
  // readlink writes no terminator, so the string is built from the returned length.
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return -1;
  return copy_out(to_engine_text(std::string(buffer, static_cast<size_t>(length))), out, out_size) ? 0 : -1;
}

std::string home_folder() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : "/tmp";
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs ("$HOME/Documents" form), else ~/Documents, else home.
std::string documents_folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string file = (config && *config ? std::string(config) : home_folder() + "/.config") + "/user-dirs.dirs";
  if (FILE* f = std::fopen(file.c_str(), "r")) {
    char line[4096];
    std::string found;
    while (std::fgets(line, sizeof line, f)) {
      // The key includes the opening quote, so the value starts right after it and commented or
      // unquoted lines do not match.
      const char* key = "XDG_DOCUMENTS_DIR=\"";
      if (std::strncmp(line, key, std::strlen(key)) != 0) continue;
      std::string value = line + std::strlen(key);
      size_t quote = value.find('"');
      if (quote == std::string::npos) continue;
      value.resize(quote);
      // Only a leading $HOME is expanded, by dropping its 5 characters: with HOME=/home/u,
      // "$HOME/Docs" becomes "/home/u/Docs".
      if (value.rfind("$HOME", 0) == 0) value = home_folder() + value.substr(5);
      // The loop goes on after a match, so the last valid line in the file wins, as it would if a
      // shell read the file.
      found = value;
    }
    std::fclose(f);
    if (!found.empty()) return found;
  }
  struct stat st;
  std::string documents = home_folder() + "/Documents";
  if (::stat(documents.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return documents;
  return home_folder();
}

// Folder 0 is the user's data folder and 1 the documents folder; another number gives -1. The
// folder is named here, not created.
int system_special_folder(int which, char* out, size_t out_size) {
  std::string folder;
  if (which == 0) {
    const char* data = std::getenv("XDG_DATA_HOME");
    folder = data && *data ? std::string(data) : home_folder() + "/.local/share";
  } else if (which == 1) {
    folder = documents_folder();
  } else {
    return -1;
  }
  return copy_out(to_engine_text(folder), out, out_size) ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------------
// Processes. Those started without waiting are reaped when they end (at the next start), and their
// exit codes kept until wait_process asks, so that no zombie stays and no exit code is lost.
struct ProcessTable {
  // Guards both lists. A pid stays in running until reap_detached or wait_for collects it; only
  // reap_detached moves it on to finished, because wait_for hands the code straight to its caller.
  std::mutex mutex;
  std::vector<pid_t> running;                     // started without waiting, not yet reaped
  std::vector<std::pair<pid_t, int>> finished;    // reaped: pid, exit code
} processes;

int exit_code_of(int status);

void reap_detached() {
  std::lock_guard<std::mutex> hold(processes.mutex);
  for (size_t i = 0; i < processes.running.size();) {
    int status;
    pid_t pid = processes.running[i];
    // WNOHANG makes this a poll: 0 means the child still runs and stays listed. ECHILD means there
    // is no such child left to collect, so the entry is dropped without an exit code.
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno == ECHILD)) {
      // After an erase the next entry slides into position i, which is why i advances only in the
      // other branch.
      processes.running.erase(processes.running.begin() + static_cast<long>(i));
      if (done == pid) processes.finished.push_back({pid, exit_code_of(status)});
      // The list is bounded: when a 257th code arrives, the oldest one is dropped.
      if (processes.finished.size() > 256) processes.finished.erase(processes.finished.begin());
    } else {
      ++i;
    }
  }
}

void note_detached(pid_t pid) {
  std::lock_guard<std::mutex> hold(processes.mutex);
  processes.running.push_back(pid);
}

// An exit code reaped earlier; true when `pid` was among them (then forgotten).
bool take_finished(pid_t pid, int* exit_code) {
  std::lock_guard<std::mutex> hold(processes.mutex);
  for (size_t i = 0; i < processes.finished.size(); ++i) {
    if (processes.finished[i].first != pid) continue;
    if (exit_code) *exit_code = processes.finished[i].second;
    processes.finished.erase(processes.finished.begin() + static_cast<long>(i));
    return true;
  }
  return false;
}

// Called once wait_for has collected the child itself. A pid left in the list could later be given
// to a new child, which reap_detached would then take for the old one. A pid that was never listed
// is ignored.
void forget_running(pid_t pid) {
  std::lock_guard<std::mutex> hold(processes.mutex);
  for (size_t i = 0; i < processes.running.size(); ++i)
    if (processes.running[i] == pid) {
      processes.running.erase(processes.running.begin() + static_cast<long>(i));
      break;
    }
}

// A normal exit gives the program's own code; death by a signal gives 128 plus its number, as
// shells report it, so signal 9 gives 137.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Spawns argv (UTF-8) without a shell; stdout goes to `capture` when given.
pid_t spawn(const std::vector<std::string>& argv, int capture_fd) {
  // The pointers borrow the strings in argv, which must outlive the call. argv needs at least one
  // element, since argv[0] names the program.
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture_fd >= 0) {
    // dup2 gives the child a standard output without the close-on-exec flag, while the pipe's own
    // descriptors close at exec. Error output is discarded so that it does not mix with the
    // engine's.
    posix_spawn_file_actions_adddup2(&actions, capture_fd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  bool has_slash = argv[0].find('/') != std::string::npos;
  // A name with a slash is run exactly as given; a bare name is looked up in PATH.
  int result = has_slash ? posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ)
                         : posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) {
    // posix_spawn returns its error code instead of setting errno, so it is stored there for
    // callers that look at errno.
    errno = result;
    return -1;
  }
  return pid;
}

// Returns 1 when the process ended, 0 on timeout and -1 when it cannot be waited for. A negative
// timeout blocks until the end, and 0 polls once.
int wait_for(pid_t pid, int timeout_ms, int* exit_code) {
  // This must come first: a child that reap_detached already collected is gone for waitpid, which
  // would fail with ECHILD although its exit code is known.
  if (take_finished(pid, exit_code)) return 1;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int status;
    pid_t done = ::waitpid(pid, &status, timeout_ms < 0 ? 0 : WNOHANG);
    if (done == pid) {
      if (exit_code) *exit_code = exit_code_of(status);
      forget_running(pid);
      return 1;
    }
    if (done < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative and still sums correctly: from 5.9 s to 6.1 s gives 1000
    // - 800 = 200 ms. The monotonic clock keeps changes of the system time out of the timeout.
    long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed >= timeout_ms) return 0;
    timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

// Runs a helper program without a shell and returns its standard output's first line (trailing
// blanks removed) and its exit code; false when it could not run.
bool run_program_capture(const std::vector<std::string>& argv, std::string* out, int* exit_code) {
  int pipe_fds[2];
  // Close-on-exec keeps a child started meanwhile by another thread from inheriting the write end,
  // which would hold the pipe open after the helper exits.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  pid_t pid = spawn(argv, pipe_fds[1]);
  ::close(pipe_fds[1]);
  if (pid < 0) {
    ::close(pipe_fds[0]);
    return false;
  }
  std::string text;
  char buffer[1024];
  ssize_t got;
  // read returns 0 only when every write end is closed, which is why the parent's copy is closed
  // before this loop; otherwise it would wait forever.
  while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Once 65536 bytes are held, further output is read but dropped. Stopping the reads instead
    // could leave the helper blocked on a full pipe.
    if (text.size() < 65536) text.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipe_fds[0]);
  int code = -1;
  // Waiting comes after the pipe is drained, for the same reason: a helper with much to write
  // could not exit before its output is read.
  if (wait_for(pid, -1, &code) != 1) return false;
  size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  *out = text;
  if (exit_code) *exit_code = code;
  return true;
}

namespace {

// Stricter than run_program_capture: a nonzero exit code or an empty first line also counts as
// failure.
bool run_capture(const std::vector<std::string>& argv, std::string* out) {
  int code = -1;
  return run_program_capture(argv, out, &code) && code == 0 && !out->empty();
}

// Returns the pid, which serves as the handle for system_wait_process, or -1. With wait set the
// child is already collected on return, so its exit code comes only through exit_code.
int system_start_process(const char* program, const char* const* args, bool wait, int* exit_code) {
  reap_detached();
  if (!program || !*program) return -1;
  std::string path = to_disk_text(program);
  // Only a name with a separator of either style is resolved as a disk path. A bare name is left
  // alone so that spawn searches PATH for it.
  if (path.find('/') != std::string::npos || path.find('\\') != std::string::npos) {
    char real[4096];
    if (resolve_disk_path(program, false, real, sizeof real) != 0) return -1;
    path = real;
  }
  std::vector<std::string> argv{path};
  if (args && args[0]) {
    // args follows the argv convention: args[0] is the program's name, already replaced by the
    // resolved path, so copying starts at 1. The check of args[0] keeps an empty list from being
    // read past its terminating null.
    for (size_t i = 1; args[i]; ++i) argv.push_back(to_disk_text(args[i]));
  }
  pid_t pid = spawn(argv, -1);
  if (pid < 0) return -1;
  if (wait) {
    int code = -1;
    if (wait_for(pid, -1, &code) != 1) return -1;
    if (exit_code) *exit_code = code;
  } else {
    note_detached(pid);
  }
  return static_cast<int>(pid);
}

int system_wait_process(int process, int timeout_ms, int* exit_code) {
  // waitpid reads 0 and negative numbers as "any child" or a process group, so they must not get
  // through.
  if (process <= 0) return -1;
  return wait_for(static_cast<pid_t>(process), timeout_ms, exit_code);
}

// Splits a Windows-style parameter text into words: blanks separate, double quotes group.
std::vector<std::string> split_parameters(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // any records that a word has begun, even an empty one, so that "" yields an empty argument
  // while repeated blanks yield nothing. The text -a "b c" "" gives three words: -a, then b c,
  // then an empty one. An unclosed quote runs to the end of the text.
  bool quoted = false, any = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// Returns 0 as soon as the program or xdg-open has started; whether the target really opened is
// not reported.
int system_shell_open(const char* path, const char* parameters) {
  reap_detached();
  if (!path || !*path) return -1;
  char real[4096];
  std::vector<std::string> argv;
  if (resolve_disk_path(path, false, real, sizeof real) == 0) {
    struct stat st;
    // Folders usually carry the execute permission too, so the regular-file test is what sends
    // them to xdg-open.
    if (::stat(real, &st) == 0 && S_ISREG(st.st_mode) && ::access(real, X_OK) == 0) {
      // A program: run it with the parameters, split as Windows would, with no shell in between.
      argv.push_back(real);
      if (parameters) {
        for (std::string& word : split_parameters(to_disk_text(parameters))) argv.push_back(word);
      }
    } else {
      argv = {"xdg-open", real};
    }
  } else {
    // Not a file: a URL or a name for the desktop to open.
    argv = {"xdg-open", to_disk_text(path)};
  }
  pid_t pid = spawn(argv, -1);
  if (pid < 0) return -1;
  note_detached(pid);
  return 0;
}

// The program of a desktop entry's Exec line, found in PATH.
bool program_of_desktop_entry(const std::string& entry, std::string* program) {
  std::vector<std::string> folders;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // The user's own folder is searched first, so an entry there takes precedence over a system one
  // of the same name.
  folders.push_back(data_home && *data_home ? data_home : home_folder() + "/.local/share");
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  std::string dirs = data_dirs && *data_dirs ? data_dirs : "/usr/local/share:/usr/share";
  size_t start = 0;
  // The bound is inclusive so that the last piece, which has no colon after it, goes through the
  // same path. Empty pieces are skipped: "/a::/b" gives /a and /b.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (end > start) folders.push_back(dirs.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& folder : folders) {
    FILE* f = std::fopen((folder + "/applications/" + entry).c_str(), "r");
    if (!f) continue;
    char line[4096];
    std::string exec;
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "Exec=", 5) == 0) {
        exec = line + 5;
        break;
      }
    }
    std::fclose(f);
    // The first word is the program; field codes such as %u come after it and are not used. A line
    // without arguments keeps its line break in that word, hence the trimming below.
    std::vector<std::string> words = split_parameters(exec);
    if (words.empty()) continue;
    std::string name = words[0];
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (name.find('/') != std::string::npos) {
      *program = name;
      return true;
    }
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "/usr/bin:/bin";
    start = 0;
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      std::string candidate = list.substr(start, end - start) + "/" + name;
      if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
        *program = candidate;
        return true;
      }
      start = end + 1;
    }
    *program = name;
    // A program not found in PATH is still reported, by its bare name.
    return true;
  }
  return false;
}

// Works in three steps, each needing the one before: the file gives its MIME type, the type gives
// the default desktop entry, and the entry's Exec line gives the program. If a step fails, out
// stays empty.
int system_associated_program(const char* path, char* out, size_t out_size) {
  if (out && out_size) out[0] = 0;
  char real[4096];
  if (!path || resolve_disk_path(path, false, real, sizeof real) != 0) return -1;
  std::string type, entry, program;
  if (!run_capture({"xdg-mime", "query", "filetype", real}, &type)) return -1;
  if (!run_capture({"xdg-mime", "query", "default", type}, &entry)) return -1;
  if (!program_of_desktop_entry(entry, &program)) return -1;
  return copy_out(to_engine_text(program), out, out_size) ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------------
// Safe names for locks, sockets and shared memory.
std::string safe_name(const char* name) {
  // '%' is itself escaped, as %25, so two different names cannot meet in one escaped form. "C:\A
  // b" becomes "C%3A%5CA%20b".
  std::string safe;
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '_' || c == '-') {
      safe += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      safe += hex;
    }
  }
  if (safe.size() > 64) {
    // FNV-1a of the whole name, beside its readable end.
    uint64_t hash = 1469598103934665603ull;
    for (const char* p = name; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    // The result is 16 hash digits, a dash and the last 32 escaped characters, 49 in all. This
    // bounds the length for socket_address, whose path must fit in sun_path.
    safe = std::string(text) + "-" + safe.substr(safe.size() - 32);
  }
  return safe;
}

// $ZEPRA_LOCK_DIR (so that tests running engines side by side can keep their locks apart), else
// $XDG_RUNTIME_DIR, else /tmp.
std::string lock_folder() {
  struct stat st;
  for (const char* variable : {"ZEPRA_LOCK_DIR", "XDG_RUNTIME_DIR"}) {
    const char* folder = std::getenv(variable);
    if (folder && *folder && ::stat(folder, &st) == 0 && S_ISDIR(st.st_mode)) return folder;
  }
  return "/tmp";
}

// The user id keeps the locks of different users apart when they share /tmp. The lock file and the
// socket both build on this path, so they always sit side by side.
std::string lock_base(const char* name) {
  return lock_folder() + "/zepra-" + std::to_string(::getuid()) + "-" + safe_name(name);
}

// Returns 1 when the lock is taken, 0 when it is held already and -1 on an error. The lock id is
// the open descriptor itself: the lock lasts while it is open, and the system drops it if the
// process dies.
int system_lock_take(const char* name, int* lock_id) {
  if (lock_id) *lock_id = -1;
  if (!name || !*name) return -1;
  std::string path = lock_base(name) + ".lock";
  // Close-on-exec matters here: a child that inherited the descriptor would keep the lock held
  // after the engine exits.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // close may change errno, so it is saved first; it alone tells a held lock from a real
    // failure.
    int saved = errno;
    ::close(fd);
    return saved == EWOULDBLOCK ? 0 : -1;
  }
  if (lock_id) *lock_id = fd;
  return 1;
}

// The lock file stays on disk. If it were removed, one process could hold a lock on the deleted
// file while another locks a new file of the same name.
void system_lock_release(int lock_id) {
  if (lock_id < 0) return;
  ::flock(lock_id, LOCK_UN);
  ::close(lock_id);
}

// The process has at most one listener; socket is -1 while there is none. window is the number
// that poll_instance_signal hands back, and path is kept so that the socket file can be removed.
struct InstanceListener {
  int socket = -1;
  int window = 0;
  std::string path;
} listener;

bool socket_address(const char* name, sockaddr_un* address) {
  std::string path = lock_base(name) + ".sock";
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // A longer path is refused, since a cut one would name a different socket.
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

int system_signal_instance(const char* name) {
  sockaddr_un address;
  if (!name || !socket_address(name, &address)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int result = -1;
  // This fails when nobody listens, even if a dead process left its socket file behind.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    static const char request[] = "raise\n";
    // MSG_NOSIGNAL turns a connection closed by the other side into an error instead of a SIGPIPE
    // that would end this process.
    if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request - 1))
      result = 0;
  }
  ::close(fd);
  return result;
}

int system_listen_instance(const char* name, int window) {
  sockaddr_un address;
  if (!name || !socket_address(name, &address)) return -1;
  if (listener.socket >= 0) {
    ::close(listener.socket);
    ::unlink(listener.path.c_str());
  }
  // Resetting before the steps that can fail means an error below leaves no listener, not one with
  // a closed socket.
  listener = InstanceListener{};
  // The socket must not block, because poll_instance_signal calls accept until nothing is pending.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // The caller holds the instance lock, so a socket file left here belongs to a process that died.
  ::unlink(address.sun_path);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  listener.socket = fd;
  listener.window = window;
  listener.path = address.sun_path;
  return 0;
}

// ---------------------------------------------------------------------------------------------------
std::string shm_name(const char* name) { return "/zepra-" + std::to_string(::getuid()) + "-" + safe_name(name); }

// Takes over fd and closes it whether or not the mapping works; a mapping stays valid without its
// descriptor.
void* map_block(int fd, size_t size) {
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  return block == MAP_FAILED ? nullptr : block;
}

void* system_shm_create(const char* name, size_t size) {
  if (!name || !*name || size == 0) return nullptr;
  int fd = ::shm_open(shm_name(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  // A new block has size 0 and is grown to size, filled with zeros. An existing one keeps its
  // contents and is never shrunk: asking for 1024 bytes of a 4096-byte block maps just the first
  // 1024.
  if (::fstat(fd, &st) != 0 || (static_cast<size_t>(st.st_size) < size && ::ftruncate(fd, static_cast<off_t>(size)) != 0)) {
    ::close(fd);
    return nullptr;
  }
  return map_block(fd, size);
}

void* system_shm_open(const char* name, size_t size) {
  if (!name || !*name || size == 0) return nullptr;
  int fd = ::shm_open(shm_name(name).c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  struct stat st;
  // A block smaller than asked would fault on access: refuse it.
  if (::fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) < size) {
    ::close(fd);
    return nullptr;
  }
  return map_block(fd, size);
}

// size must be the one used for mapping. Unlinking removes only the name: processes that have the
// block mapped keep it, while a later create under that name starts a fresh one.
void system_shm_close(void* block, size_t size, const char* name_to_unlink) {
  if (block) ::munmap(block, size);
  if (name_to_unlink && *name_to_unlink) ::shm_unlink(shm_name(name_to_unlink).c_str());
}

const char* system_environment(const char* name) { return name ? std::getenv(name) : nullptr; }

}  // namespace

// Does nothing without a listener, so it may be called more than once.
void stop_instance_listener() {
  if (listener.socket < 0) return;
  ::close(listener.socket);
  ::unlink(listener.path.c_str());
  listener = InstanceListener{};
}

bool poll_instance_signal(int* window) {
  if (listener.socket < 0) return false;
  bool asked = false;
  // Takes every waiting connection, so several second starts between two polls raise the window
  // once.
  for (;;) {
    int client = ::accept4(listener.socket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) break;
    char buffer[16];
    // The request is a word; any connection counts, so a slow writer still raises the window.
    (void)!::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
    ::close(client);
    asked = true;
  }
  // window is written only when a request came in; otherwise the caller's value is untouched.
  if (asked && window) *window = listener.window;
  return asked;
}

void fill_posix_system(PlatformSystem* system) {
  system->processor_count = system_processor_count;
  system->desktop = system_desktop;
  system->executable_path = system_executable_path;
  system->special_folder = system_special_folder;
  system->start_process = system_start_process;
  system->wait_process = system_wait_process;
  system->shell_open = system_shell_open;
  system->associated_program = system_associated_program;
  system->lock_take = system_lock_take;
  system->lock_release = system_lock_release;
  system->signal_instance = system_signal_instance;
  system->listen_instance = system_listen_instance;
  system->shm_create = system_shm_create;
  system->shm_open = system_shm_open;
  system->shm_close = system_shm_close;
  system->environment = system_environment;
  fill_posix_registry(system);
}
