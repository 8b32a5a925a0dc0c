#include "net/url.h"

#include <cstring>

#include "net/http_response.h"

bool ParseUrl(const char* url, char* host, int32_t* port, std::string* path) {
  if (url == nullptr) return false;
  const size_t urlLength = std::strlen(url);
  if (urlLength <= 7) return false;

  const char* rest = url;
  // Only these two spellings count as a scheme; "Http://" is read as a host
  // ending at its ':'.
  if (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "HTTP://", 7) == 0) rest += 7;

  const char* slash = std::strchr(rest, '/');
  // Searched in the whole remainder, so a ':' in the path ends the host too.
  const char* colon = std::strchr(rest, ':');
  const char* hostEnd = colon ? colon : (slash ? slash : rest + std::strlen(rest));
  const size_t hostLength = static_cast<size_t>(hostEnd - rest);
  if (hostLength > static_cast<size_t>(kHostAreaSize - 1)) return false;

  *port = colon ? ParseDecimal(colon + 1) : 80;
  for (size_t i = 0; i < hostLength; ++i) {
    char c = rest[i];
    host[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  host[hostLength] = '\0';
  if (slash) {
    path->assign(slash);
  } else {
    path->assign("/");
  }
  return true;
}
