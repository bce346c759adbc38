/*
 * Starts the platform layer headless inside the test process and runs the built engine as a child
 * process beside it. A child goes through start_zepra, which spawns it, and then wait_zepra, which
 * polls until it ends or time runs out; run_zepra joins the two with a limit of 60 seconds. The
 * strings given to start_headless are kept at namespace level because the platform options carry
 * raw pointers into them.
 */
#include "tests/shell/shell_test_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace shell_test {

namespace {
std::string answers_storage, log_storage, input_storage;
}

void start_headless(const std::string& answers, const std::string& dialog_log, const std::string& input_file) {
  answers_storage = answers;
  log_storage = dialog_log;
  input_storage = input_file;
  PlatformOptions options;
  options.headless = true;
  // Points into the stored copy rather than the argument, which may be a temporary. An empty
  // string becomes a null pointer.
  options.answers = answers_storage.empty() ? nullptr : answers_storage.c_str();
  options.dialog_log = log_storage.empty() ? nullptr : log_storage.c_str();
  options.input_file = input_storage.empty() ? nullptr : input_storage.c_str();
  ASSERT_EQ(platform_start(options), 0);
}

TempFolder::TempFolder() {
  static int serial = 0;
  // The process id separates test programs running side by side, the serial separates folders
  // within one process.
  path = std::filesystem::temp_directory_path() /
         ("zepra_shell_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
}

TempFolder::~TempFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void write_file(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int start_zepra(const std::vector<std::string>& args) {
  const std::string program = std::string(ZEPRA_BINARY_DIR) + "/zepra";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int wait_zepra(int pid, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // A death by signal maps to 128 plus its number, so SIGKILL (9) reads as 137.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool zepra_running(int pid) {
  int status = 0;
  // Zero means the child has not changed state. Once an ended child is reaped here, its exit code
  // is gone for wait_zepra.
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

int run_zepra(const std::vector<std::string>& args) {
  const int pid = start_zepra(args);
  if (pid < 0) return -1;
  return wait_zepra(pid, 60000);
}

std::string utf8(const char* sjis) {
  char out[8192];
  const int n = platform.text.sjis_to_utf8(sjis, std::strlen(sjis), out, sizeof out);
  return n < 0 ? std::string() : std::string(out, static_cast<size_t>(n));
}

}  // namespace shell_test
