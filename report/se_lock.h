// The reporter's locks: an abstract lock interface and a critical-section
// lock (re-entrant on the owning thread, no time-out).
#pragma once

#include "platform/lock.h"

class SeVirtualLock {
 public:
  virtual ~SeVirtualLock() = default;
  virtual void Lock() = 0;
  virtual bool IsUsable() = 0;
  virtual void Unlock() = 0;
};

class SeLock : public SeVirtualLock {
 public:
  SeLock() = default;
  SeLock(const SeLock&) = delete;
  SeLock& operator=(const SeLock&) = delete;
  void Lock() override { m_cs.Enter(); }
  // The critical section exists from construction to destruction.
  bool IsUsable() override { return true; }
  void Unlock() override { m_cs.Leave(); }

 private:
  plat::CriticalSection m_cs;
};

// Holds a SeVirtualLock for one scope.
class SeLockGuard {
 public:
  explicit SeLockGuard(SeVirtualLock& lock) : m_lock(lock) { m_lock.Lock(); }
  ~SeLockGuard() { m_lock.Unlock(); }
  SeLockGuard(const SeLockGuard&) = delete;
  SeLockGuard& operator=(const SeLockGuard&) = delete;

 private:
  SeVirtualLock& m_lock;
};
