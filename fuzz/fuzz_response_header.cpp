// Feeds arbitrary header blocks, as ReadHeaderBlock leaves them (at most
// 8,192 bytes and a closing NUL), to ParseResponseHeader.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/header_block.h"
#include "net/http_response.h"
#include "net/range_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::unique_ptr<char[]> block = HeaderBlockFrom(data, size);

  int32_t closeAfter = 1, start = 0, contentLength = 0, multipart = 0;
  const bool ok = ParseResponseHeader(block.get(), &closeAfter, &start, &contentLength, &multipart);
  if (closeAfter != 0 && closeAfter != 1) abort();
  if (multipart != 0 && multipart != 1) abort();
  if (multipart == 1 && !ok) abort();
  // Header names match in any case: what was used must stand in the block
  // once it is lower-cased.
  const std::string lowered = LowerCased(block.get());
  if (ok && multipart == 0 && lowered.find("content-length: ") == std::string::npos) abort();
  if (multipart == 1 && lowered.find("content-type: multipart/byteranges") == std::string::npos) abort();
  if (closeAfter == 0 && lowered.find("connection: ") == std::string::npos) abort();
  ParseDecimal(block.get());
  return 0;
}
