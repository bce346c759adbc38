// Helpers of the shell tests: the headless platform in this process, temporary folders, and running
// the built engine.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace shell_test {

// Starts the headless back end with these answers, dialog log and input file (each may be empty).
void start_headless(const std::string& answers = "", const std::string& dialog_log = "",
                    const std::string& input_file = "");

// A fresh folder under the system's temporary folder, removed again by the destructor.
struct TempFolder {
  std::filesystem::path path;
  TempFolder();
  ~TempFolder();
  std::string file(const std::string& name) const { return (path / name).string(); }
};

void write_file(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);
std::string read_text(const std::filesystem::path& path);

// Runs the built zepra with these arguments (no shell); returns its exit code. Output goes to the
// test's own streams.
int run_zepra(const std::vector<std::string>& args);
// Starts it without waiting; returns the process id.
int start_zepra(const std::vector<std::string>& args);
// Whether a process from start_zepra still runs (an ended one is reaped).
bool zepra_running(int pid);
// Waits for a process from start_zepra; returns its exit code, or -1 after timeout_ms.
int wait_zepra(int pid, int timeout_ms);

// The UTF-8 text of Shift-JIS bytes (through the platform layer).
std::string utf8(const char* sjis);

}  // namespace shell_test
