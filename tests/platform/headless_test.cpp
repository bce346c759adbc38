// The headless back end: the virtual clock, answered and logged dialogs, shots, options.
#include "tests/platform/platform_fixtures.h"

#include <atomic>
#include <cstdio>
#include <png.h>
#include <thread>

namespace {

// The first run sits in its own scope, so its platform is destroyed before the second one starts.
// The start time and date taken there can then be compared with those of a fresh run.
TEST(HeadlessClock, SleepsAdvanceAVirtualClockThatStartsTheSameEveryRun) {
  uint32_t first;
  int date[8];
  {
    HeadlessPlatform headless;
    ASSERT_EQ(headless.started, 0);
    EXPECT_STREQ(platform.back_end_name, "headless");
    first = platform.clock.now_ms();
    // 600 frames at 60 fps are ten virtual seconds.
    for (int i = 0; i < 600; ++i) platform.clock.sleep_ms(i % 3 == 0 ? 16 : 17);
    // Every third sleep is 16 ms and the other two are 17 ms, so three frames take 50 ms and 600
    // frames take 200 * 50 = 10000 ms. The equality is exact: the virtual clock may not add any
    // real time that passes between the calls.
    EXPECT_EQ(platform.clock.now_ms() - first, 600u / 3 * (16 + 17 + 17));
    platform.clock.local_time(date);
  }
  HeadlessPlatform again;
  EXPECT_EQ(platform.clock.now_ms(), first) << "every run starts at the same time";
  int date_again[8];
  // One sleep of 10000 ms stands in for the 600 short ones of the first run. Equal dates then show
  // that local time follows the total slept, not the number of sleeps.
  platform.clock.sleep_ms(600 / 3 * 50);
  platform.clock.local_time(date_again);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(date[i], date_again[i]) << i;
  EXPECT_EQ(date[7], 0);
}

// The thread that starts the platform drives the clock in 10 ms steps, while the second thread
// asks for 50 ms and has to wait until those steps have carried the clock far enough.
TEST(HeadlessClock, OtherThreadsWaitForTheClockInsteadOfMovingIt) {
  HeadlessPlatform headless;
  uint32_t start = platform.clock.now_ms();
  std::atomic<uint32_t> woke_at{0};
  std::thread sleeper([&] {
    platform.clock.sleep_ms(50);
    woke_at = platform.clock.now_ms();
  });
  // A zero in woke_at means the sleeper has not returned yet. The loop gives up after 200 steps,
  // which is 2000 virtual ms, and the real 1 ms pause gives the other thread time to run between
  // steps.
  for (int i = 0; i < 200 && woke_at == 0; ++i) {
    platform.clock.sleep_ms(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sleeper.join();
  EXPECT_GE(woke_at - start, 50u);
  EXPECT_EQ((platform.clock.now_ms() - start) % 10, 0u) << "only the clock's own thread moved it";
}

// Each dialog that finds an answer left takes the next one from the comma-separated list, whether
// it fits or not, so the order of the calls below must match the order of the list.
TEST(HeadlessDialogs, AnsweredInOrderAndLogged) {
  ScratchFolder scratch;
  std::string log = scratch / "dialogs.log";
  PlatformOptions options;
  // The log path lives in a local declared before the platform, so it is still valid when the
  // platform shuts down at the end of the test.
  options.dialog_log = log.c_str();
  options.answers = "no,yes,ok,text:\xE5\x90\x8D\xE5\x89\x8D,edit";  // ..., text:名前, edit
  HeadlessPlatform headless(options);
  ASSERT_EQ(headless.started, 0);
  const char* quit_text = "\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81\x42";  // 終了します。
  EXPECT_EQ(platform.dialog.message_box(0, quit_text, "Game\tOne", MB_YESNO | MB_ICONINFORMATION), IDNO);
  EXPECT_EQ(platform.dialog.message_box(0, "line 1\nline 2", "c", MB_YESNOCANCEL), IDYES);
  // "ok" does not fit a Yes/No box: it is used up and the default (the second button here) taken.
  EXPECT_EQ(platform.dialog.message_box(0, "t", "c", MB_YESNO | MB_DEFBUTTON2), IDNO);
  char name[16];
  // The fifth argument limits the characters, not the bytes: 名前 with a limit of 1 becomes 名, which
  // is the two bytes 96 BC in Shift-JIS. The call further down passes 0 and gets "init" back
  // whole, so 0 sets no limit.
  EXPECT_EQ(platform.dialog.input_dialog(0, "c", "t", "init", 1, name, sizeof name), 1);
  EXPECT_STREQ(name, "\x96\xBC") << "cut at one character, in Shift-JIS";
  // The result is 1 for Edit and 0 for Exit.
  EXPECT_EQ(platform.dialog.error_dialog(0, "error 1", "ZEPRA Debug Info.", 2), 1);
  // With the answers used up, the error dialog answers Exit so that a caller looping on Edit ends.
  EXPECT_EQ(platform.dialog.error_dialog(0, "error 1", "ZEPRA Debug Info.", 2), 0);
  EXPECT_EQ(platform.dialog.message_box(0, "t", "c", MB_OKCANCEL), IDOK) << "no answer: the default";
  EXPECT_EQ(platform.dialog.input_dialog(0, "c", "t", "init", 0, name, sizeof name), 1);
  EXPECT_STREQ(name, "init");

  // Each line holds the dialog kind, caption, text, offered buttons and the answer taken,
  // separated by tabs. Tabs and line breaks inside a text are therefore written as \t and \n, and
  // Shift-JIS comes out as UTF-8. The third line logs the default "no", not the "ok" that did not
  // fit. The platform is still running here, so the lines must already be in the file.
  EXPECT_EQ(read_whole_file(log),
            "message_box\tGame\\tOne\t終了します。\tyes|no\tno\n"
            "message_box\tc\tline 1\\nline 2\tyes|no|cancel\tyes\n"
            "message_box\tc\tt\tyes|no\tno\n"
            "input_dialog\tc\tt\tok\ttext:名\n"
            "error_dialog\tZEPRA Debug Info.\terror 1\tedit|exit\tedit\n"
            "error_dialog\tZEPRA Debug Info.\terror 1\tedit|exit\texit\n"
            "message_box\tc\tt\tok|cancel\tok\n"
            "input_dialog\tc\tt\tok\ttext:init\n");
}

TEST(HeadlessOptions, CommandLineOptionsAreParsedOrRefused) {
  char prog[] = "zepra", headless[] = "--headless", frames[] = "--frames", n[] = "600",
       shot[] = "--shot", s1[] = "3:a.png", desktop[] = "--desktop", size[] = "800x600", answer[] = "--answer",
       a1[] = "yes,no", a2[] = "cancel", game[] = "game";
  char* argv[] = {prog, headless, frames, n, shot, s1, desktop, size, answer, a1, answer, a2, game};
  int argc = 13;
  PlatformOptions options;
  int index = 1;
  int taken = 0;
  // A positive result means an option was taken and index moved past it and its value; 0 means the
  // argument is not an option. Here index goes 1, 2, 4, 6, 8, 10, 12 and stops at "game".
  while (index < argc) {
    int result = parse_platform_option(&options, argc, argv, &index);
    ASSERT_GE(result, 0);
    if (result == 0) break;
    ++taken;
  }
  EXPECT_EQ(taken, 6);
  EXPECT_EQ(index, 12) << "stops at the game folder";
  EXPECT_TRUE(options.headless);
  EXPECT_EQ(options.frames, 600);
  ASSERT_EQ(options.shot_count, 1);
  EXPECT_EQ(options.shots[0].frame, 3u);
  EXPECT_STREQ(options.shots[0].file, "a.png");
  EXPECT_EQ(options.desktop_width, 800);
  EXPECT_EQ(options.desktop_height, 600);
  // A repeated --answer appends to the list with a comma instead of replacing it.
  EXPECT_STREQ(options.answers, "yes,no,cancel");

  // The values cover a non-number, a negative count, a shot without a frame, frame 0 (frames count
  // from 1), an empty file name, a size with one side missing, a width of 0, an unknown answer and
  // an empty answer between commas. A null value puts the option last on the command line with
  // nothing after it.
  struct Bad {
    const char* option;
    const char* value;
  } bad[] = {{"--frames", "ten"}, {"--frames", "-1"}, {"--shot", "a.png"}, {"--shot", "0:a.png"},
             {"--shot", "3:"},    {"--desktop", "800"}, {"--desktop", "0x600"}, {"--answer", "maybe"},
             {"--answer", "yes,,no"}, {"--input", nullptr}};
  for (const Bad& b : bad) {
    PlatformOptions fresh;
    char* args[3] = {prog, const_cast<char*>(b.option), const_cast<char*>(b.value)};
    int at = 1;
    EXPECT_EQ(parse_platform_option(&fresh, b.value ? 3 : 2, args, &at), -1) << b.option << " " << (b.value ? b.value : "");
  }
}

// Reads a PNG back as 0xRRGGBB values.
std::vector<uint32_t> read_png(const std::string& path, int* width, int* height) {
  png_image image{};
  // libpng checks this field before it reads anything, so it must be set first.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // The header read has filled in the file's own format; overwriting it asks libpng to convert to
  // three bytes per pixel. This must come before PNG_IMAGE_SIZE, which computes the buffer size
  // from the format.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  std::vector<uint32_t> pixels(image.width * image.height);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint32_t>(rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2]);
  return pixels;
}

// Four shots cover a frame before any picture, a frame that presents, a frame that presents
// nothing and a frame that is not reached.
TEST(HeadlessShots, WrittenAfterTheirFrameFromTheLastPresentedPicture) {
  ScratchFolder scratch;
  std::string one = scratch / "one.png", two = scratch / "two.png", late = scratch / "late.png",
              early = scratch / "early.png";
  PlatformOptions options;
  options.shots[0] = {1, early.c_str()};
  options.shots[1] = {2, one.c_str()};
  options.shots[2] = {3, two.c_str()};
  options.shots[3] = {99, late.c_str()};
  options.shot_count = 4;
  {
    HeadlessPlatform headless(options);
    int sub = open_recording_window(1, 2, 2);
    int main_window = open_recording_window(0, 3, 2);
    platform.window.begin_frame(1);
    platform_end_frame(1);
    EXPECT_FALSE(file_exists(early)) << "nothing presented yet: no picture to write";

    // Frame 2 presents a 3x2 picture with a row pitch wider than the row.
    platform.window.begin_frame(2);
    // The pitch of 16 bytes is four values per row while the picture is three wide, so 0xDEAD and
    // 0xBEEF are padding and must not show up in the copy or the PNG.
    const uint32_t picture[2][4] = {{0xFF0000, 0x00FF00, 0x0000FF, 0xDEAD}, {0x123456, 0xFFFFFF, 0x000000, 0xBEEF}};
    platform.window.present(main_window, &picture[0][0], 3, 2, 16);
    const uint32_t other[4] = {0x111111, 0x111111, 0x111111, 0x111111};
    platform.window.present(sub, other, 2, 2, 8);  // another slot's picture is not shot
    EXPECT_FALSE(file_exists(one)) << "written only once the frame is over";
    platform_end_frame(2);
    ASSERT_TRUE(file_exists(one));

    const uint32_t* kept;
    int w, h;
    ASSERT_TRUE(platform_presented_picture(main_window, &kept, &w, &h));
    EXPECT_EQ(w, 3);
    // With three values per row, index 3 is the start of the second row; had the padding been
    // kept, it would hold 0xDEAD.
    EXPECT_EQ(kept[3], 0x123456u) << "the copy drops the pitch's padding";

    platform.window.begin_frame(3);  // frame 3 presents nothing
    platform.window.begin_frame(4);  // the next frame's start writes frame 3's shot
    ASSERT_TRUE(file_exists(two));
    // The main window goes away before the platform stops, so the shot for frame 99 has to come
    // from the kept copy of the picture, not from the window.
    platform.window.destroy(main_window);
  }  // platform_stop writes the shot of a frame that never came
  int width = 0, height = 0;
  std::vector<uint32_t> pixels = read_png(one, &width, &height);
  ASSERT_EQ(width, 3);
  ASSERT_EQ(height, 2);
  EXPECT_EQ(pixels, (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0x000000}));
  EXPECT_EQ(read_png(two, &width, &height), pixels) << "a frame without a presentation keeps the picture";
  EXPECT_EQ(read_png(late, &width, &height), pixels);
}

}  // namespace
