// Threads with an unsigned 32-bit exit code, as Win32 threads have.
#pragma once
#include <cstdint>

namespace plat {

using ThreadEntry = uint32_t (*)(void* arg);

class Thread {
 public:
  Thread() = default;
  ~Thread();  // joins a thread still running
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool Start(ThreadEntry entry, void* arg);
  bool Joinable() const;
  // Waits for the thread; its exit code, or 0xFFFFFFFF when none was running.
  uint32_t Join();

 private:
  void* impl_ = nullptr;
};

uint32_t CurrentThreadId();

}  // namespace plat
