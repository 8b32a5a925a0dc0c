// The test hook in front of the system's local time.
#include <atomic>

#include "platform/clock.h"
#include "platform/common/clock_internal.h"

namespace plat {
namespace {
std::atomic<LocalTimeSource> g_timeSource{nullptr};
}

void SetLocalTimeSourceForTest(LocalTimeSource source) { g_timeSource.store(source); }

LocalTime Now() {
  if (LocalTimeSource source = g_timeSource.load()) return source();
  return SystemLocalTime();
}

}  // namespace plat
