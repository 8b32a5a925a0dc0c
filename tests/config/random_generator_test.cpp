#include "config/random_generator.h"

#include <gtest/gtest.h>

#include "config/config_store.h"

namespace {

// The substitution tables of every AutoUpdate.cfg are drawn from this
// sequence; a change here makes old files unreadable.
TEST(RandomGenerator, SequenceFromTheTableSeedIsPinned) {
  RandomGenerator g;
  g.Seed(ConfigStore::kTableSeed);
  const struct { int32_t result; uint32_t state; } expected[] = {
      {1346754238, 0x5045d6beu}, {420838686, 0x19157d1eu},  {1372146031, 0x51c9496fu},
      {1978941531, 0x75f4405bu}, {1991070428, 0x76ad52dcu}, {1830495842, 0x6d1b2662u},
      {292889572, 0x117523e4u},  {562517680, 0x218756b0u},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(e.result, g.Next());
    EXPECT_EQ(e.state, g.State());
  }
}

TEST(RandomGenerator, ZeroSeedIsReplaced) {
  RandomGenerator g;
  g.Seed(0);
  EXPECT_EQ(RandomGenerator::kZeroReplacement, g.State());
}

// Each row is one step from a chosen state.
TEST(RandomGenerator, StepsFromSpecialStates) {
  const uint32_t kReplacement = RandomGenerator::kZeroReplacement;
  const struct {
    const char* what;
    uint32_t seed;
    int32_t result;
    uint32_t state;
  } cases[] = {
      // 16807 * s is a multiple of 2^31 - 1: the step would stick at zero.
      {"step to zero", 0x7FFFFFFFu, int32_t(kReplacement), kReplacement},
      {"step to zero from a negative state", 0xFFFFFFFEu, int32_t(kReplacement), kReplacement},
      // 16807 * (s mod 127773) - 2836 * q < 0: kept negative, not corrected.
      {"negative result becomes the state", 127773u, 2836, 0xFFFFF4ECu},
      {"negative state read as unsigned", 0xFFFFF4ECu, 47631038, 0xFD293542u},
      {"most negative state", 0x80000000u, 16807, 16807u},
  };
  for (const auto& c : cases) {
    RandomGenerator g;
    g.Seed(c.seed);
    EXPECT_EQ(c.result, g.Next()) << c.what;
    EXPECT_EQ(c.state, g.State()) << c.what;
  }
}

}  // namespace
