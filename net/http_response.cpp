#include "net/http_response.h"

#include <cstring>

int32_t ParseDecimal(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = (*p == '-');
    ++p;
  }
  int64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    if (value <= 2147483648LL) value = value * 10 + (*p - '0');
    ++p;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return 2147483647;
  if (value < -2147483647LL - 1) return -2147483647 - 1;
  return static_cast<int32_t>(value);
}

namespace {

// The number right after `name` in `block`; false when `name` is absent.
bool NumberAfter(const char* block, const char* name, int32_t* value) {
  const char* at = std::strstr(block, name);
  if (at == nullptr) return false;
  *value = ParseDecimal(at + std::strlen(name));
  return true;
}

// Longest Connection value that is looked at for keep-alive.
constexpr size_t kMaxConnectionValue = 23;

}  // namespace

bool ParseResponseHeader(const char* block, int32_t* closeAfter, int32_t* start,
                         int32_t* contentLength, int32_t* multipart) {
  *multipart = 0;
  *closeAfter = 1;

  static const char kConnection[] = "Connection: ";
  if (const char* at = std::strstr(block, kConnection)) {
    const char* value = at + sizeof kConnection - 1;
    const char* end = std::strstr(value, "\r\n");
    const size_t n = end ? static_cast<size_t>(end - value) : 0;
    if (end && n >= 1 && n <= kMaxConnectionValue) {
      char lowered[kMaxConnectionValue + 1];
      for (size_t i = 0; i < n; ++i) {
        char c = value[i];
        lowered[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      }
      lowered[n] = '\0';
      if (std::strstr(lowered, "keep-alive")) *closeAfter = 0;
    }
  }

  // The status code stands at positions 9 to 11, right after "HTTP/1.x ".
  size_t blockLength = 0;
  while (blockLength < 12 && block[blockLength] != '\0') ++blockLength;
  char code[4] = {};
  for (size_t i = 0; i < 3 && 9 + i < blockLength; ++i) code[i] = block[9 + i];
  const int32_t status = ParseDecimal(code);

  if (status == 200) {
    *start = 0;
    return NumberAfter(block, "Content-Length: ", contentLength);
  }
  if (status == 206) {
    if (std::strstr(block, "Content-Type: multipart/byteranges")) {
      *multipart = 1;
      return true;
    }
    if (!NumberAfter(block, "Content-Range: bytes ", start)) return false;
    return NumberAfter(block, "Content-Length: ", contentLength);
  }
  return false;
}

bool ParsePartHeader(const char* block, int32_t* start, int32_t* length) {
  static const char kRange[] = "Content-Range: bytes ";
  const char* at = std::strstr(block, kRange);
  if (at == nullptr) return false;
  const char* first = at + sizeof kRange - 1;
  const int32_t s = ParseDecimal(first);
  const char* dash = std::strchr(first, '-');
  if (dash == nullptr) return false;
  const int32_t end = ParseDecimal(dash + 1);
  if (end < s) return false;
  // Computed wide: a hostile range such as 0-2147483647 must not wrap.
  const int64_t n = static_cast<int64_t>(end) - s + 1;
  if (n > 2147483647LL) return false;
  *start = s;
  *length = static_cast<int32_t>(n);
  return true;
}
