// Threads on Win32: CreateThread, with the exit code taken from the thread.
#include "platform/thread.h"

#include <new>
#include <windows.h>

namespace plat {
namespace {

struct ThreadImpl {
  HANDLE handle = nullptr;
  ThreadEntry entry = nullptr;
  void* arg = nullptr;
};

DWORD WINAPI Trampoline(LPVOID p) {
  ThreadImpl* impl = static_cast<ThreadImpl*>(p);
  return impl->entry(impl->arg);
}

}  // namespace

bool Thread::Start(ThreadEntry entry, void* arg) {
  if (impl_ != nullptr || entry == nullptr) return false;
  ThreadImpl* impl = new (std::nothrow) ThreadImpl{};
  if (impl == nullptr) return false;
  impl->entry = entry;
  impl->arg = arg;
  // The record outlives the thread: Join waits before freeing it.
  impl->handle = CreateThread(nullptr, 0, Trampoline, impl, 0, nullptr);
  if (impl->handle == nullptr) {
    delete impl;
    return false;
  }
  impl_ = impl;
  return true;
}

uint32_t Thread::Join() {
  ThreadImpl* impl = static_cast<ThreadImpl*>(impl_);
  if (impl == nullptr) return 0xFFFFFFFFu;
  WaitForSingleObject(impl->handle, INFINITE);
  DWORD code = 0xFFFFFFFFu;
  GetExitCodeThread(impl->handle, &code);
  CloseHandle(impl->handle);
  delete impl;
  impl_ = nullptr;
  return code;
}

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

}  // namespace plat
