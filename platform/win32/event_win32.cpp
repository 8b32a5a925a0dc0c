// The auto-reset event on Win32.
#include "platform/event.h"

#include <windows.h>

namespace plat {

// Manual-reset FALSE makes this an auto-reset event, and initial state FALSE starts it unsignaled.
// If creation fails, impl_ is null, and the destructor skips it.
AutoResetEvent::AutoResetEvent() : impl_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

AutoResetEvent::~AutoResetEvent() {
  if (impl_ != nullptr) CloseHandle(static_cast<HANDLE>(impl_));
}

void AutoResetEvent::Set() { SetEvent(static_cast<HANDLE>(impl_)); }

bool AutoResetEvent::Wait(uint32_t timeoutMs) {
  static_assert(AutoResetEvent::kInfinite == INFINITE, "infinite waits must match");
  // True only when the event was signaled within the time-out. A time-out or failure gives false.
  // A successful wait resets the event, so one Set releases one waiter.
  return WaitForSingleObject(static_cast<HANDLE>(impl_), timeoutMs) == WAIT_OBJECT_0;
}

}  // namespace plat
