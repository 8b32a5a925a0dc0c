// Taking an update URL apart into host, port and request path.
#pragma once
#include <cstdint>
#include <string>

// Size of a host text area: at most 255 characters plus the terminating NUL.
constexpr int32_t kHostAreaSize = 256;

// Splits `url` into `host` (lower case, kHostAreaSize bytes), `port` (80 when
// none is named) and `path` ("/" when none is named; a query string stays in
// it). "http://" or "HTTP://" is skipped; any other beginning is read as the
// host. The first ':' anywhere after the scheme ends the host, even one
// inside the path. False, with the outputs untouched, for a URL of 7
// characters or fewer and for a host longer than 255 characters.
bool ParseUrl(const char* url, char* host, int32_t* port, std::string* path);
