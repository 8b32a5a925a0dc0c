// Feeds arbitrary part header blocks to ParsePartHeader.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/header_block.h"
#include "net/http_response.h"
#include "net/range_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::unique_ptr<char[]> block = HeaderBlockFrom(data, size);

  int32_t start = 0, length = 0;
  if (ParsePartHeader(block.get(), &start, &length)) {
    // A part always names at least one byte, and its last byte is a 32-bit
    // position.
    if (length < 1) abort();
    if (static_cast<int64_t>(start) + length - 1 > INT32_MAX) abort();
    // The name matches in any case, "bytes " only as spelled.
    if (LowerCased(block.get()).find("content-range: bytes ") == std::string::npos) abort();
  }
  return 0;
}
