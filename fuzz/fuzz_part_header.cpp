// Feeds arbitrary part header blocks to ParsePartHeader.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "net/http_response.h"
#include "net/range_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t n = size < static_cast<size_t>(kHeaderAreaSize) ? size : static_cast<size_t>(kHeaderAreaSize);
  const size_t textLength = strnlen(reinterpret_cast<const char*>(data), n);
  std::unique_ptr<char[]> block(new char[textLength + 1]);
  std::memcpy(block.get(), data, textLength);
  block[textLength] = '\0';

  int32_t start = 0, length = 0;
  if (ParsePartHeader(block.get(), &start, &length)) {
    // A part always names at least one byte, and its last byte is a 32-bit
    // position.
    if (length < 1) abort();
    if (static_cast<int64_t>(start) + length - 1 > INT32_MAX) abort();
  }
  return 0;
}
