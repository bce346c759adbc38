// The file layer: POSIX files under the engine's Windows-style names.
//
// The engine names files with `\` (or `/`) between folders, in Shift-JIS, in any letter case, and
// may hand in a lower-cased absolute path of a folder whose real name has capitals. Every path is
// first converted to UTF-8 (names on disk are UTF-8; a path that is not valid Shift-JIS is used as
// raw bytes), then found component by component: the exact name when it exists, otherwise the first
// entry (in byte order, so the choice is stable) whose name equals it with letters folded as Windows
// folds them (ASCII, full-width Latin, Greek, Cyrillic).
// The whole path is tried as given first, so paths that already match cost one stat.
//
// All system calls go through file_syscalls so that tests can inject failures, except mmap and munmap
// (a test makes a mapping fail by replacing platform.files.map_read). Callable from any
// thread; nothing here keeps state besides the table.
#include "platform/internal.h"
#include "platform/posix/file_syscalls.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int sys_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int sys_fstat(int fd, struct stat* out) { return ::fstat(fd, out); }
int sys_stat(const char* path, struct stat* out) { return ::stat(path, out); }

constexpr FileSyscalls real_syscalls = {
    sys_open, ::read, ::pread, ::write, ::close, sys_fstat, sys_stat, ::mkdir,
    ::unlink, ::rmdir, ::rename, ::fsync, ::opendir, ::readdir, ::closedir,
};

// One character of a name on disk (UTF-8) and its length; a byte that starts no valid sequence
// stands for itself, kept apart from every real code point.
uint32_t next_character(const unsigned char* p, size_t* length) {
  auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  const unsigned char c = p[0];
  if (c >= 0xC2 && c <= 0xDF && continuation(p[1])) {
    *length = 2;
    return (c & 0x1Fu) << 6 | (p[1] & 0x3Fu);
  }
  if (c >= 0xE0 && c <= 0xEF && continuation(p[1]) && continuation(p[2])) {
    *length = 3;
    return (c & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
  }
  if (c >= 0xF0 && c <= 0xF4 && continuation(p[1]) && continuation(p[2]) && continuation(p[3])) {
    *length = 4;
    return (c & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
  }
  *length = 1;
  return c < 0x80 ? c : 0x110000u + c;
}

// The letters Windows' file names treat as one in either case, among those Shift-JIS can name:
// ASCII, the full-width Latin letters, Greek and Cyrillic.
uint32_t folded(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;               // Ａ-Ｚ
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;   // Α-Ω
  if (c >= 0x410 && c <= 0x42F) return c + 32;                 // А-Я
  if (c == 0x401) return 0x451;                                 // Ё
  return c;
}

bool equal_folded(const char* a, const char* b) {
  const auto* pa = reinterpret_cast<const unsigned char*>(a);
  const auto* pb = reinterpret_cast<const unsigned char*>(b);
  for (;;) {
    if (*pa == 0 || *pb == 0) return *pa == *pb;
    size_t la, lb;
    if (folded(next_character(pa, &la)) != folded(next_character(pb, &lb))) return false;
    pa += la;
    pb += lb;
  }
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool has_high_bytes(const char* text) {
  for (; *text; ++text)
    if (static_cast<unsigned char>(*text) >= 0x80) return true;
  return false;
}

// The UTF-8 form of an engine path, separators not yet changed.
std::string disk_bytes(const char* path) {
  size_t length = std::strlen(path);
  std::string converted;
  if (has_high_bytes(path) && sjis_to_utf8_string(path, length, &converted)) return converted;
  return std::string(path, length);
}

bool path_exists(const std::string& path) {
  struct stat st;
  return file_syscalls.stat(path.c_str(), &st) == 0;
}

// Finds `name` inside folder `base` ignoring ASCII case; stores the real name.
bool find_folded(const std::string& base, const std::string& name, std::string* real) {
  DIR* dir = file_syscalls.opendir(base.empty() ? "." : base.c_str());
  if (!dir) return false;
  bool found = false;
  while (struct dirent* entry = file_syscalls.readdir(dir)) {
    if (!equal_folded(entry->d_name, name.c_str())) continue;
    if (!found || std::strcmp(entry->d_name, real->c_str()) < 0) *real = entry->d_name;
    found = true;
  }
  file_syscalls.closedir(dir);
  return found;
}

int resolve_bytes(const std::string& bytes, bool for_create, std::string* out) {
  std::string given;
  given.reserve(bytes.size());
  for (char c : bytes) given.push_back(is_separator(c) ? '/' : c);
  if (path_exists(given)) {
    *out = given;
    return 0;
  }
  // Walk the components.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= given.size()) {
    size_t end = given.find('/', start);
    if (end == std::string::npos) end = given.size();
    if (end > start) parts.push_back(given.substr(start, end - start));
    start = end + 1;
  }
  if (parts.empty()) {
    errno = ENOENT;
    return -1;
  }
  std::string base = given[0] == '/' ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size();
    std::string next = base + part;
    if (part != "." && part != ".." && !path_exists(next)) {
      std::string real;
      if (find_folded(base, part, &real)) {
        next = base + real;
      } else if (!(last && for_create)) {
        errno = ENOENT;
        return -1;
      }
    }
    base = last ? next : next + "/";
  }
  *out = base;
  return 0;
}

// A real folder name as the disk gives it (UTF-8: the game folder) joined with engine text
// (Shift-JIS: a name from a script) is found by splitting the path at a '/', a byte that is never
// part of a Shift-JIS or UTF-8 character: the head as given, the rest converted. Tried last, from the
// longest head down, and only where both sides hold bytes of 0x80 and up (else the plain tries did it).
int resolve_mixed(const std::string& path, bool for_create, std::string* out) {
  for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    const std::string head = path.substr(0, slash), tail = path.substr(slash + 1);
    if (!has_high_bytes(head.c_str()) || !has_high_bytes(tail.c_str())) continue;
    std::string tail_utf8, real_head;
    if (!sjis_to_utf8_string(tail.data(), tail.size(), &tail_utf8)) continue;
    if (resolve_bytes(head, false, &real_head) != 0) continue;
    if (resolve_bytes(real_head + "/" + tail_utf8, for_create, out) == 0) return 0;
  }
  return -1;
}

// A path with bytes of 0x80 and up is taken as Shift-JIS first; when that finds nothing, as the
// UTF-8 bytes it may already be (a path that came from the command line or a folder listing), then
// as UTF-8 followed by Shift-JIS.
int resolve(const char* path, bool for_create, std::string* out) {
  if (!path || !*path) {
    errno = ENOENT;
    return -1;
  }
  std::string converted = disk_bytes(path);
  if (resolve_bytes(converted, for_create, out) == 0) return 0;
  if (converted == path) return -1;
  int saved = errno;
  if (resolve_bytes(path, for_create, out) == 0) return 0;
  if (resolve_mixed(path, for_create, out) == 0) return 0;
  errno = saved;
  return -1;
}

bool copy_out(const std::string& text, char* out, size_t out_size) {
  if (out_size == 0 || text.size() >= out_size) {
    if (out_size > 0) out[0] = 0;
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// ----------------------------------------------------------------------------------------------------
int files_open_read(const char* path) {
  std::string real;
  if (resolve(path, false, &real) != 0) return -1;
  int fd;
  do fd = file_syscalls.open(real.c_str(), O_RDONLY | O_CLOEXEC, 0);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (file_syscalls.fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    file_syscalls.close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

int files_open_write(const char* path, bool append) {
  std::string real;
  if (resolve(path, true, &real) != 0) return -1;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd;
  do fd = file_syscalls.open(real.c_str(), flags, 0644);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads until `size` bytes or the end: a partial read of the system is not the end of the file.
// `offset` < 0 reads at the handle's position, otherwise at that offset.
int64_t read_fully(int handle, void* buffer, size_t size, int64_t offset) {
  size_t done = 0;
  while (done < size) {
    char* at = static_cast<char*>(buffer) + done;
    ssize_t got = offset < 0 ? file_syscalls.read(handle, at, size - done)
                             : file_syscalls.pread(handle, at, size - done, static_cast<off_t>(offset + int64_t(done)));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

int64_t files_read(int handle, void* buffer, size_t size) { return read_fully(handle, buffer, size, -1); }

int64_t files_read_at(int handle, void* buffer, size_t size, uint64_t offset) {
  if (offset > uint64_t(INT64_MAX)) return -1;
  return read_fully(handle, buffer, size, static_cast<int64_t>(offset));
}

// Writes everything or fails: a write that stops short (a full disk) is an error, never success.
int64_t files_write(int handle, const void* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t put = file_syscalls.write(handle, static_cast<const char*>(buffer) + done, size - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (put == 0) {
      errno = ENOSPC;
      return -1;
    }
    done += static_cast<size_t>(put);
  }
  return static_cast<int64_t>(done);
}

int64_t files_size(int handle) {
  struct stat st;
  if (file_syscalls.fstat(handle, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

void files_close(int handle) {
  if (handle >= 0) file_syscalls.close(handle);
}

int files_info(const char* path, PlatformFileInfo* out) {
  std::string real;
  if (resolve(path, false, &real) != 0) return -1;
  struct stat st;
  if (file_syscalls.stat(real.c_str(), &st) != 0) return -1;
  if (out) {
    out->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    out->is_folder = S_ISDIR(st.st_mode);
  }
  return 0;
}

int files_list_folder(const char* path, PlatformFolderVisit visit, void* user) {
  std::string real;
  if (resolve(path && *path ? path : ".", false, &real) != 0) return -1;
  DIR* dir = file_syscalls.opendir(real.c_str());
  if (!dir) return -1;
  std::string base = real.back() == '/' ? real : real + "/";
  while (struct dirent* entry = file_syscalls.readdir(dir)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    bool is_folder;
    if (entry->d_type == DT_DIR) {
      is_folder = true;
    } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st;
      is_folder = file_syscalls.stat((base + entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    } else {
      is_folder = false;
    }
    // Names reach the engine in Shift-JIS; a name with no Shift-JIS form is handed over unchanged.
    std::string name;
    if (!utf8_to_sjis_string(entry->d_name, std::strlen(entry->d_name), &name)) name = entry->d_name;
    visit(user, name.c_str(), is_folder);
  }
  file_syscalls.closedir(dir);
  return 0;
}

// Creates the folder and any missing folders above it (existing ones matched in any letter case);
// 0 when the folder exists afterwards. `bytes` is already in disk form with '/' separators.
int make_folder_bytes(std::string bytes) {
  while (bytes.size() > 1 && bytes.back() == '/') bytes.pop_back();
  std::string real;
  if (resolve_bytes(bytes, false, &real) == 0) {
    struct stat st;
    if (file_syscalls.stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    errno = EEXIST;
    return -1;
  }
  size_t slash = bytes.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (make_folder_bytes(bytes.substr(0, slash)) != 0) return -1;
  }
  if (resolve_bytes(bytes, true, &real) != 0) return -1;
  if (file_syscalls.mkdir(real.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  return 0;
}

// How many leading components of `bytes` (disk form, '/' between folders) exist on disk.
size_t existing_depth(const std::string& bytes) {
  std::vector<size_t> ends;  // where each component ends
  for (size_t i = 1; i <= bytes.size(); ++i)
    if ((i == bytes.size() || bytes[i] == '/') && bytes[i - 1] != '/') ends.push_back(i);
  std::string real;
  for (size_t k = ends.size(); k > 0; --k)
    if (resolve_bytes(bytes.substr(0, ends[k - 1]), false, &real) == 0) return k;
  return 0;
}

std::string with_slashes(std::string bytes) {
  for (char& c : bytes)
    if (c == '\\') c = '/';
  return bytes;
}

bool valid_utf8(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    size_t length;
    if (next_character(p, &length) >= 0x110000u) return false;
    p += length;
  }
  return true;
}

// A path with bytes of 0x80 and up may be Shift-JIS, UTF-8 as the disk gives it, or both joined
// (as resolve reads it). Folders are made under the reading that finds most of the path on disk;
// on a tie, valid UTF-8 is taken as it is (Shift-JIS text is seldom valid UTF-8), else Shift-JIS,
// the engine's own text. So a UTF-8 path is never read as Shift-JIS and made under a garbled name.
int files_make_folder(const char* path) {
  if (!path || !*path) {
    errno = ENOENT;
    return -1;
  }
  if (!has_high_bytes(path)) return make_folder_bytes(with_slashes(path));
  std::vector<std::string> readings;  // in order of preference
  std::string converted;
  const bool utf8 = valid_utf8(path);
  if (utf8) readings.push_back(with_slashes(path));
  if (sjis_to_utf8_string(path, std::strlen(path), &converted)) readings.push_back(with_slashes(converted));
  const std::string whole = path;
  for (size_t slash = whole.rfind('/'); slash != std::string::npos && slash > 0;
       slash = whole.rfind('/', slash - 1)) {
    const std::string head = whole.substr(0, slash), tail = whole.substr(slash + 1);
    std::string tail_utf8;
    if (has_high_bytes(head.c_str()) && has_high_bytes(tail.c_str()) &&
        sjis_to_utf8_string(tail.data(), tail.size(), &tail_utf8))
      readings.push_back(with_slashes(head + "/" + tail_utf8));
  }
  if (!utf8) readings.push_back(with_slashes(path));
  size_t best = 0, best_depth = existing_depth(readings[0]);
  for (size_t i = 1; i < readings.size(); ++i) {
    const size_t depth = existing_depth(readings[i]);
    if (depth > best_depth) {
      best = i;
      best_depth = depth;
    }
  }
  return make_folder_bytes(readings[best]);
}

// Copies through a temporary file beside the target, so that a failed copy leaves no half file.
int files_copy(const char* from, const char* to) {
  std::string source, target;
  if (resolve(from, false, &source) != 0 || resolve(to, true, &target) != 0) return -1;
  int in = file_syscalls.open(source.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (in < 0) return -1;
  std::string temporary = target + ".part" + std::to_string(::getpid());
  int out = file_syscalls.open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    file_syscalls.close(in);
    return -1;
  }
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    int64_t got = files_read(in, buffer.data(), buffer.size());
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (files_write(out, buffer.data(), static_cast<size_t>(got)) != got) {
      ok = false;
      break;
    }
  }
  int saved = errno;
  file_syscalls.close(in);
  if (file_syscalls.close(out) != 0) ok = false;
  if (ok && file_syscalls.rename(temporary.c_str(), target.c_str()) == 0) return 0;
  saved = errno ? errno : saved;
  file_syscalls.unlink(temporary.c_str());
  errno = saved;
  return -1;
}

int files_remove(const char* path) {
  std::string real;
  if (resolve(path, false, &real) != 0) return -1;
  struct stat st;
  if (file_syscalls.stat(real.c_str(), &st) != 0) return -1;
  return S_ISDIR(st.st_mode) ? file_syscalls.rmdir(real.c_str()) : file_syscalls.unlink(real.c_str());
}

int files_rename(const char* from, const char* to) {
  std::string source, target;
  if (resolve(from, false, &source) != 0 || resolve(to, true, &target) != 0) return -1;
  return file_syscalls.rename(source.c_str(), target.c_str());
}

int files_resolve(const char* path, char* out, size_t out_size) {
  std::string real;
  if (resolve(path, false, &real) != 0) return -1;
  return copy_out(real, out, out_size) ? 0 : -1;
}

int files_set_current_folder(const char* path) {
  std::string real;
  if (resolve(path, false, &real) != 0) return -1;
  return ::chdir(real.c_str());
}

int files_current_folder(char* out, size_t out_size) {
  if (!out || out_size == 0) return -1;
  return ::getcwd(out, out_size) ? 0 : -1;
}

size_t page_size() {
  static const size_t size = [] {
    const long n = ::sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : size_t(4096);
  }();
  return size;
}

// The mapping starts at the page holding `offset`; the range is checked against the file's size now,
// since touching a mapped page past the end of the file faults instead of failing.
const void* files_map_read(int handle, uint64_t offset, size_t size) {
  struct stat st;
  if (size == 0 || file_syscalls.fstat(handle, &st) != 0 || st.st_size < 0) return nullptr;
  const uint64_t file_size = static_cast<uint64_t>(st.st_size);
  if (offset > file_size || size > file_size - offset) return nullptr;
  const size_t lead = static_cast<size_t>(offset % page_size());
  if (size > SIZE_MAX - lead) return nullptr;
  void* m = ::mmap(nullptr, size + lead, PROT_READ, MAP_PRIVATE, handle, static_cast<off_t>(offset - lead));
  if (m == MAP_FAILED) return nullptr;
  return static_cast<const char*>(m) + lead;
}

void files_unmap(const void* address, size_t size) {
  if (!address) return;
  const size_t lead = reinterpret_cast<uintptr_t>(address) % page_size();
  ::munmap(const_cast<char*>(static_cast<const char*>(address) - lead), size + lead);
}

}  // namespace

FileSyscalls file_syscalls = real_syscalls;

void reset_file_syscalls() { file_syscalls = real_syscalls; }

int resolve_disk_path(const char* path, bool for_create, char* out, size_t out_size) {
  std::string real;
  if (resolve(path, for_create, &real) != 0) return -1;
  return copy_out(real, out, out_size) ? 0 : -1;
}

void fill_posix_files(PlatformFiles* files) {
  files->open_read = files_open_read;
  files->open_write = files_open_write;
  files->read = files_read;
  files->read_at = files_read_at;
  files->write = files_write;
  files->size = files_size;
  files->close = files_close;
  files->info = files_info;
  files->list_folder = files_list_folder;
  files->make_folder = files_make_folder;
  files->copy = files_copy;
  files->remove = files_remove;
  files->rename = files_rename;
  files->resolve = files_resolve;
  files->set_current_folder = files_set_current_folder;
  files->current_folder = files_current_folder;
  files->map_read = files_map_read;
  files->unmap = files_unmap;
}
