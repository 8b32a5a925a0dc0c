// The update and HTTP engines' diagnostic log:
// "<baseFolder>\Log\YYYY-MM-DD DownloadHeader.txt", one open-append-close per
// line, no lock, silently dropped when the file cannot be opened.
#pragma once

#if defined(__GNUC__)
#define AU_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define AU_PRINTF(f, a)
#endif

void DownloadLog(const char* format, ...) AU_PRINTF(1, 2);
