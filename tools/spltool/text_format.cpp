/*
 * Formats bytes and times for spltool's text and JSON output. JsonString walks its input one UTF-8
 * sequence at a time using Utf8SequenceLength, copying valid multi-byte sequences and escaping
 * single bytes that need it. HexBytes, FormatFileTime and PrintableName are independent helpers
 * that share no state.
 */
#include "tools/spltool/text_format.h"

#include <cstdio>

namespace spltool {

namespace {

// Length of the well-formed UTF-8 sequence at s[i] (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0.
size_t Utf8SequenceLength(const std::string& s, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = at(i);
  size_t n;
  // lo and hi narrow the second byte's range for the lead bytes where the plain 0x80..0xBF range
  // would admit overlong forms, surrogates or code points past U+10FFFF; E0 80 80, for example,
  // fails because E0 raises lo to 0xA0.
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 fall to the final else: they could only begin overlong two-byte forms.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // The remaining length is checked before any continuation byte is read, so a lead byte E2 in the
  // string's last position returns 0 here.
  if (s.size() - i < n) return 0;
  if (at(i + 1) < lo || at(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  }
  return n;
}

}  // namespace

std::string JsonString(const std::string& bytes) {
  std::string out = "\"";
  char esc[8];
  for (size_t i = 0; i < bytes.size();) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    size_t n = Utf8SequenceLength(bytes, i);
    if (n == 0) {
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
      ++i;
      continue;
    }
    // Only single bytes can need escaping, so a whole multi-byte sequence is copied as it stands.
    if (n > 1) {
      out.append(bytes, i, n);
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += char(c);
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string HexBytes(const uint8_t* data, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[data[i] >> 4];
    s += kDigits[data[i] & 15];
  }
  return s;
}

std::string FormatFileTime(uint64_t fileTime) {
  // One second is 10,000,000 steps of 100 ns; rest is the time of day in seconds, and fileTime 0
  // prints as 1601-01-01 00:00:00.
  uint64_t seconds = fileTime / 10000000;  // since 1601-01-01
  int64_t days = int64_t(seconds / 86400);
  uint64_t rest = seconds % 86400;
  // Civil date from a day count (proleptic Gregorian); 1601-01-01 is day
  // -134774 from 1970-01-01.
  int64_t z = days - 134774 + 719468;
  // z counts days in a calendar whose years start on 1 March, so the leap day falls last; this
  // floors z into 400-year eras of 146097 days, negative z included.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March (0 is March, 11 is February); m maps it back to 1..12, and January
  // and February belong to the following civil year, hence the ++y.
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02d:%02d:%02d", (long long)y, (long long)m,
                (long long)d, int(rest / 3600), int(rest / 60 % 60), int(rest % 60));
  return buf;
}

std::string PrintableName(const std::string& name) {
  std::string s = name;
  for (char& c : s) {
    // Only bytes below 0x20 and 0x7F are replaced; bytes from 0x80 up pass unchanged.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return s;
}

}  // namespace spltool
