#include "config/random_generator.h"

namespace {
constexpr uint32_t kMultiplier = 16807u;
constexpr uint32_t kModulus = 2147483647u;  // 2^31 - 1
constexpr uint32_t kQuotient = 127773u;     // kModulus / kMultiplier
}  // namespace

void RandomGenerator::Seed(uint32_t seed) {
  state_ = seed != 0 ? seed : kZeroReplacement;
}

int32_t RandomGenerator::Next() {
  // All arithmetic is unsigned 32-bit, so the wrap-around modulo 2^32 is
  // defined; the signed reading is only used for the sign test.
  const uint32_t q = state_ / kQuotient;
  uint32_t t = kMultiplier * state_ - q * kModulus;
  if (t == 0) t = kZeroReplacement;
  state_ = t;
  if (t == 0x80000000u) return 0x7FFFFFFF;
  const bool negative = (t & 0x80000000u) != 0;
  return static_cast<int32_t>(negative ? 0u - t : t);
}
