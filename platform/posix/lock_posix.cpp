// The critical section on POSIX: a recursive pthread mutex kept in the
// object's own storage.
#include "platform/lock.h"

#include <new>
#include <pthread.h>

namespace plat {
namespace {
static_assert(sizeof(pthread_mutex_t) <= 64, "lock storage too small for pthread_mutex_t");
static_assert(alignof(pthread_mutex_t) <= 16, "lock storage under-aligned for pthread_mutex_t");
}

CriticalSection::CriticalSection() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(new (storage_) pthread_mutex_t, &attr);
  pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() {
  pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(storage_));
}

void CriticalSection::Enter() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(storage_)); }

void CriticalSection::Leave() { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage_)); }

}  // namespace plat
