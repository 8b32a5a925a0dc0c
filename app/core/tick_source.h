// Where the window's pacing reads the millisecond tick count from. The
// application reads the system's; tests script the values.
#pragma once
#include <cstdint>

class TickSource {
 public:
  virtual ~TickSource() = default;
  // Milliseconds that wrap around like GetTickCount.
  virtual uint32_t Now() = 0;
};
