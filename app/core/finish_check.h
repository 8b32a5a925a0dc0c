// The check, made on every timer tick, that decides when the completion
// steps run: the update succeeded, 100% has been drawn, and that has held
// for 200 ms. The steps run at most once.
#pragma once
#include <cstdint>

#include "app/core/tick_source.h"

constexpr uint32_t kFinishGraceMs = 200;

// `finishTick` is when the finished condition was first seen (0 = not yet;
// never cleared); `finished` is set here, before the caller runs the steps.
// True exactly once: on the tick on which the caller must run them.
bool FinishStepsDue(int32_t state, int32_t progress, int32_t shownProgress,
                    uint32_t& finishTick, int32_t& finished, TickSource& ticks);
