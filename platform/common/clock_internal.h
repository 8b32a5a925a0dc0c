// Shared between the clock backends and clock_common.cpp.
#pragma once
#include "platform/clock.h"

namespace plat {

// The system's local time, ignoring any test source.
LocalTime SystemLocalTime();

}  // namespace plat
