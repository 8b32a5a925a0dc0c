// The number source behind the configuration file's byte substitution.
#pragma once
#include <cstdint>

// Park-Miller (multiplier 16807, modulus 2^31 - 1) stepped with Schrage's
// decomposition, but without the usual "add the modulus when negative" fix-up:
// a negative intermediate becomes the next state as it is and is read back as
// an unsigned number. The sequence therefore differs from the textbook
// generator; AutoUpdate.cfg files depend on this exact sequence.
class RandomGenerator {
 public:
  // A step that lands on 0 would stick there, so 0 is replaced by this value,
  // both as a seed and as a step result. The substitution tables of
  // AutoUpdate.cfg depend on it: never change it.
  static constexpr uint32_t kZeroReplacement = 0x2F6B1D35u;

  // s = seed, or kZeroReplacement when seed is 0.
  void Seed(uint32_t seed);
  // One step; returns the magnitude of the new state read as signed.
  // The most negative state, 0x80000000, can only come from Seed: Next()
  // steps from it like from any other state (read unsigned, 2^31), and no
  // step ever produces it (checked over all 2^32 states). Should one ever do,
  // the state is kept and 0x7FFFFFFF is returned, as 2^31 has no positive
  // 32-bit form.
  int32_t Next();
  // The raw state word, for checking the sequence.
  uint32_t State() const { return state_; }

 private:
  uint32_t state_ = kZeroReplacement;
};
