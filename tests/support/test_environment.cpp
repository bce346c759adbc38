// Linked into every test program: gives each test process its own folder for the engine's
// single-instance locks, so engines started by tests running side by side never meet on the start-up
// lock (which would make one of them exit silently, as a real second start must). Engines started by
// the same test share the folder, so second-instance tests still see each other.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {
struct LockFolder {
  LockFolder() {
    if (std::getenv("ZEPRA_LOCK_DIR")) return;
    char pattern[] = "/tmp/zepra-test-locks-XXXXXX";
    if (char* dir = mkdtemp(pattern)) {
      path = dir;
      setenv("ZEPRA_LOCK_DIR", dir, 1);
    }
  }
  ~LockFolder() {
    std::error_code ec;
    if (!path.empty() && getpid() == owner) std::filesystem::remove_all(path, ec);
  }
  std::string path;
  pid_t owner = getpid();
};
LockFolder lock_folder;
}  // namespace
