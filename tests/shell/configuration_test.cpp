// The configuration readers: zscfg.dat's value rules, zscfg.zbn's range checks and errors, the worker
// count and the write probe.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "script/errors.h"
#include "shell/configuration.h"
#include "shell/engine_state.h"
#include "shell/window_slots.h"
#include "tests/shell/shell_test_support.h"

namespace {

// Lays out 32-bit little-endian values by index, four bytes each, with zeros where nothing is
// given. Bytes that would fall past size are dropped, so a short file can be built with the same
// call.
std::vector<uint8_t> machine_settings(std::initializer_list<std::pair<int, uint32_t>> values, size_t size = 128) {
  std::vector<uint8_t> b(size, 0);
  for (auto [index, value] : values) {
    for (int i = 0; i < 4; ++i) {
      if (static_cast<size_t>(index * 4 + i) < size) b[index * 4 + i] = static_cast<uint8_t>(value >> (8 * i));
    }
  }
  return b;
}

TEST(MachineSettings, OnlyZeroOrOneApplyAndOnlyZeroLimitsWorkers) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    MachineSettings expected;
  };
  // All values 1 except those given (1 is every switch's "on").
  auto ones = [](std::initializer_list<std::pair<int, uint32_t>> changes) {
    std::vector<std::pair<int, uint32_t>> all;
    // 32 values of four bytes fill the default 128 bytes exactly. Setting the low byte is enough,
    // since the rest of the buffer is already 0.
    for (int i = 0; i < 32; ++i) all.push_back({i, 1});
    auto b = machine_settings({});
    for (auto [i, v] : all) b[i * 4] = static_cast<uint8_t>(v);
    // The changes go in after the ones and replace all four bytes. This lets 0x100 be stored as 00
    // 01 00 00: a reader looking at the low byte alone would take it for 0.
    for (auto [i, v] : changes) {
      for (int k = 0; k < 4; ++k) b[i * 4 + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    return b;
  };
  const MachineSettings defaults{};
  // Starts from the defaults and sets just two switches, so the "all ones" case also pins the
  // other four compared defaults to 1.
  MachineSettings all_on = defaults;
  all_on.direct_draw = 1;
  all_on.fullscreen_stretch = 1;
  MachineSettings movie_mci = all_on;
  movie_mci.movie_method = 0;
  MachineSettings no_sse2 = all_on;
  no_sse2.allow_sse2 = 0;
  MachineSettings one_worker = all_on;
  one_worker.multi_threading = 0;
  MachineSettings zeros{};
  zeros = MachineSettings{0, 0, 0, 0, 0, 0};
  MachineSettings short_file = zeros;
  short_file.movie_method = 1;  // value 0 given; the rest read as 0

  // An out-of-range value is skipped, not clamped: 2 for the movie method leaves the default. The
  // worker switch reacts to 0 alone, so 7 acts like 1. Values missing from a short file count as
  // 0, not as absent, and so switch things off.
  const Case cases[] = {
      {"all ones", ones({}), all_on},
      {"movie method 2 keeps the default", ones({{0, 2}}), all_on},
      {"movie method 0", ones({{0, 0}}), movie_mci},
      {"SSE2 switch 0", ones({{3, 0}}), no_sse2},
      {"SSE2 switch 0x100 is not 0", ones({{3, 0x100}}), all_on},
      {"multi-threading 1 changes nothing", ones({{4, 1}}), all_on},
      {"multi-threading 7 changes nothing", ones({{4, 7}}), all_on},
      {"multi-threading 0 limits workers", ones({{4, 0}}), one_worker},
      {"all zero", machine_settings({}), zeros},
      {"a short file leaves the tail 0", machine_settings({{0, 1}}, 4), short_file},
  };
  for (const Case& c : cases) {
    // Values that are not accepted leave the field untouched, so each case must begin from the
    // defaults; otherwise a result of the case before could pass for a kept default.
    engine.machine = MachineSettings{};
    apply_machine_settings(c.bytes);
    const MachineSettings& m = engine.machine;
    EXPECT_EQ(m.movie_method, c.expected.movie_method) << c.what;
    EXPECT_EQ(m.allow_sse, c.expected.allow_sse) << c.what;
    EXPECT_EQ(m.allow_sse2, c.expected.allow_sse2) << c.what;
    EXPECT_EQ(m.multi_threading, c.expected.multi_threading) << c.what;
    EXPECT_EQ(m.direct_draw, c.expected.direct_draw) << c.what;
    EXPECT_EQ(m.fullscreen_stretch, c.expected.fullscreen_stretch) << c.what;
  }
}

TEST(MachineSettings, MissingFileKeepsDefaultsAndFileIsReadFromTheGameFolder) {
  shell_test::start_headless();
  shell_test::TempFolder folder;
  // The reader looks for its file in this folder. The path is stored with its trailing slash.
  std::snprintf(engine.exe_folder_real, sizeof engine.exe_folder_real, "%s/", folder.path.c_str());
  engine.machine = MachineSettings{};
  // A missing file is not a failure: the result is 0 and the defaults stay in force.
  EXPECT_EQ(read_machine_settings(), 0);
  EXPECT_EQ(engine.machine.multi_threading, 1);
  // Value 4 is the worker switch. Setting it to 0 gives a visible difference from the default 1,
  // which proves that the file was really read.
  auto b = machine_settings({{0, 1}, {2, 1}, {3, 1}, {4, 0}});
  shell_test::write_file(folder.path / "ZSCFG.DAT", b);  // found whatever its case
  EXPECT_EQ(read_machine_settings(), 0);
  EXPECT_EQ(engine.machine.multi_threading, 0);
}

TEST(SystemFacts, WorkerCount) {
  struct Case { int processors, multi_threading, workers; };
  // The count is held between 1 and 2: 0 processors still give one worker and 16 give two. With
  // the switch at 0 it is one worker whatever the processor count.
  const Case cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 1, 2}, {16, 1, 2}, {16, 0, 1}, {1, 0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(worker_count_for(c.processors, c.multi_threading), c.workers)
        << c.processors << " processors, switch " << c.multi_threading;
  }
}

TEST(SystemFacts, LinuxCodeIsOutsideTheRefusedRange) {
  shell_test::start_headless();
  engine.machine = MachineSettings{};
  EXPECT_EQ(read_system_facts(), 0);
  EXPECT_GT(engine.facts.os_code, 19);
  // The desktop size comes from the headless platform, so exact numbers can be expected here,
  // while the worker count depends on the real processor and is checked as a range.
  EXPECT_EQ(engine.facts.desktop_width, 1920);
  EXPECT_EQ(engine.facts.desktop_height, 1080);
  EXPECT_GE(engine.facts.worker_count, 1);
  EXPECT_LE(engine.facts.worker_count, 2);
}

// A project configuration: width, height, visible, threaded frames, switches and a title of `title_length`
// bytes ('T'); `declared_length` is what the length field says.
std::vector<uint8_t> project_config(uint32_t width, uint32_t height, uint32_t threaded, size_t title_length,
                                    int declared_length = -1) {
  // The fixed part takes 66 bytes: 32-bit fields from offset 16, the 16-bit title length at 64,
  // and then the title itself without a terminator.
  std::vector<uint8_t> b(66 + title_length, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(16, width);
  put(20, height);
  put(24, 1);                           // visible at start
  b[28] = 2; b[29] = 1; b[30] = 0; b[31] = 3;  // picture probe order
  b[36] = 2; b[37] = 1;                 // sound probe order
  put(40, threaded);
  put(44, 0x101);                       // debug mode: the low byte counts
  put(48, 1);
  put(52, 0);
  put(56, 1);
  // The default of -1 writes the true length. Any other value lets the field claim more bytes than
  // the buffer holds, to test the reader's bounds check.
  const uint32_t length = declared_length >= 0 ? static_cast<uint32_t>(declared_length) : title_length;
  b[64] = static_cast<uint8_t>(length);
  b[65] = static_cast<uint8_t>(length >> 8);
  for (size_t i = 0; i < title_length; ++i) b[66 + i] = 'T';
  return b;
}

TEST(ProjectConfig, RangeChecksAndErrors) {
  shell_test::start_headless();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int result;
    int error;               // code reported, 0 none
    int width, height;       // slot 0 size when accepted
  };
  // Accepted widths run from 128 to 2048 and heights from 16 to 2048, tested on both sides of each
  // limit. Zero stands for the desktop size if both are 0; one zero alone is out of range. Titles
  // may have up to 128 bytes. The claimed length of 100 needs 166 bytes where the buffer has 76.
  // The 40-byte buffer holds a valid 0 x 0 size but ends just before the threaded-frames field.
  const Case cases[] = {
      {"640 x 480", project_config(640, 480, 0, 5), 0, 0, 640, 480},
      {"both 0 takes the desktop", project_config(0, 0, 0, 5), 0, 0, 1920, 1080},
      {"width 0 alone is an error", project_config(0, 480, 0, 5), 1, 901020, 0, 0},
      {"height 0 alone is an error", project_config(640, 0, 0, 5), 1, 901020, 0, 0},
      {"largest", project_config(2048, 2048, 0, 5), 0, 0, 2048, 2048},
      {"smallest", project_config(128, 16, 0, 5), 0, 0, 128, 16},
      {"width 127", project_config(127, 480, 0, 5), 1, 901020, 0, 0},
      {"width 2049", project_config(2049, 480, 0, 5), 1, 901020, 0, 0},
      {"height 15", project_config(640, 15, 0, 5), 1, 901020, 0, 0},
      {"height 2049", project_config(640, 2049, 0, 5), 1, 901020, 0, 0},
      {"threaded frames 1", project_config(640, 480, 1, 5), 0, 0, 640, 480},
      {"threaded frames 2", project_config(640, 480, 2, 5), 1, 901020, 0, 0},
      {"title of 128 bytes", project_config(640, 480, 0, 128), 0, 0, 640, 480},
      {"title of 129 bytes", project_config(640, 480, 0, 129), 1, 901000, 0, 0},
      {"title length past the end of the file", project_config(640, 480, 0, 10, 100), 1, 901000, 0, 0},
      {"truncated before the title", std::vector<uint8_t>(40, 0), 1, 901020, 0, 0},
  };
  for (const Case& c : cases) {
    // The error state, the quit flag and the engine fields are global, and a refused case sets the
    // quit flag. They are put back before each case so that the checks below see the result of
    // this case alone. The desktop size is set by hand for the case with both sizes 0.
    reset_error_state();
    engine.quit_requested = 0;
    engine.threaded_frames = 0;
    engine.facts.desktop_width = 1920;
    engine.facts.desktop_height = 1080;
    // Slot 0 must exist before the configuration is applied, because the accepted size is written
    // into it.
    ASSERT_EQ(create_window_slots(), 0);
    EXPECT_EQ(apply_project_config(c.bytes), c.result) << c.what;
    EXPECT_EQ(error_state.last_code, c.error) << c.what;
    EXPECT_EQ(engine.quit_requested, c.error ? 1 : 0) << c.what << ": the errors are fatal";
    // A refused configuration promises nothing about the slot's size, so the zeros in those rows
    // are never compared.
    if (c.result == 0) {
      EXPECT_EQ(window_slots[0].width, c.width) << c.what;
      EXPECT_EQ(window_slots[0].height, c.height) << c.what;
    }
  }
}

TEST(ProjectConfig, FieldsAreStored) {
  shell_test::start_headless();
  ASSERT_EQ(create_window_slots(), 0);
  engine.config = ProjectConfig{};
  // 800 x 600 with a three-byte title; the title must come back terminated although the file holds
  // no terminator.
  ASSERT_EQ(apply_project_config(project_config(800, 600, 1, 3)), 0);
  EXPECT_STREQ(engine.config.title, "TTT");
  EXPECT_STREQ(window_slots[0].title, "TTT");
  EXPECT_EQ(window_slots[0].visible, 1);
  EXPECT_EQ(engine.threaded_frames, 1);
  EXPECT_EQ(engine.config.debug_mode, 1);
  // The three switches at offsets 48, 52 and 56 are written as 1, 0, 1, so a reader that mixed up
  // the middle one with a neighbour would fail here.
  EXPECT_EQ(engine.config.sound_enabled, 1);
  EXPECT_EQ(engine.config.resizable_frame, 0);
  EXPECT_EQ(engine.config.framed_window, 1);
  EXPECT_EQ(engine.config.picture_probe, (std::array<uint8_t, 4>{2, 1, 0, 3}));
  EXPECT_EQ(engine.config.sound_probe, (std::array<uint8_t, 2>{2, 1}));
  EXPECT_EQ(engine.config.base_width, 800);
  EXPECT_EQ(engine.config.base_height, 600);

  ASSERT_EQ(apply_project_config(project_config(800, 600, 0, 0)), 0);
  EXPECT_STREQ(engine.config.title, " ");  // an empty title becomes one space
  // The flag is global and outlives this test, so it is left at its off value.
  engine.threaded_frames = 0;
}

TEST(WriteProbe, WritableFolderKeepsNoProbeFileAndReadOnlyFolderIsNoticed) {
  shell_test::start_headless();
  shell_test::TempFolder folder;
  char previous[4096];
  ASSERT_EQ(platform.files.current_folder(previous, sizeof previous), 0);
  // The probe writes into the current folder. The test moves to a temporary one and must return to
  // the old one at the end, as the current folder belongs to the whole process.
  ASSERT_EQ(platform.files.set_current_folder(folder.path.c_str()), 0);
  EXPECT_EQ(probe_write_access(), 0);
  EXPECT_EQ(engine.facts.read_only_folder, 0);
  // A successful probe has to delete the file it created.
  EXPECT_FALSE(std::filesystem::exists(folder.path / "zscfg.ini"));

  // A read-only medium: creating the probe file fails.
  const auto real_open_write = platform.files.open_write;
  // File access goes through a table of function pointers, so one entry can be replaced. The
  // lambda captures nothing, which is what allows it to convert to such a pointer.
  platform.files.open_write = [](const char*, bool) { return -1; };
  // The result is still 0: a read-only folder is recorded as a fact for later use and does not
  // stop the start.
  EXPECT_EQ(probe_write_access(), 0);
  platform.files.open_write = real_open_write;
  EXPECT_EQ(engine.facts.read_only_folder, 1);
  platform.files.set_current_folder(previous);
}

}  // namespace
