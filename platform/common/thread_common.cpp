// Thread members that do not depend on the backend: impl_ is the backend's
// own record, null while no thread is owned.
#include "platform/thread.h"

namespace plat {

Thread::~Thread() { Join(); }

Thread::Thread(Thread&& other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    Join();
    impl_ = other.impl_;
    other.impl_ = nullptr;
  }
  return *this;
}

bool Thread::Joinable() const { return impl_ != nullptr; }

}  // namespace plat
