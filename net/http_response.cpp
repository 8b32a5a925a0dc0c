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

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A header as the parser looks for it: "<name>: <value>", `name` in any ASCII
// case (written here in lower case), exactly one space, then `value` exactly
// as given. Field names are case-insensitive on the wire (Apache writes
// "Content-range" in its multipart parts); the values the engine relies on
// are matched as spelled, so "bytes " and "multipart/byteranges" must stand
// so. An empty value takes whatever follows the space.
struct Header {
  const char* name;
  size_t nameLength;
  const char* value;
  size_t valueLength;
};

template <size_t N, size_t M>
constexpr Header MakeHeader(const char (&name)[N], const char (&value)[M]) {
  return Header{name, N - 1, value, M - 1};
}

// True when `header` stands with its colon at `colon` inside `block`.
bool StandsAt(const char* block, const char* colon, const Header& header) {
  if (static_cast<size_t>(colon - block) < header.nameLength) return false;
  // From the colon back: the usual names share their start ("Content-").
  const char* name = colon - header.nameLength;
  for (size_t i = header.nameLength; i > 0; --i) {
    if (AsciiLower(name[i - 1]) != header.name[i - 1]) return false;
  }
  return std::strncmp(colon + 2, header.value, header.valueLength) == 0;
}

// For each of the `count` headers, the position right after its value at its
// first place anywhere in the block, or nullptr. One pass from colon to
// colon for all of them: colons are few in a header block, and strchr passes
// over the rest at memory speed.
void FindHeaders(const char* block, const Header* headers, size_t count, const char** found) {
  for (size_t k = 0; k < count; ++k) found[k] = nullptr;
  for (const char* colon = std::strchr(block, ':'); colon != nullptr; colon = std::strchr(colon + 1, ':')) {
    if (colon[1] != ' ') continue;
    for (size_t k = 0; k < count; ++k) {
      if (found[k] == nullptr && StandsAt(block, colon, headers[k])) {
        found[k] = colon + 2 + headers[k].valueLength;
        break;
      }
    }
  }
}

constexpr Header kConnection = MakeHeader("connection", "");
constexpr Header kContentLength = MakeHeader("content-length", "");
constexpr Header kMultipart = MakeHeader("content-type", "multipart/byteranges");
constexpr Header kContentRange = MakeHeader("content-range", "bytes ");

// Longest Connection value that is looked at for keep-alive.
constexpr size_t kMaxConnectionValue = 23;

}  // namespace

bool ParseResponseHeader(const char* block, int32_t* closeAfter, int32_t* start,
                         int32_t* contentLength, int32_t* multipart) {
  *multipart = 0;
  *closeAfter = 1;

  enum { kConnectionAt, kContentLengthAt, kMultipartAt, kContentRangeAt, kCount };
  static constexpr Header kWanted[kCount] = {kConnection, kContentLength, kMultipart, kContentRange};
  const char* found[kCount];
  FindHeaders(block, kWanted, kCount, found);

  if (const char* value = found[kConnectionAt]) {
    const char* end = std::strstr(value, "\r\n");
    const size_t n = end ? static_cast<size_t>(end - value) : 0;
    if (end && n >= 1 && n <= kMaxConnectionValue) {
      char lowered[kMaxConnectionValue + 1];
      for (size_t i = 0; i < n; ++i) lowered[i] = AsciiLower(value[i]);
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
    if (found[kContentLengthAt] == nullptr) return false;
    *contentLength = ParseDecimal(found[kContentLengthAt]);
    return true;
  }
  if (status == 206) {
    if (found[kMultipartAt] != nullptr) {
      *multipart = 1;
      return true;
    }
    if (found[kContentRangeAt] == nullptr) return false;
    *start = ParseDecimal(found[kContentRangeAt]);
    if (found[kContentLengthAt] == nullptr) return false;
    *contentLength = ParseDecimal(found[kContentLengthAt]);
    return true;
  }
  return false;
}

bool ParsePartHeader(const char* block, int32_t* start, int32_t* length) {
  const char* first;
  FindHeaders(block, &kContentRange, 1, &first);
  if (first == nullptr) return false;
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
