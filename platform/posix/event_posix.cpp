// The auto-reset event on POSIX: a flag under a mutex with a condition
// variable. A wait that sees the flag clears it, so one Set releases one wait.
#include "platform/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace plat {
namespace {

struct EventImpl {
  std::mutex mutex;
  std::condition_variable cond;
  bool signalled = false;
};

EventImpl* Impl(void* p) { return static_cast<EventImpl*>(p); }

}  // namespace

AutoResetEvent::AutoResetEvent() : impl_(new EventImpl) {}

AutoResetEvent::~AutoResetEvent() { delete Impl(impl_); }

void AutoResetEvent::Set() {
  EventImpl* e = Impl(impl_);
  {
    std::lock_guard<std::mutex> lock(e->mutex);
    e->signalled = true;
  }
  e->cond.notify_one();
}

bool AutoResetEvent::Wait(uint32_t timeoutMs) {
  EventImpl* e = Impl(impl_);
  std::unique_lock<std::mutex> lock(e->mutex);
  if (timeoutMs == 0) {
    // A poll: a timed wait would still make a system call to time out at
    // once, and the download workers poll their stop event before every
    // piece.
    if (!e->signalled) return false;
  } else if (timeoutMs == kInfinite) {
    e->cond.wait(lock, [e] { return e->signalled; });
  } else if (!e->cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [e] { return e->signalled; })) {
    return false;
  }
  e->signalled = false;
  return true;
}

}  // namespace plat
