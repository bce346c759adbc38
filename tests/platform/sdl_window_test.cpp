// The SDL back end in a real X server: the test runs itself again under Xvfb (xvfb-run), opens a
// window, presents a picture and reads the server's screen back from the frame-buffer file Xvfb keeps
// (-fbdir, XWD format): a screenshot of what the window really shows. Skipped, visibly, where
// xvfb-run is missing.
#include "tests/platform/platform_fixtures.h"

#include <SDL2/SDL.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* child_variable = "ZEPRA_XVFB_FRAMEBUFFER_DIR";

bool program_in_path(const char* name) {
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (access((list.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

uint32_t big_endian(const std::string& bytes, size_t offset) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + offset);
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// One pixel of the screen as 0xRRGGBB, from an XWD dump of a 24/32-bit screen; 0xFFFFFFFF if unreadable.
uint32_t screen_pixel(const std::string& xwd, int x, int y) {
  if (xwd.size() < 100) return 0xFFFFFFFF;
  uint32_t header_size = big_endian(xwd, 0), bits_per_pixel = big_endian(xwd, 44),
           bytes_per_line = big_endian(xwd, 48), colours = big_endian(xwd, 76), byte_order = big_endian(xwd, 28);
  if (bits_per_pixel != 32) return 0xFFFFFFFF;
  size_t offset = header_size + colours * 12ull + static_cast<size_t>(y) * bytes_per_line + static_cast<size_t>(x) * 4;
  if (offset + 4 > xwd.size()) return 0xFFFFFFFF;
  const auto* p = reinterpret_cast<const uint8_t*>(xwd.data() + offset);
  uint32_t value = byte_order == 0 ? (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0])
                                   : (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
  return value & 0xFFFFFF;
}

// The part that runs inside Xvfb.
void check_window_in_xvfb(const std::string& framebuffer_dir) {
  recorded_messages.clear();
  ASSERT_EQ(platform_start(PlatformOptions{}), 0);
  ASSERT_STREQ(platform.back_end_name, "sdl");
  int width, height, depth, refresh;
  platform.system.desktop(&width, &height, &depth, &refresh);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(depth, 32);

  PlatformWindowDesc desc{};
  desc.class_name = "zepra test";
  desc.title = "\x83\x65\x83\x58\x83\x67";  // テスト
  desc.x = 50;
  desc.y = 40;
  desc.width = 160;
  desc.height = 120;
  desc.framed = false;
  desc.proc = recording_proc;
  desc.user_data = 0;
  int window = platform.window.create(&desc);
  ASSERT_GT(window, 0);
  platform.window.show(window, SW_SHOW);
  // Left half red, right half blue, in the engine's BGRA pixels; presented at half size, so the
  // presentation also stretches it to the client area.
  std::vector<uint32_t> picture(80 * 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) picture[y * 80 + x] = x < 40 ? 0xFFFF0000 : 0xFF0000FF;
  std::string screen;
  for (int attempt = 0; attempt < 100; ++attempt) {
    while (platform.window.pump_one() == 1) {
    }
    platform.window.present(window, picture.data(), 80, 60, 80 * 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    screen = read_whole_file(framebuffer_dir + "/Xvfb_screen0");
    if (screen_pixel(screen, 50 + 10, 40 + 10) == 0xFF0000 && screen_pixel(screen, 50 + 150, 40 + 110) == 0x0000FF)
      break;
  }
  EXPECT_EQ(screen_pixel(screen, 50 + 10, 40 + 10), 0xFF0000u);
  EXPECT_EQ(screen_pixel(screen, 50 + 70, 40 + 60), 0xFF0000u);
  EXPECT_EQ(screen_pixel(screen, 50 + 90, 40 + 60), 0x0000FFu);
  EXPECT_EQ(screen_pixel(screen, 50 + 150, 40 + 110), 0x0000FFu);
  EXPECT_EQ(screen_pixel(screen, 20, 20), 0x000000u) << "nothing outside the window";

  // SDL's events come out as Windows messages: a key by its virtual-key code, the close box as SC_CLOSE.
  SDL_Window* native = SDL_GetWindowFromID(1);
  ASSERT_NE(native, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(native), "テスト") << "the Shift-JIS title is shown in UTF-8";
  EXPECT_TRUE(SDL_GetWindowFlags(native) & SDL_WINDOW_BORDERLESS);
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = SDL_GetWindowID(native);
  motion.motion.x = 12;
  motion.motion.y = 34;
  SDL_PushEvent(&motion);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = SDL_GetWindowID(native);
  wheel.wheel.y = -1;  // toward the user
  SDL_PushEvent(&wheel);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.windowID = SDL_GetWindowID(native);
  key.key.keysym.scancode = SDL_SCANCODE_RETURN;
  SDL_PushEvent(&key);
  key.key.keysym.scancode = SDL_SCANCODE_F10;
  SDL_PushEvent(&key);
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.windowID = SDL_GetWindowID(native);
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&close);
  recorded_messages.clear();
  while (platform.window.pump_one() == 1) {
  }
  std::vector<RecordedMessage> moves = messages_of(WM_MOUSEMOVE);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].lparam, (34 << 16) | 12);
  std::vector<RecordedMessage> wheels = messages_of(WM_MOUSEWHEEL);
  ASSERT_EQ(wheels.size(), 1u);
  EXPECT_EQ(static_cast<int16_t>(wheels[0].wparam >> 16), -120);
  std::vector<RecordedMessage> keys = messages_of(WM_KEYDOWN);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].wparam, static_cast<uintptr_t>(VK_RETURN));
  EXPECT_EQ(keys[0].lparam, 0x001C0001);
  ASSERT_EQ(messages_of(WM_SYSKEYDOWN).size(), 1u) << "F10 is a system key";
  std::vector<RecordedMessage> commands = messages_of(WM_SYSCOMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].wparam, static_cast<uintptr_t>(SC_CLOSE));
  EXPECT_EQ(messages_of(WM_DESTROY).size(), 1u) << "the default handling closed the window";

  // A second window, framed and resizable, centred in the work area (the whole 640 x 480 screen here).
  desc.x = desc.y = PLATFORM_CENTRED;
  desc.framed = true;
  desc.resizable = true;
  desc.width = 200;
  desc.height = 100;
  int centred = platform.window.create(&desc);
  ASSERT_GT(centred, 0);
  int x = 0, y = 0;
  platform.window.get_client_rect(centred, &x, &y, nullptr, nullptr);
  EXPECT_EQ(x, 320 - 100);
  EXPECT_EQ(y, 240 - 50);
  SDL_Window* second = SDL_GetWindowFromID(2);
  ASSERT_NE(second, nullptr);
  int real_x = 0, real_y = 0;
  SDL_GetWindowPosition(second, &real_x, &real_y);
  EXPECT_EQ(real_x, 220);
  EXPECT_EQ(real_y, 190);
  EXPECT_FALSE(SDL_GetWindowFlags(second) & SDL_WINDOW_BORDERLESS);
  EXPECT_TRUE(SDL_GetWindowFlags(second) & SDL_WINDOW_RESIZABLE);
  platform_stop();
}

TEST(SdlWindow, PresentsIntoARealWindowUnderXvfb) {
  if (const char* dir = std::getenv(child_variable)) {
    check_window_in_xvfb(dir);
    return;
  }
  if (!program_in_path("xvfb-run") || !program_in_path("Xvfb"))
    GTEST_SKIP() << "xvfb-run is not installed: the real-window test is skipped";
  ScratchFolder framebuffer;
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = 0;
  std::string server = "-screen 0 640x480x24 -fbdir " + framebuffer.path;
  std::string variable = std::string(child_variable) + "=" + framebuffer.path;
  // The display libraries under SDL keep allocations until exit (D-Bus): leak checks of a sanitizer
  // build are not about this code in the child.
  const char* args[] = {"xvfb-run", "-a", "-s", server.c_str(), "env", variable.c_str(),
                        "ASAN_OPTIONS=detect_leaks=0", self,
                        "--gtest_filter=SdlWindow.PresentsIntoARealWindowUnderXvfb", "--gtest_brief=1", nullptr};
  HeadlessPlatform headless;  // only for start_process
  int code = -1;
  ASSERT_GT(platform.system.start_process("xvfb-run", args, true, &code), 0);
  EXPECT_EQ(code, 0) << "the checks inside Xvfb failed (their output is above)";
}

}  // namespace
