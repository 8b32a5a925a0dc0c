// Threads on POSIX: a pthread whose start routine hands back the entry's
// 32-bit code.
#include "platform/thread.h"

#include <atomic>
#include <new>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {
namespace {

// A heap block shared by the starting thread and the new one. Join frees it only after
// pthread_join, so the exitCode written by Trampoline is complete when read.
struct ThreadImpl {
  pthread_t handle;
  ThreadEntry entry;
  void* arg;
  uint32_t exitCode = 0;
};

// Runs on the new thread and stores the entry's code where Join reads it; the pthread return value
// goes unused.
void* Trampoline(void* p) {
  ThreadImpl* impl = static_cast<ThreadImpl*>(p);
  impl->exitCode = impl->entry(impl->arg);
  return nullptr;
}

}  // namespace

bool Thread::Start(ThreadEntry entry, void* arg) {
  // Start fails while a thread is still held. nothrow turns an allocation failure into a false
  // return.
  if (impl_ != nullptr || entry == nullptr) return false;
  ThreadImpl* impl = new (std::nothrow) ThreadImpl{};
  if (impl == nullptr) return false;
  impl->entry = entry;
  impl->arg = arg;
  if (pthread_create(&impl->handle, nullptr, Trampoline, impl) != 0) {
    delete impl;
    return false;
  }
  impl_ = impl;
  return true;
}

uint32_t Thread::Join() {
  ThreadImpl* impl = static_cast<ThreadImpl*>(impl_);
  // An entry that itself returns 0xFFFFFFFF cannot be told apart from this case.
  if (impl == nullptr) return 0xFFFFFFFFu;
  pthread_join(impl->handle, nullptr);
  uint32_t code = impl->exitCode;
  delete impl;
  impl_ = nullptr;
  return code;
}

uint32_t CurrentThreadId() {
#ifdef SYS_gettid
  return static_cast<uint32_t>(syscall(SYS_gettid));
#else
  static std::atomic<uint32_t> next{1};
  thread_local uint32_t id = next.fetch_add(1);
  return id;
#endif
}

}  // namespace plat
