// Local time, a millisecond tick count and sleeping.
#pragma once
#include <cstdint>

namespace plat {

struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};

LocalTime Now();
// Milliseconds from an arbitrary start; wraps like GetTickCount.
uint32_t TickCountMs();
void SleepMs(uint32_t ms);

// Tests move the clock to check day changes; nullptr restores the real one.
using LocalTimeSource = LocalTime (*)();
void SetLocalTimeSourceForTest(LocalTimeSource source);

}  // namespace plat
