// System services: named locks across processes, the second-start signal, shared memory, processes.
#include "tests/platform/platform_fixtures.h"

#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `child` in a forked process and returns its exit code.
template <typename Child>
int in_child_process(Child child) {
  pid_t pid = fork();
  // _exit ends the child without running destructors or exit handlers, so the copied
  // HeadlessPlatform is not stopped a second time there. Only the low 8 bits of the result
  // survive: a child returning -1 is seen as 255.
  if (pid == 0) _exit(child());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, which no exit code (0 to 255) can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a fresh headless platform for each test. The name holds the process id, so test runs side
// by side do not share locks; it is built before fork, so a child uses its parent's name and not
// one with its own id.
struct SystemTest : ::testing::Test {
  HeadlessPlatform headless;
  // Names built from game paths, with the characters a path brings.
  std::string name = "/tmp/My Game:\\lock test/" + std::to_string(getpid());
};

TEST_F(SystemTest, ALockIsHeldAgainstASecondProcessUntilReleased) {
  int lock = -1;
  ASSERT_EQ(platform.system.lock_take(name.c_str(), &lock), 1);
  // lock_take returns 1 when the lock was taken and 0 when another process holds it. The child
  // begins as a copy of the holder, and must still be refused.
  EXPECT_EQ(in_child_process([&] {
              int other = -1;
              return platform.system.lock_take(name.c_str(), &other);
            }),
            0);
  std::string other_name = name + "-other";
  EXPECT_EQ(in_child_process([&] {
              int other = -1;
              return platform.system.lock_take(other_name.c_str(), &other);
            }),
            1) << "another name is another lock";
  platform.system.lock_release(lock);
  // The same call that gave 0 above gives 1 once the holder has released the lock.
  EXPECT_EQ(in_child_process([&] {
              int other = -1;
              return platform.system.lock_take(name.c_str(), &other);
            }),
            1);
  // A long name is hashed into a file name that still works.
  std::string long_name(600, 'x');
  // 600 characters are more than the 255 bytes Linux file systems commonly allow for one file
  // name.
  ASSERT_EQ(platform.system.lock_take(long_name.c_str(), &lock), 1);
  platform.system.lock_release(lock);
}

TEST_F(SystemTest, ASecondStartRaisesTheHoldersWindow) {
  int lock = -1;
  ASSERT_EQ(platform.system.lock_take(name.c_str(), &lock), 1);
  // Holding the lock is not enough to be signalled: until listen_instance ties the name to a
  // window, the signal fails.
  EXPECT_EQ(platform.system.signal_instance(name.c_str()), -1) << "nobody listens yet";
  int window = open_recording_window(0, 64, 64);
  ASSERT_EQ(platform.system.listen_instance(name.c_str(), window), 0);
  platform.window.show(window, SW_MINIMIZE);
  ASSERT_TRUE(platform.window.is_minimised(window));
  // The child plays the second start: it is refused the lock, then signals the holder. The codes
  // 10 and 11 tell which of the two steps went wrong.
  EXPECT_EQ(in_child_process([&] {
              int other = -1;
              if (platform.system.lock_take(name.c_str(), &other) != 0) return 10;
              return platform.system.signal_instance(name.c_str()) == 0 ? 0 : 11;
            }),
            0);
  // The request comes from another process, so the holder empties its message queue before the
  // window's state is checked.
  while (platform.window.pump_one() == 1) {
  }
  EXPECT_FALSE(platform.window.is_minimised(window)) << "restored";
  EXPECT_TRUE(platform.window.is_active(window)) << "and brought to the front";
  platform.system.lock_release(lock);
}

TEST_F(SystemTest, SharedMemoryCarriesDataBetweenProcesses) {
  std::string block_name = "ZEPRACompilerFileMapObject test " + std::to_string(getpid());
  // The parent prepares the block before the fork, and the child opens it again by name instead of
  // using the mapping it inherited, so the lookup by name is tested too.
  auto* block = static_cast<uint8_t*>(platform.system.shm_create(block_name.c_str(), 512));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0, 512);
  // The text takes 8 bytes with its terminator, 132 to 139, clear of the answer bytes 0 and 12.
  std::strcpy(reinterpret_cast<char*>(block) + 132, "C:\\game");
  EXPECT_EQ(in_child_process([&] {
              auto* seen = static_cast<uint8_t*>(platform.system.shm_open(block_name.c_str(), 512));
              if (!seen) return 1;
              if (std::strcmp(reinterpret_cast<char*>(seen) + 132, "C:\\game") != 0) return 2;
              seen[12] = 1;  // result
              seen[0] = 1;   // done
              // The child passes no name here; the parent's close passes it, and after that the
              // name can no longer be opened.
              platform.system.shm_close(seen, 512, nullptr);
              return 0;
            }),
            0);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[12], 1);
  EXPECT_EQ(platform.system.shm_open(block_name.c_str(), 4096), nullptr) << "larger than the block";
  platform.system.shm_close(block, 512, block_name.c_str());
  EXPECT_EQ(platform.system.shm_open(block_name.c_str(), 512), nullptr) << "unlinked";
}

TEST_F(SystemTest, ProcessesGetTheirArgumentsVerbatimWithoutAShell) {
  ScratchFolder scratch;
  // A shell would split this name at the spaces and the semicolon and run the echo and c commands.
  // touch makes exactly this file only if the argument arrives as one unchanged string.
  std::string odd = scratch / "a;b $(echo x) `c` *";
  const char* args[] = {"touch", odd.c_str(), nullptr};
  int code = -1;
  ASSERT_GT(platform.system.start_process("touch", args, true, &code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(file_exists(odd)) << "the name was not interpreted";

  const char* fail[] = {"false", nullptr};
  ASSERT_GT(platform.system.start_process("false", fail, true, &code), 0);
  EXPECT_EQ(code, 1);
  // A program that cannot be started gives -1 as the result of the call, unlike one that runs and
  // fails, which gives a positive process number and its exit code in code.
  EXPECT_EQ(platform.system.start_process("/no/such/program", nullptr, true, &code), -1);

  const char* slow[] = {"sleep", "0.2", nullptr};
  int process = platform.system.start_process("sleep", slow, false, nullptr);
  ASSERT_GT(process, 0);
  // A timeout of 0 only asks: the sleep lasts 200 ms, so the answer is 0 for still running. The
  // next call waits up to 5000 ms and returns 1 for ended.
  EXPECT_EQ(platform.system.wait_process(process, 0, &code), 0) << "still running";
  EXPECT_EQ(platform.system.wait_process(process, 5000, &code), 1);
  EXPECT_EQ(code, 0);

  // A process left running is reaped when it ends, and its exit code still reaches wait_process.
  int left = platform.system.start_process("false", fail, false, nullptr);
  ASSERT_GT(left, 0);
  // Leaves the first process 100 ms to end, so that it is already finished when the next one is
  // started.
  usleep(100000);
  const char* quick[] = {"true", nullptr};
  ASSERT_GT(platform.system.start_process("true", quick, true, &code), 0);  // reaps `left`
  EXPECT_EQ(platform.system.wait_process(left, 1000, &code), 1);
  // The run of "true" set code to 0, so the 1 found here must be the exit code kept for the
  // earlier process.
  EXPECT_EQ(code, 1);
}

TEST_F(SystemTest, SystemFacts) {
  EXPECT_GE(platform.system.processor_count(), 1);
  char path[4096];
  ASSERT_EQ(platform.system.executable_path(path, sizeof path), 0);
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  // readlink adds no terminator, so the string is built from the length it returned.
  EXPECT_EQ(std::string(path), std::string(self, static_cast<size_t>(length)));
  // An absolute path to the test program does not fit in 4 bytes with its terminator, and the call
  // fails instead of cutting it.
  EXPECT_EQ(platform.system.executable_path(path, 4), -1);
  ASSERT_EQ(platform.system.special_folder(0, path, sizeof path), 0);
  EXPECT_EQ(path[0], '/');
  ASSERT_EQ(platform.system.special_folder(1, path, sizeof path), 0);
  EXPECT_EQ(platform.system.special_folder(7, path, sizeof path), -1);
  int width, height, depth, refresh;
  platform.system.desktop(&width, &height, &depth, &refresh);
  // The headless desktop has a fixed size, so these numbers do not depend on the machine's screen.
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(height, 1080);
  EXPECT_EQ(depth, 32);
}

}  // namespace

namespace {

// Puts an environment variable for the life of one test.
struct ScopedVariable {
  std::string name, saved;
  // Tells a variable that was unset from one that was set to nothing, so the destructor can
  // restore either state.
  bool had;
  ScopedVariable(const char* variable, const std::string& value) : name(variable) {
    const char* old = std::getenv(variable);
    had = old != nullptr;
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (old) saved = old;
    setenv(variable, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (had) setenv(name.c_str(), saved.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

void write_program(const ScratchFolder& folder, const std::string& name, const std::string& script) {
  folder.write(name, "#!/bin/sh\n" + script);
  // A newly written file has no execute permission, and without it the script could not be started
  // as a program.
  chmod((folder / name).c_str(), 0755);
}

TEST_F(SystemTest, TheAssociatedProgramComesFromTheDesktopsDefaults) {
  ScratchFolder scratch;
  // Stands in for the desktop's own tool: asked for a filetype it answers text/plain, asked
  // anything else it names my-editor.desktop.
  write_program(scratch, "bin/xdg-mime",
                "if [ \"$2\" = filetype ]; then echo text/plain; else echo my-editor.desktop; fi\n");
  write_program(scratch, "bin/myedit", "exit 0\n");
  scratch.write("share/applications/my-editor.desktop", "[Desktop Entry]\nName=Edit\nExec=myedit --line %f\n");
  scratch.write("Game/Script.zs", "x");
  // The scratch bin folder comes first, so its xdg-mime is found before an installed one.
  ScopedVariable path("PATH", scratch.path + "/bin:/usr/bin:/bin");
  ScopedVariable data("XDG_DATA_HOME", scratch.path + "/share");
  char program[1024];
  // The path has backslashes and other letter case than Game/Script.zs on disk, and must still
  // find it. The result is the full path of myedit, without the arguments of the Exec line.
  ASSERT_EQ(platform.system.associated_program((scratch.path + "\\game\\script.ZS").c_str(), program, sizeof program), 0);
  EXPECT_EQ(std::string(program), scratch.path + "/bin/myedit");
  EXPECT_EQ(platform.system.associated_program((scratch.path + "/game/none.zs").c_str(), program, sizeof program), -1);
  EXPECT_STREQ(program, "");
}

TEST_F(SystemTest, ShellOpenRunsAProgramWithItsParametersSplitAsWindowsDoes) {
  ScratchFolder scratch;
  std::string out = scratch / "args.txt";
  // Prints each argument in brackets on its own line. The output is written under another name and
  // then renamed, so once args.txt exists it is complete.
  write_program(scratch, "Tool.sh", "for a in \"$@\"; do echo \"[$a]\"; done > \"" + out + ".tmp\"; mv \"" + out + ".tmp\" \"" + out + "\"\n");
  ASSERT_EQ(platform.system.shell_open((scratch.path + "\\tool.sh").c_str(), "\"a b\" c;d $(x)"), 0);
  // shell_open does not wait for the program, so the test looks every 10 ms, for 5 seconds at
  // most.
  for (int i = 0; i < 500 && !file_exists(out); ++i) usleep(10000);
  EXPECT_EQ(read_whole_file(out), "[a b]\n[c;d]\n[$(x)]\n");
}

}  // namespace

namespace {

TEST_F(SystemTest, RegistryValuesComeFromATextFile) {
  ScratchFolder scratch;
  // The file is UTF-8 while keys and values pass through the call in Shift-JIS. It also brings
  // spaces around the equals sign, a CR line end, @ for the default value and a key with a closing
  // backslash, all of which the reader must accept.
  scratch.write("registry.txt",
                "# a comment\n"
                "[HKEY_CURRENT_USER\\Software\\Maker\\Game]\n"
                "InstallDir = C:\\Games\\\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\r\n"  // ゲーム
                "@=default value\n"
                "Long=" + std::string(3000, 'x') + "\n"
                "[HKEY_LOCAL_MACHINE\\Software\\Maker\\Game\\]\n"
                "InstallDir=machine\n"
                "[HKEY_CURRENT_USER\\Software\\\xE3\x82\xA2]\n"      // ...\ア (Shift-JIS 83 41)
                "Name=katakana a\n"
                "[HKEY_CURRENT_USER\\Software\\\xE8\xA1\xA8]\n"      // ...\表 (Shift-JIS 95 5C)
                "Name=omote\n"
                "Cut=" + std::string(1022, 'x') + "\xE3\x81\x82\n");    // ...あ, across the buffer's end
  ScopedVariable file("ZEPRA_REGISTRY", scratch / "registry.txt");
  // The last four cases guard against handling bytes one at a time. Folding 0x61 to 0x41 would
  // turn 83 61 into 83 41 and find the wrong key; dropping a final 0x5C would shorten 95 5C to 95.
  struct Case {
    const char* key;
    const char* name;
    const char* expected;  // nullptr: no such value
  } cases[] = {
      {"HKEY_CURRENT_USER\\Software\\Maker\\Game", "InstallDir", "C:\\Games\\\x83\x51\x81\x5B\x83\x80"},
      {"HKEY_CURRENT_USER\\software\\maker\\GAME", "installdir", "C:\\Games\\\x83\x51\x81\x5B\x83\x80"},
      {"HKEY_CURRENT_USER\\Software\\Maker\\Game", "", "default value"},
      {"HKEY_LOCAL_MACHINE\\Software\\Maker\\Game", "InstallDir", "machine"},
      {"HKEY_CURRENT_USER\\Software\\Maker", "InstallDir", nullptr},
      {"HKEY_CURRENT_USER\\Software\\Maker\\Game", "Missing", nullptr},
      // The second byte of a two-byte character is not a letter to fold, nor a closing backslash.
      {"HKEY_CURRENT_USER\\Software\\\x83\x41", "Name", "katakana a"},
      {"HKEY_CURRENT_USER\\Software\\\x83\x61", "Name", nullptr},   // ヂ is not ア
      {"HKEY_CURRENT_USER\\Software\\\x95\x5C", "Name", "omote"},
      {"HKEY_CURRENT_USER\\Software\\\x95", "Name", nullptr},
  };
  for (const Case& c : cases) {
    char value[1024];
    int length = platform.system.registry_read(c.key, c.name, value, sizeof value);
    if (!c.expected) {
      EXPECT_EQ(length, -1) << c.key << " " << c.name;
      continue;
    }
    // The length counts bytes without the terminator: the first value has 9 ASCII bytes and three
    // two-byte characters, so 15.
    EXPECT_EQ(length, static_cast<int>(std::strlen(c.expected))) << c.key << " " << c.name;
    EXPECT_STREQ(value, c.expected);
  }
  char value[1024];
  EXPECT_EQ(platform.system.registry_read("HKEY_CURRENT_USER\\Software\\Maker\\Game", "Long", value, sizeof value), 1023)
      << "a long value is cut to the buffer";
  // After 1022 letters the 1024-byte buffer has room for one more byte and the terminator. The
  // next character needs two, so it is left out whole.
  EXPECT_EQ(platform.system.registry_read("HKEY_CURRENT_USER\\Software\\\x95\x5C", "Cut", value, sizeof value), 1022)
      << "never inside a two-byte character";
  // Hides the earlier setting until the test ends; destructors run in reverse order, so the value
  // from before the test comes back last.
  ScopedVariable none("ZEPRA_REGISTRY", scratch / "missing.txt");
  EXPECT_EQ(platform.system.registry_read("HKEY_CURRENT_USER\\Software\\Maker\\Game", "InstallDir", value, sizeof value), -1);
}

TEST_F(SystemTest, TheHeadlessClipboardKeepsTextForTheProcess) {
  char text[5];
  EXPECT_EQ(platform.clipboard.get_text(text, sizeof text), -1) << "empty at the start";
  ASSERT_EQ(platform.clipboard.set_text("ab\x82\xA0\x82\xA2"), 0);  // abあい
  // The stored text has 6 bytes. A buffer of 5 leaves 4 beside the terminator: two letters and one
  // two-byte character.
  EXPECT_EQ(platform.clipboard.get_text(text, sizeof text), 4) << "a two-byte character is never cut";
  EXPECT_STREQ(text, "ab\x82\xA0");
}

}  // namespace
