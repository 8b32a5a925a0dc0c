/*
 * Formats byte counts with binary units and builds the one-line progress display. The line is a
 * bar scaled to the terminal width, followed by the percent done, the bytes so far, the rate and
 * the file counts.
 */
#include "tools/autoupdate/progress_line.h"

#include <algorithm>
#include <cstdio>

namespace autoupdate {

std::string FormatBytes(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  while (bytes >= 1024.0 && unit < 4) {
    bytes /= 1024.0;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  } else {
    // Two decimals below 10, else one: 1536 gives "1.50 KiB" and 12 MiB gives "12.0 MiB".
    std::snprintf(text, sizeof text, bytes < 10 ? "%.2f %s" : "%.1f %s", bytes, kUnits[unit]);
  }
  return text;
}

std::string FormatProgressLine(const ProgressSnapshot& s, int width) {
  int permille = std::clamp(s.progress, 0, 1000);
  char figures[160];
  std::string files = s.filesToFetch < 0 ? std::string("checking files")
                                         : "files " + std::to_string(s.filesDone) + "/" +
                                               std::to_string(s.filesToFetch);
  std::snprintf(figures, sizeof figures, " %5.1f%%  %s  %s/s  %s", permille / 10.0,
                FormatBytes(double(s.bytes)).c_str(), FormatBytes(s.bytesPerSecond).c_str(),
                files.c_str());
  std::string tail = figures;
  // Leaves room for the two brackets plus one column, and keeps the bar between 10 and 40 cells.
  int barWidth = std::clamp(width - int(tail.size()) - 3, 10, 40);
  // Example: 500 permille of a 37-cell bar fills 18 cells.
  int filled = barWidth * permille / 1000;
  std::string line = "[" + std::string(size_t(filled), '#') +
                     std::string(size_t(barWidth - filled), '-') + "]" + tail;
  // Cut to width-1 so the cursor does not wrap; a width of 0 or less means no cut.
  if (width > 0 && int(line.size()) > width - 1) line.resize(size_t(std::max(width - 1, 0)));
  return line;
}

}  // namespace autoupdate
