// The critical section on Win32, kept in the object's own storage.
#include "platform/lock.h"

#include <new>
#include <windows.h>

namespace plat {
namespace {
static_assert(sizeof(CRITICAL_SECTION) <= 64, "lock storage too small for CRITICAL_SECTION");
static_assert(alignof(CRITICAL_SECTION) <= 16, "lock storage under-aligned for CRITICAL_SECTION");

CRITICAL_SECTION* Cs(unsigned char* storage) { return reinterpret_cast<CRITICAL_SECTION*>(storage); }
}  // namespace

CriticalSection::CriticalSection() { InitializeCriticalSection(new (storage_) CRITICAL_SECTION); }

CriticalSection::~CriticalSection() { DeleteCriticalSection(Cs(storage_)); }

void CriticalSection::Enter() { EnterCriticalSection(Cs(storage_)); }

void CriticalSection::Leave() { LeaveCriticalSection(Cs(storage_)); }

}  // namespace plat
