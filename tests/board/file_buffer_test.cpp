#include <gtest/gtest.h>

#include <cstring>

#include "update/status_board.h"

namespace {

// The buffer lives for the whole process, so the whole life of it is walked
// through in one test, in order.
TEST(FileBufferTest, GrowsToExactlyTheNeedAndNeverShrinks) {
  EXPECT_EQ(g_status.fileBuffer, nullptr);
  EXPECT_EQ(g_status.fileBufferSize, 4194304);
  ASSERT_TRUE(AllocateFileBuffer());
  ASSERT_NE(g_status.fileBuffer, nullptr);

  const struct {
    int32_t need;
    int32_t sizeAfter;
    bool sameBlock;
  } steps[] = {
      {1000, 4194304, true},
      {4194304, 4194304, true},
      {4194305, 4194305, false},
      {5000000, 5000000, false},
      {100, 5000000, true},   // a smaller file reuses the larger block
      {0, 5000000, true},
      {-1, 5000000, true},    // compared as signed: never a growth
      {INT32_MIN, 5000000, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.need);
    uint8_t* before = g_status.fileBuffer;
    ASSERT_TRUE(EnsureFileBuffer(s.need));
    EXPECT_EQ(g_status.fileBufferSize, s.sizeAfter);
    ASSERT_NE(g_status.fileBuffer, nullptr);
    if (s.sameBlock) {
      EXPECT_EQ(g_status.fileBuffer, before);
    }
    // The whole block must be usable (AddressSanitizer checks the bounds).
    std::memset(g_status.fileBuffer, 0xA5, static_cast<size_t>(g_status.fileBufferSize));
  }
  EXPECT_TRUE(AllocateFileBuffer()) << "an existing block is kept";
  EXPECT_EQ(g_status.fileBufferSize, 5000000);
}

}  // namespace
