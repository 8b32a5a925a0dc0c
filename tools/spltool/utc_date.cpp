#include <string>

#include "tools/spltool/spltool.h"
#include "tools/spltool/text_format.h"

namespace spltool {

namespace {

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `width` digits at text[at]; false if any is not a digit.
bool Digits(const std::string& text, size_t at, size_t width, int64_t* value) {
  *value = 0;
  for (size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

bool ParseUtcDate(const std::string& text, uint64_t* unixSeconds) {
  // YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ
  if (text.size() != 10 && text.size() != 20) return false;
  int64_t y, mo, d, h = 0, mi = 0, s = 0;
  if (!Digits(text, 0, 4, &y) || text[4] != '-' || !Digits(text, 5, 2, &mo) || text[7] != '-' ||
      !Digits(text, 8, 2, &d)) {
    return false;
  }
  if (text.size() == 20 && (text[10] != 'T' || !Digits(text, 11, 2, &h) || text[13] != ':' ||
                            !Digits(text, 14, 2, &mi) || text[16] != ':' || !Digits(text, 17, 2, &s) ||
                            text[19] != 'Z')) {
    return false;
  }
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1970 || mo < 1 || mo > 12 || d < 1) return false;
  if (d > kDays[mo - 1] + (mo == 2 && IsLeap(y) ? 1 : 0)) return false;
  if (h > 23 || mi > 59 || s > 59) return false;
  *unixSeconds = uint64_t(DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s);
  return true;
}

std::string FormatUtc(uint64_t unixSeconds) {
  // FILETIME counts 100 ns steps from 1601; beyond the year 30000 or so it
  // would overflow, and no real date lies there.
  constexpr uint64_t kFrom1601 = 11644473600ULL;
  if (unixSeconds > 900000000000ULL) return std::to_string(unixSeconds) + " (Unix seconds)";
  return FormatFileTime((unixSeconds + kFrom1601) * 10000000ULL) + " UTC";
}

}  // namespace spltool
