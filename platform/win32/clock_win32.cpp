// Local time, tick count and sleeping on Win32.
#include "platform/clock.h"

#include <atomic>
#include <windows.h>

namespace plat {
namespace {
std::atomic<LocalTimeSource> g_timeSource{nullptr};
}

void SetLocalTimeSourceForTest(LocalTimeSource source) { g_timeSource.store(source); }

LocalTime Now() {
  if (LocalTimeSource source = g_timeSource.load()) return source();
  SYSTEMTIME st;
  GetLocalTime(&st);
  return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

uint32_t TickCountMs() { return GetTickCount(); }

void SleepMs(uint32_t ms) { Sleep(ms); }

}  // namespace plat
