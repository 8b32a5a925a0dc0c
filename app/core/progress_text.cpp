// The percentage the window draws.
#include "app/core/progress_text.h"

#include <cstdio>

int FormatProgressPercent(int32_t progress, char* out, size_t size) {
  // Divided as a float and truncated, the way the value is drawn.
  int value = static_cast<int>(static_cast<float>(progress) / 10.0f);
  int n = std::snprintf(out, size, "%d%%", value);
  if (n < 0 || static_cast<size_t>(n) >= size) return -1;
  return n;
}
