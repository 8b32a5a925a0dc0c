// Frame pacing and the ring's angle sequence of the window's timer.
#include <gtest/gtest.h>

#include <vector>

#include "app/core/frame_pacing.h"
#include "scripted_ticks.h"

namespace {

// One timer tick that draws when due; a drawn frame clears the stamp.
bool Tick(uint32_t& stamp, float& angle, ScriptedTicks& ticks) {
  bool due = TimerFrameDue(stamp, angle, ticks);
  if (due) stamp = 0;
  return due;
}

TEST(FramePacing, AngleRunsTo360ThenDrawsUprightAgainAtZero) {
  float angle = 0.0f;
  std::vector<float> drawn;
  for (int i = 0; i < 39; ++i) {
    angle = NextRingAngle(angle);
    drawn.push_back(angle);
  }
  EXPECT_EQ(drawn[0], 10.0f);
  EXPECT_EQ(drawn[34], 350.0f);
  EXPECT_EQ(drawn[35], 360.0f);  // 36 frames from the start
  EXPECT_EQ(drawn[36], 0.0f);
  EXPECT_EQ(drawn[37], 10.0f);
  EXPECT_EQ(drawn[38], 20.0f);
}

TEST(FramePacing, TwentyMillisecondTimerDrawsOnEverySecondTick) {
  uint32_t stamp = 0;
  float angle = 0.0f;
  std::vector<bool> drawn;
  for (uint32_t t = 1000; t < 1200; t += 20) {
    // Without a stamp the tick reads the count twice; both see the same value.
    ScriptedTicks ticks;
    if (stamp == 0) ticks.Push(t);
    ticks.Push(t);
    drawn.push_back(Tick(stamp, angle, ticks));
    EXPECT_EQ(ticks.Left(), 0u);
  }
  EXPECT_EQ(drawn, (std::vector<bool>{false, true, false, true, false, true, false, true, false, true}));
  EXPECT_EQ(angle, 50.0f);
}

struct PacingCase {
  const char* name;
  uint32_t stamp;       // stamp before the tick
  uint32_t firstRead;   // the tick count read to take a stamp (only if stamp is 0)
  uint32_t secondRead;  // the tick count compared with the stamp
  bool due;
  uint32_t stampAfter;
};

TEST(FramePacing, FrameIsDueOnlyWhenMoreThanOneMillisecondHasPassed) {
  const PacingCase cases[] = {
      {"no stamp: this tick only takes one", 0, 500, 500, false, 500},
      {"no stamp, clock moved on 2 ms between the reads", 0, 500, 502, true, 500},
      {"no stamp, clock moved on 1 ms between the reads", 0, 500, 501, false, 500},
      {"1 ms after the stamp", 500, 0, 501, false, 500},
      {"2 ms after the stamp", 500, 0, 502, true, 500},
      {"same tick as the stamp", 500, 0, 500, false, 500},
      {"counter wrapped after the stamp", 0xFFFFFFF0u, 0, 0x10u, true, 0xFFFFFFF0u},
  };
  for (const PacingCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t stamp = c.stamp;
    float angle = 30.0f;
    ScriptedTicks ticks;
    if (c.stamp == 0) ticks.Push(c.firstRead);
    ticks.Push(c.secondRead);
    EXPECT_EQ(TimerFrameDue(stamp, angle, ticks), c.due);
    EXPECT_EQ(stamp, c.stampAfter);
    EXPECT_EQ(angle, c.due ? 40.0f : 30.0f);
    EXPECT_EQ(ticks.Left(), 0u);
  }
}

TEST(FramePacing, TickCountOfZeroIsNeverTakenAsAStamp) {
  uint32_t stamp = 0;
  float angle = 0.0f;
  ScriptedTicks ticks{0};  // no second read on this tick
  EXPECT_FALSE(TimerFrameDue(stamp, angle, ticks));
  EXPECT_EQ(stamp, 0u);
  EXPECT_EQ(ticks.Left(), 0u);
  ScriptedTicks later{40, 40};
  EXPECT_FALSE(TimerFrameDue(stamp, angle, later));
  EXPECT_EQ(stamp, 40u);
}

}  // namespace
