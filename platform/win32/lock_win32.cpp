// The critical section on Win32, kept in the object's own storage, and the
// condition variable that sleeps on it.
#include "platform/lock.h"

#include <new>
#include <windows.h>

namespace plat {
namespace {
// The casts below place the object in 64 bytes of storage, which must be at least 16-byte aligned
// for these checks to hold.
static_assert(sizeof(CRITICAL_SECTION) <= 64, "lock storage too small for CRITICAL_SECTION");
static_assert(alignof(CRITICAL_SECTION) <= 16, "lock storage under-aligned for CRITICAL_SECTION");

static_assert(sizeof(CONDITION_VARIABLE) <= 64, "condition storage too small for CONDITION_VARIABLE");

CRITICAL_SECTION* Cs(unsigned char* storage) { return reinterpret_cast<CRITICAL_SECTION*>(storage); }
CONDITION_VARIABLE* Cv(unsigned char* storage) { return reinterpret_cast<CONDITION_VARIABLE*>(storage); }
}  // namespace

// Placement new puts the CRITICAL_SECTION in storage_, and it is initialised before any Enter. A
// Win32 critical section lets its owning thread enter it again.
CriticalSection::CriticalSection() { InitializeCriticalSection(new (storage_) CRITICAL_SECTION); }

CriticalSection::~CriticalSection() { DeleteCriticalSection(Cs(storage_)); }

void CriticalSection::Enter() { EnterCriticalSection(Cs(storage_)); }

void CriticalSection::Leave() { LeaveCriticalSection(Cs(storage_)); }

ConditionVariable::ConditionVariable() { InitializeConditionVariable(new (storage_) CONDITION_VARIABLE); }

// A Win32 condition variable holds no resources.
ConditionVariable::~ConditionVariable() = default;

// The caller must hold cs. It is released during the sleep and held again on return. The result is
// ignored, so a time-out, a wake and a spurious wake-up all look alike, and callers recheck their
// condition.
void ConditionVariable::Wait(CriticalSection& cs, uint32_t timeoutMs) {
  static_assert(ConditionVariable::kInfinite == INFINITE, "infinite waits must match");
  SleepConditionVariableCS(Cv(storage_), Cs(cs.storage_), timeoutMs);
}

// Wakes at most one sleeper; no effect when none are waiting.
void ConditionVariable::WakeOne() { WakeConditionVariable(Cv(storage_)); }

void ConditionVariable::WakeAll() { WakeAllConditionVariable(Cv(storage_)); }

}  // namespace plat
