// Helpers of the platform tests: a scratch folder, a headless platform started with given options,
// and a window procedure that records every message it gets.
#pragma once

#include "platform/platform.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

struct ScratchFolder {
  std::string path;  // real, absolute
  ScratchFolder();
  ~ScratchFolder();
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  void write(const std::string& relative, const std::string& bytes) const;
  void make(const std::string& relative) const;
};

std::string read_whole_file(const std::string& path);
bool file_exists(const std::string& path);

struct RecordedMessage {
  int window;
  uint32_t msg;
  uintptr_t wparam;
  intptr_t lparam;
};
extern std::vector<RecordedMessage> recorded_messages;
// Records the message, then hands it to the default handling.
intptr_t recording_proc(int window, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// The recorded messages of one kind.
std::vector<RecordedMessage> messages_of(uint32_t msg);

// A headless platform for one test: started in the constructor, stopped in the destructor.
struct HeadlessPlatform {
  explicit HeadlessPlatform(const PlatformOptions& options = PlatformOptions{});
  ~HeadlessPlatform();
  int started;
};

// Opens a shown window of the given slot and size with recording_proc.
int open_recording_window(int slot, int width, int height);
