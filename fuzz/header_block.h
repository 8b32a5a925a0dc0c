// The fuzz input as ReadHeaderBlock leaves a header block: at most
// kHeaderAreaSize bytes up to the first NUL, then a closing NUL. The copy is
// exactly as long as the text and its NUL, so a read past the text is caught.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "net/range_client.h"

inline std::unique_ptr<char[]> HeaderBlockFrom(const uint8_t* data, size_t size) {
  const size_t n = size < static_cast<size_t>(kHeaderAreaSize) ? size : static_cast<size_t>(kHeaderAreaSize);
  const size_t textLength = strnlen(reinterpret_cast<const char*>(data), n);
  std::unique_ptr<char[]> block(new char[textLength + 1]);
  std::memcpy(block.get(), data, textLength);
  block[textLength] = '\0';
  return block;
}

// The text with ASCII letters in lower case, for checks on header names.
inline std::string LowerCased(const char* text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}
