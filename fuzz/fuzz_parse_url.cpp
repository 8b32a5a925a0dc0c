// Feeds arbitrary text to ParseUrl. The host area is a heap block of exactly
// its size so that any write past it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string url(reinterpret_cast<const char*>(data), size);
  url = url.c_str();  // a URL ends at its first NUL
  std::unique_ptr<char[]> host(new char[kHostAreaSize]);
  std::memcpy(host.get(), "untouched", 10);
  int32_t port = 12345;
  std::string path = "untouched";
  if (ParseUrl(url.c_str(), host.get(), &port, &path)) {
    const size_t n = strnlen(host.get(), kHostAreaSize);
    if (n >= static_cast<size_t>(kHostAreaSize)) abort();
    for (size_t i = 0; i < n; ++i) {
      if (host[i] >= 'A' && host[i] <= 'Z') abort();
    }
    if (path.empty() || path[0] != '/') abort();
    if (url.size() <= 7) abort();
  } else if (std::strcmp(host.get(), "untouched") != 0 || port != 12345 || path != "untouched") {
    abort();
  }
  return 0;
}
