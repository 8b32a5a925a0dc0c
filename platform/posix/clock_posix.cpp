// Local time, tick count and sleeping on POSIX.
#include "platform/clock.h"
#include "platform/common/clock_internal.h"

#include <cerrno>
#include <ctime>

namespace plat {

// Reads the wall clock, then turns it into local calendar fields. tm counts months from 0 and
// years from 1900, so both are shifted. Milliseconds come from the nanosecond part, so 123456789
// ns gives 123.
LocalTime SystemLocalTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                   tm.tm_min,         tm.tm_sec,     static_cast<int>(ts.tv_nsec / 1000000)};
}

// Monotonic milliseconds cut to 32 bits, so the value wraps about every 49.7 days. Differences
// taken by unsigned subtraction stay right across the wrap.
uint32_t TickCountMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void SleepMs(uint32_t ms) {
  timespec want{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // When a signal interrupts the sleep, rest gets the unslept time and the loop sleeps again for
  // just that. For example, 1500 ms starts as 1 s plus 500000000 ns.
  timespec rest{};
  while (nanosleep(&want, &rest) != 0 && errno == EINTR) want = rest;
}

}  // namespace plat
