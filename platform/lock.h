// A critical-section style lock (re-entrant on the owning thread) and a
// condition variable that waits under it.
#pragma once
#include <cstdint>

namespace plat {

class ConditionVariable;

class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Enter();
  void Leave();

 private:
  friend class ConditionVariable;
  alignas(16) unsigned char storage_[64];
};

// Lets a thread sleep until another one changes what a CriticalSection
// guards. The waiter holds the section exactly once (not re-entered).
class ConditionVariable {
 public:
  ConditionVariable();
  ~ConditionVariable();
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;
  // Leaves `cs`, sleeps until woken or timeoutMs have passed (kInfinite: no
  // limit) and enters `cs` again. It may also return without either, so
  // callers test their condition again in a loop.
  void Wait(CriticalSection& cs, uint32_t timeoutMs);
  void WakeOne();
  void WakeAll();
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

 private:
  alignas(16) unsigned char storage_[64];
};

class ScopedLock {
 public:
  explicit ScopedLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~ScopedLock() { cs_.Leave(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  CriticalSection& cs_;
};

}  // namespace plat
