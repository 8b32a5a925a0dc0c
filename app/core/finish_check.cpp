// The finished check of the timer tick.
#include "app/core/finish_check.h"

#include "update/status_board.h"

// True on one tick only: once success at 1000 has been drawn, a stamp is taken, and after 200 ms
// more `finished` is latched and true returned.
bool FinishStepsDue(int32_t state, int32_t progress, int32_t shownProgress,
                    uint32_t& finishTick, int32_t& finished, TickSource& ticks) {
  if (state != Succeeded || progress != 1000 || shownProgress != progress) return false;
  if (finishTick == 0) {
    finishTick = ticks.Now();
    if (finishTick == 0) return false;
  }
  if (ticks.Now() - finishTick < kFinishGraceMs) return false;
  if (finished) return false;
  finished = 1;
  return true;
}
