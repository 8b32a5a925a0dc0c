// Feeds arbitrary header blocks, as ReadHeaderBlock leaves them (at most
// 8,192 bytes and a closing NUL), to ParseResponseHeader.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "net/http_response.h"
#include "net/range_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t n = size < static_cast<size_t>(kHeaderAreaSize) ? size : static_cast<size_t>(kHeaderAreaSize);
  // Exactly as long as the text and its NUL: a read past the text is caught.
  const size_t textLength = strnlen(reinterpret_cast<const char*>(data), n);
  std::unique_ptr<char[]> block(new char[textLength + 1]);
  std::memcpy(block.get(), data, textLength);
  block[textLength] = '\0';

  int32_t closeAfter = 1, start = 0, contentLength = 0, multipart = 0;
  const bool ok = ParseResponseHeader(block.get(), &closeAfter, &start, &contentLength, &multipart);
  if (closeAfter != 0 && closeAfter != 1) abort();
  if (multipart != 0 && multipart != 1) abort();
  if (multipart == 1 && !ok) abort();
  if (ok && multipart == 0 && std::strstr(block.get(), "Content-Length: ") == nullptr) abort();
  ParseDecimal(block.get());
  return 0;
}
