// Local time, tick count and sleeping on Win32.
#include "platform/clock.h"
#include "platform/common/clock_internal.h"

#include <windows.h>

namespace plat {

LocalTime SystemLocalTime() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

uint32_t TickCountMs() { return GetTickCount(); }

void SleepMs(uint32_t ms) { Sleep(ms); }

}  // namespace plat
