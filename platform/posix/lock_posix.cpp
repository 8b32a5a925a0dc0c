// The critical section on POSIX: a recursive pthread mutex kept in the
// object's own storage; the condition variable is a pthread condition on
// the monotonic clock.
#include "platform/lock.h"

#include <new>
#include <pthread.h>
#include <time.h>

namespace plat {
namespace {
// The mutex and condition are built in place in the objects' own storage_ bytes. These checks fail
// the build when the pthread types are larger than 64 bytes or need more than 16-byte alignment.
static_assert(sizeof(pthread_mutex_t) <= 64, "lock storage too small for pthread_mutex_t");
static_assert(alignof(pthread_mutex_t) <= 16, "lock storage under-aligned for pthread_mutex_t");
static_assert(sizeof(pthread_cond_t) <= 64, "condition storage too small for pthread_cond_t");
static_assert(alignof(pthread_cond_t) <= 16, "condition storage under-aligned for pthread_cond_t");

pthread_cond_t* Cond(unsigned char* storage) { return reinterpret_cast<pthread_cond_t*>(storage); }
}

// The recursive type lets the owning thread Enter again without deadlocking. Other threads get in
// only after every Enter has been matched by a Leave.
CriticalSection::CriticalSection() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  // Placement new starts the mutex object's lifetime in the raw bytes before pthread_mutex_init
  // sets it up.
  pthread_mutex_init(new (storage_) pthread_mutex_t, &attr);
  pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() {
  pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(storage_));
}

void CriticalSection::Enter() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(storage_)); }

void CriticalSection::Leave() { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage_)); }

ConditionVariable::ConditionVariable() {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // Timed waits must not stretch or shrink when the wall clock is set.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(new (storage_) pthread_cond_t, &attr);
  pthread_condattr_destroy(&attr);
}

ConditionVariable::~ConditionVariable() { pthread_cond_destroy(Cond(storage_)); }

// The caller must hold cs, which pthread waits require. Nothing tells a wake from a time-out or a
// spurious return, so callers need to recheck their own condition.
void ConditionVariable::Wait(CriticalSection& cs, uint32_t timeoutMs) {
  pthread_mutex_t* mutex = reinterpret_cast<pthread_mutex_t*>(cs.storage_);
  if (timeoutMs == kInfinite) {
    pthread_cond_wait(Cond(storage_), mutex);
    return;
  }
  // pthread_cond_timedwait takes an absolute deadline on the clock set in the constructor. For
  // example, 5.9 s now plus 250 ms gives 1150000000 ns, which carries to 6 s plus 150000000 ns.
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += static_cast<time_t>(timeoutMs / 1000);
  until.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  pthread_cond_timedwait(Cond(storage_), mutex, &until);
}

// A wake with no waiter is lost; unlike the auto-reset event, nothing remembers it.
void ConditionVariable::WakeOne() { pthread_cond_signal(Cond(storage_)); }

void ConditionVariable::WakeAll() { pthread_cond_broadcast(Cond(storage_)); }

}  // namespace plat
