/*
 * Converts byte strings to and from text: lower-case hex out, and hex or padded base64 in. Each
 * parse demands the exact text length for n bytes and writes out only as far as its checks pass.
 * TrimSpace strips surrounding whitespace.
 */
#include "update/hex_text.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Maps one base64 character to its 6-bit value, and gives -1 for anything outside the standard
// alphabet, including '=', which the caller handles itself.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string HexText(const uint8_t* data, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s(2 * n, '0');
  for (size_t i = 0; i < n; ++i) {
    // High nibble first, then low: byte 0xA7 gives 'a' then '7'.
    s[2 * i] = kDigits[data[i] >> 4];
    s[2 * i + 1] = kDigits[data[i] & 15];
  }
  return s;
}

bool ParseHexText(std::string_view text, uint8_t* out, size_t n) {
  if (text.size() != 2 * n) return false;
  for (size_t i = 0; i < n; ++i) {
    int hi = HexValue(text[2 * i]);
    int lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = uint8_t(hi << 4 | lo);
  }
  return true;
}

bool ParseBase64Text(std::string_view text, uint8_t* out, size_t n) {
  // Worked case: n = 4 gives 2 groups, a text length of 8 and padding 2, so bytes 01 02 03 04 must
  // read "AQIDBA=="; n = 0 accepts only empty text.
  const size_t groups = (n + 2) / 3;
  if (text.size() != 4 * groups) return false;
  const size_t padding = groups * 3 - n;  // 0, 1 or 2 "=" at the end
  size_t written = 0;
  for (size_t g = 0; g < groups; ++g) {
    uint32_t bits = 0;
    for (size_t k = 0; k < 4; ++k) {
      size_t at = 4 * g + k;
      char c = text[at];
      // Only the last group's final padding positions must hold '='; an '=' anywhere else fails
      // through Base64Value.
      bool padPlace = g + 1 == groups && k >= 4 - padding;
      int v = padPlace ? (c == '=' ? 0 : -1) : Base64Value(c);
      if (v < 0) return false;
      bits = bits << 6 | uint32_t(v);
    }
    uint8_t three[3] = {uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)};
    size_t take = g + 1 == groups ? 3 - padding : 3;
    // The bits under the padding must be zero: one text per byte string.
    for (size_t k = take; k < 3; ++k) {
      if (three[k] != 0) return false;
    }
    for (size_t k = 0; k < take; ++k) out[written++] = three[k];
  }
  return true;
}

std::string_view TrimSpace(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}
