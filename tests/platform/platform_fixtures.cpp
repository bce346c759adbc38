/*
 * Appends each window message that reaches recording_proc to one global list, then passes it on to
 * the platform's default handling, so a window behaves normally while a test watches it.
 * messages_of picks from that list, and constructing a HeadlessPlatform empties it, so a test
 * reads only what came after its own start. Scratch folders live under /tmp and are removed with
 * their object.
 */
#include "tests/platform/platform_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

std::vector<RecordedMessage> recorded_messages;

ScratchFolder::ScratchFolder() {
  char pattern[] = "/tmp/zepra-platform-XXXXXX";
  const char* made = mkdtemp(pattern);
  // When no folder could be made the path is /tmp itself, which the destructor must then leave in
  // place.
  path = made ? made : "/tmp";
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  if (path != "/tmp") std::filesystem::remove_all(path, ignored);
}

void ScratchFolder::write(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path full = path + "/" + relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream(full, std::ios::binary) << bytes;
}

void ScratchFolder::make(const std::string& relative) const {
  std::filesystem::create_directories(path + "/" + relative);
}

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

intptr_t recording_proc(int window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  recorded_messages.push_back({window, msg, wparam, lparam});
  return platform.window.default_proc(window, msg, wparam, lparam);
}

// Returns copies in order of arrival, which stay valid after the list is cleared.
std::vector<RecordedMessage> messages_of(uint32_t msg) {
  std::vector<RecordedMessage> found;
  for (const RecordedMessage& message : recorded_messages)
    if (message.msg == msg) found.push_back(message);
  return found;
}

HeadlessPlatform::HeadlessPlatform(const PlatformOptions& options) {
  // Works on a copy so that headless is forced on whatever the caller's options say.
  PlatformOptions headless = options;
  headless.headless = true;
  recorded_messages.clear();
  started = platform_start(headless);
}

HeadlessPlatform::~HeadlessPlatform() { platform_stop(); }

int open_recording_window(int slot, int width, int height) {
  PlatformWindowDesc desc{};
  desc.class_name = "test";
  desc.title = "test";
  desc.x = PLATFORM_CENTRED;
  desc.y = PLATFORM_CENTRED;
  desc.width = width;
  desc.height = height;
  desc.framed = true;
  desc.proc = recording_proc;
  desc.user_data = slot;
  int window = platform.window.create(&desc);
  platform.window.show(window, SW_SHOW);
  return window;
}
