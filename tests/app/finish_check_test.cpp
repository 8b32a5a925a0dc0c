// The finished check: success, 100% drawn, 200 ms grace, steps once only.
#include <gtest/gtest.h>

#include "app/core/finish_check.h"
#include "scripted_ticks.h"
#include "update/status_board.h"

namespace {

// finishTick and finished persist across Run calls as the caller's state would. Each Run also
// checks that every scripted tick was read, so the number of clock reads is tested.
struct Check {
  uint32_t finishTick = 0;
  int32_t finished = 0;
  bool Run(int32_t state, int32_t progress, int32_t shown, std::initializer_list<uint32_t> reads) {
    ScriptedTicks ticks(reads);
    bool due = FinishStepsDue(state, progress, shown, finishTick, finished, ticks);
    EXPECT_EQ(ticks.Left(), 0u) << "unexpected number of tick reads";
    return due;
  }
};

// Each case misses one of: Succeeded, progress 1000, shown 1000. The empty tick list checks that
// no clock read happens, and the state stays at zero.
TEST(FinishCheck, NothingHappensUnlessSucceededAndHundredPercentShown) {
  const struct {
    const char* name;
    int32_t state, progress, shown;
  } cases[] = {
      {"succeeded, 100% not drawn yet", Succeeded, 1000, 990},
      {"succeeded below 1000", Succeeded, 990, 990},
      {"server failure at 1000", ServerFailed, 1000, 1000},
      {"local failure at 1000", LocalFailed, 1000, 1000},
      {"still running", Running, 1000, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Check check;
    EXPECT_FALSE(check.Run(c.state, c.progress, c.shown, {}));
    EXPECT_EQ(check.finishTick, 0u);
    EXPECT_EQ(check.finished, 0);
  }
}

TEST(FinishCheck, StepsRunOnceTwoHundredMillisecondsAfterTheConditionWasFirstSeen) {
  Check check;
  // The first sighting reads the clock twice and records 5000. Then 5199 is 199 ms later, not yet
  // due, while 5200 is exactly 200 ms and runs the steps.
  EXPECT_FALSE(check.Run(Succeeded, 1000, 1000, {5000, 5000}));
  EXPECT_EQ(check.finishTick, 5000u);
  EXPECT_FALSE(check.Run(Succeeded, 1000, 1000, {5199}));
  EXPECT_EQ(check.finished, 0);
  EXPECT_TRUE(check.Run(Succeeded, 1000, 1000, {5200}));
  EXPECT_EQ(check.finished, 1);
  // Once finished is 1, later calls are false even long afterwards, and finishTick keeps its first
  // value.
  EXPECT_FALSE(check.Run(Succeeded, 1000, 1000, {5220}));
  EXPECT_FALSE(check.Run(Succeeded, 1000, 1000, {9000}));
  EXPECT_EQ(check.finishTick, 5000u);
}

TEST(FinishCheck, GraceIsCountedFromTheFirstSightingEvenIfTheConditionLapses) {
  Check check;
  EXPECT_FALSE(check.Run(Succeeded, 1000, 1000, {100, 100}));
  // The lapsed frame reads no tick. At 300 the grace has run 200 ms from the sighting at 100, so
  // the steps are due.
  EXPECT_FALSE(check.Run(Succeeded, 1000, 990, {}));  // a frame with less shown
  EXPECT_TRUE(check.Run(Succeeded, 1000, 1000, {300}));
}

TEST(FinishCheck, ZeroTickIsNotTakenAsTheFirstSighting) {
  Check check;
  // A tick of 0 is not stored, since a finishTick of 0 means nothing has been seen yet. The next
  // frame, at 20, records the sighting.
  EXPECT_FALSE(check.Run(Succeeded, 1000, 1000, {0}));
  EXPECT_EQ(check.finishTick, 0u);
  EXPECT_FALSE(check.Run(Succeeded, 1000, 1000, {20, 20}));
  EXPECT_EQ(check.finishTick, 20u);
}

TEST(FinishCheck, TickCounterWrapDoesNotDelayOrHurryTheSteps) {
  Check check;
  // The sighting is at 2^32 - 16. The next read, 0xFFFFFFFF, is 15 ms on. After the wrap, 0xB7
  // (183) is 16 + 183 = 199 ms on, and 0xB8 is 200, so the unsigned difference holds across the
  // wrap.
  EXPECT_FALSE(check.Run(Succeeded, 1000, 1000, {0xFFFFFFF0u, 0xFFFFFFF0u}));
  EXPECT_FALSE(check.Run(Succeeded, 1000, 1000, {0xFFFFFFFFu}));
  EXPECT_FALSE(check.Run(Succeeded, 1000, 1000, {0xB7u}));   // 199 ms after
  EXPECT_TRUE(check.Run(Succeeded, 1000, 1000, {0xB8u}));   // 200 ms after
}

}  // namespace
