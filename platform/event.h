// An auto-reset event: Set wakes one waiter, and the signal is consumed by
// the wait that sees it.
#pragma once
#include <cstdint>

namespace plat {

class AutoResetEvent {
 public:
  AutoResetEvent();
  ~AutoResetEvent();
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;
  void Set();
  // True when signalled within timeoutMs (0 tests without waiting;
  // kInfinite waits for ever).
  bool Wait(uint32_t timeoutMs);
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

 private:
  void* impl_ = nullptr;
};

}  // namespace plat
