// The update and HTTP engines' diagnostic log.
#include "update/download_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/file.h"
#include "update/status_board.h"

void DownloadLog(const char* format, ...) {
  char line[1024] = {};
  va_list args;
  va_start(args, format);
  // vsnprintf cuts a longer line to its first 1,023 characters.
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);

  // The date is taken at every call so lines after midnight start a new file.
  plat::LocalTime now = plat::Now();
  char path[256] = {};
  int n = std::snprintf(path, sizeof(path), "%s\\Log\\%04d-%02d-%02d DownloadHeader.txt",
                        g_status.baseFolder, now.year, now.month, now.day);
  // A path that does not fit would name some other file: drop the line.
  if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) return;

  plat::AppendText(path, line, std::strlen(line));
}
