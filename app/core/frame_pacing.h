// Pacing of the window's timer frames and the turn of the ring picture.
#pragma once
#include <cstdint>

#include "app/core/tick_source.h"

// Degrees the ring turns per drawn timer frame.
constexpr float kRingAngleStep = 10.0f;

// The angle of the next drawn frame: 10 degrees on, except that an angle of
// 360 or more starts again at 0 (so upright is drawn twice in a row).
float NextRingAngle(float angle);

// First part of a timer tick. `frameTick` is the pacing stamp (0 = none); it
// is taken on one tick and cleared by the frame that is drawn, so a frame is
// due when more than 1 ms has passed since the stamp. A tick count of 0 is
// never taken as a stamp. When a frame is due, `ringAngle` has already been
// moved to the frame's angle and the result is true; the caller clears
// `frameTick` once the frame is drawn.
bool TimerFrameDue(uint32_t& frameTick, float& ringAngle, TickSource& ticks);
