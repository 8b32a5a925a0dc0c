// The texts the console front end shows: the live progress line and sizes.
#pragma once
#include <cstdint>
#include <string>

namespace autoupdate {

struct ProgressSnapshot {
  int32_t progress = 0;       // thousandths
  int64_t bytes = 0;          // received so far
  double bytesPerSecond = 0;  // recent rate
  int32_t filesDone = 0;
  int32_t filesToFetch = -1;  // -1 until the local check has run
};

// "1.5 KiB", "12.3 MiB", "1.02 GiB".
std::string FormatBytes(double bytes);
// "[#####-----]  45.3%  12.3 MiB  40.1 MiB/s  files 3/10", fitted to width
// columns.
std::string FormatProgressLine(const ProgressSnapshot& s, int width);

}  // namespace autoupdate
