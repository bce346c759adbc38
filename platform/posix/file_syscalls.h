// The system calls of the file layer, routed through one table so that tests can inject failures
// (a short read, a missing file, a full disk) and then put the real calls back.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

struct FileSyscalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  ssize_t (*pread)(int fd, void* buffer, size_t size, off_t offset);
  ssize_t (*write)(int fd, const void* buffer, size_t size);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* out);
  int (*stat)(const char* path, struct stat* out);
  int (*mkdir)(const char* path, mode_t mode);
  int (*unlink)(const char* path);
  int (*rmdir)(const char* path);
  int (*rename)(const char* from, const char* to);
  int (*fsync)(int fd);
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
};

extern FileSyscalls file_syscalls;
// Puts the real system calls back into file_syscalls.
void reset_file_syscalls();

// Finds `path` on disk (engine form: `\` or `/` between folders, Shift-JIS or UTF-8 names, any
// letter case) and stores the real path. for_create: the last component may be missing (then it is
// taken as given); its folders must exist. Returns 0, or -1 with errno set.
int resolve_disk_path(const char* path, bool for_create, char* out, size_t out_size);
