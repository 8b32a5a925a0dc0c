// The percentage text drawn for a progress value in thousandths.
#include <gtest/gtest.h>

#include <string>

#include "app/core/progress_text.h"

namespace {

TEST(ProgressText, ShowsTenthsTruncatedAsAPercentage) {
  const struct {
    int32_t progress;
    const char* text;
  } cases[] = {{0, "0%"}, {5, "0%"}, {9, "0%"}, {10, "1%"}, {20, "2%"}, {505, "50%"},
               {999, "99%"}, {1000, "100%"}};
  for (const auto& c : cases) {
    char out[512];
    int n = FormatProgressPercent(c.progress, out, sizeof(out));
    EXPECT_EQ(std::string(out), c.text) << c.progress;
    EXPECT_EQ(n, static_cast<int>(std::string(c.text).size()));
  }
}

TEST(ProgressText, TooSmallBufferIsReportedNotOverrun) {
  char out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(FormatProgressPercent(1000, out, 3), -1);
  EXPECT_EQ(out[3], 'x');
}

}  // namespace
