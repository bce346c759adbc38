// The frame pacing on the headless virtual clock: the 16.16 periods, late-frame forgiveness, the skip
// flag and the per-second statistics.
#include <gtest/gtest.h>

#include "shell/engine.h"
#include "shell/engine_state.h"
#include "tests/shell/shell_test_support.h"

namespace {

struct FramePacingTest : ::testing::Test {
  void SetUp() override {
    shell_test::start_headless();
    engine.frame_rate = 60;
    engine.frame_skip = 1;
    reset_frame_pacing();
    ASSERT_FALSE(pace_frame());  // the first frame finds the schedule at 0 and starts it from now
  }
};

TEST_F(FramePacingTest, PeriodsAt60FramesPerSecondCarryTheFraction) {
  // The first period (16) was taken by the frame of SetUp; then 17, 16 and 17, 17, 16 repeating.
  EXPECT_EQ(frame_pacing.last_period, 16u);
  std::vector<uint32_t> periods, gaps;
  uint32_t previous = engine.frame_time;
  for (int i = 0; i < 11; ++i) {
    EXPECT_FALSE(pace_frame());
    periods.push_back(frame_pacing.last_period);
    gaps.push_back(engine.frame_time - previous);
    previous = engine.frame_time;
  }
  const std::vector<uint32_t> expected{17, 16, 17, 17, 16, 17, 17, 16, 17, 17, 16};
  EXPECT_EQ(periods, expected);
  EXPECT_EQ(gaps, expected);  // a frame that takes no time sleeps exactly its period

  // The long-run average is exactly 1000/60 ms: 600 frames take 10 000 ms.
  const uint32_t start = engine.frame_time;
  for (int i = 0; i < 600; ++i) pace_frame();
  EXPECT_EQ(engine.frame_time - start, 10000u);
}

TEST_F(FramePacingTest, StallOf300MsResetsTheScheduleWithoutSkip) {
  for (int i = 0; i < 5; ++i) pace_frame();
  platform.clock.sleep_ms(300);  // the frame's work took 300 ms
  const uint32_t stalled_at = platform.clock.now_ms();
  EXPECT_FALSE(pace_frame());
  EXPECT_EQ(engine.frame_time, stalled_at);  // lateness of 250 ms or more is ignored altogether
  EXPECT_FALSE(pace_frame());
  EXPECT_EQ(engine.frame_time, stalled_at + frame_pacing.last_period);  // no burst of fast frames
}

TEST_F(FramePacingTest, FrameLate60MsSkipsTheNextDraw) {
  for (int i = 0; i < 5; ++i) pace_frame();
  const uint32_t start = engine.frame_time;
  platform.clock.sleep_ms(17 + 60);  // period 16 or 17, then 60 ms late
  const uint32_t now = platform.clock.now_ms();
  EXPECT_TRUE(pace_frame());
  const uint32_t late = now - start - frame_pacing.last_period;
  EXPECT_GE(late, 60u);
  EXPECT_EQ(engine.frame_time, now + late);  // the next frame is scheduled from the late time plus lateness

  // 30 ms late is below three periods: no skip. And with frame_skip's low bit clear, never.
  platform.clock.sleep_ms(17 + 30 + late);
  EXPECT_FALSE(pace_frame());
  engine.frame_skip = 2;
  platform.clock.sleep_ms(17 + 60);
  EXPECT_FALSE(pace_frame());
}

TEST_F(FramePacingTest, StatisticsCountTheLastCompletedSecond) {
  for (int i = 0; i < 200; ++i) {
    pace_frame();
    if (i % 2 == 0) ++frame_pacing.draw_count;  // run_frame counts presented frames
  }
  EXPECT_GE(engine.frames_per_second, 59);
  EXPECT_LE(engine.frames_per_second, 61);
  EXPECT_GE(engine.draws_per_second, 29);
  EXPECT_LE(engine.draws_per_second, 31);

  engine.frame_rate = 30;
  for (int i = 0; i < 100; ++i) pace_frame();
  EXPECT_GE(engine.frames_per_second, 29);
  EXPECT_LE(engine.frames_per_second, 31);
}

}  // namespace
