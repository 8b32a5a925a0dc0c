// Pacing of the window's timer frames.
#include "app/core/frame_pacing.h"

float NextRingAngle(float angle) {
  if (angle >= 360.0f) return 0.0f;
  return angle + kRingAngleStep;
}

bool TimerFrameDue(uint32_t& frameTick, float& ringAngle, TickSource& ticks) {
  if (frameTick == 0) {
    frameTick = ticks.Now();
    if (frameTick == 0) return false;
  }
  // Unsigned difference: the wrap of the tick counter does not stall frames.
  // The count is read again here, so a stamp taken on this very tick can
  // already be more than 1 ms old.
  if (ticks.Now() - frameTick <= 1) return false;
  ringAngle = NextRingAngle(ringAngle);
  return true;
}
