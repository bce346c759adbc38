// The real clock: CLOCK_MONOTONIC in whole milliseconds (the engine's timeGetTime), sleeping with
// nanosleep, and the local time of day. The headless back end replaces it with a virtual clock.
#include "platform/internal.h"

#include <cerrno>
#include <ctime>

namespace {

uint32_t real_now_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Wraps after 49.7 days, exactly as the engine's arithmetic expects of timeGetTime.
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

void real_sleep_ms(uint32_t ms) {
  timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

void real_local_time(int out[8]) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  out[0] = local.tm_year + 1900;
  out[1] = local.tm_mon + 1;
  out[2] = local.tm_wday;
  out[3] = local.tm_mday;
  out[4] = local.tm_hour;
  out[5] = local.tm_min;
  out[6] = local.tm_sec;
  out[7] = static_cast<int>(now.tv_nsec / 1000000L);
}

}  // namespace

void fill_posix_clock(PlatformClock* clock) {
  clock->now_ms = real_now_ms;
  clock->sleep_ms = real_sleep_ms;
  clock->local_time = real_local_time;
}
