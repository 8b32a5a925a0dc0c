#include "net/range_client.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "net/http_response.h"
#include "net/net_log.h"
#include "platform/clock.h"

namespace {

// A longer path makes the URL unusable: with it, host and the longest Range
// line the request always fits its area.
constexpr size_t kMaxPathLength = 4096;

const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

RangeClient::RangeClient(uint32_t receiveTimeoutMs)
    : readAhead_(new uint8_t[kReadAheadSize]), receiveTimeoutMs_(receiveTimeoutMs) {}

bool RangeClient::Connect(const char* host, int32_t port) {
  AU_NET_LOG("%02d:%02d:%02d:Connect(:%s %d\n", OrEmpty(host), port);
  if (socket_.IsValid()) {
    if (host != nullptr && std::strcmp(host_, host) == 0 && port_ == port) return true;
    Close();
  }

  plat::Socket s = plat::Socket::CreateTcp();
  if (!s.IsValid()) {
    AU_NET_LOG("%02d:%02d:%02d:hSocket == INVALID_SOCKET:%s %d\n", OrEmpty(host), port);
    return false;
  }
  uint32_t address = 0;
  // A host that does not fit the host area cannot be a real name either.
  if (host == nullptr || std::strlen(host) >= static_cast<size_t>(kHostAreaSize) ||
      !plat::ResolveIPv4(host, &address)) {
    AU_NET_LOG("%02d:%02d:%02d:if(!pkHostent):%s %d\n", OrEmpty(host), port);
    return false;
  }
  // Only the low 16 bits of the port reach the address.
  if (!s.Connect(address, static_cast<uint16_t>(port))) {
    AU_NET_LOG("%02d:%02d:%02d:iRet == SOCKET_ERROR:%s %d\n", host, port);
    return false;
  }
  s.SetReceiveTimeout(receiveTimeoutMs_);

  std::strcpy(host_, host);
  port_ = port;
  socket_ = std::move(s);
  return true;
}

void RangeClient::Close() {
  socket_.Close();
  readStart_ = readEnd_ = 0;
  host_[0] = '\0';
  port_ = 0;
}

bool RangeClient::BuildRequest(char* buffer, int32_t offset, int32_t length) {
  // Wide arithmetic: the last byte position of a range near the 32-bit limit
  // must not wrap.
  const int64_t last = static_cast<int64_t>(offset) + length - 1;
  char range[96];
  // A request at offset 0 always asks for a single range.
  if (twoRangeMode_ && offset != 0) {
    if (length > 0) {
      std::snprintf(range, sizeof range, "Range: bytes=0-1,%d-%" PRId64 "\r\n", offset, last);
    } else {
      std::snprintf(range, sizeof range, "Range: bytes=0-1,%d-\r\n", offset);
    }
  } else {
    if (length > 0) {
      std::snprintf(range, sizeof range, "Range: bytes=%d-%" PRId64 "\r\n", offset, last);
    } else {
      std::snprintf(range, sizeof range, "Range: bytes=%d-\r\n", offset);
    }
  }

  const size_t used = strnlen(buffer, kHeaderAreaSize);
  const size_t room = static_cast<size_t>(kHeaderAreaSize) - used + 1;
  const int n = std::snprintf(buffer + used, room,
                              "GET %s HTTP/1.1\r\n"
                              "Host:%s\r\n"
                              "Accept:*/*\r\n"
                              "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
                              "Connection:Keep-Alive\r\n"
                              "%s"
                              "\r\n",
                              path_.c_str(), host_, range);
  if (n < 0 || static_cast<size_t>(n) >= room) {
    buffer[used] = '\0';
    return false;
  }
  return true;
}

int64_t RangeClient::Receive(void* buffer, size_t n) {
  if (readStart_ < readEnd_) {
    const size_t take = n < readEnd_ - readStart_ ? n : readEnd_ - readStart_;
    std::memcpy(buffer, readAhead_.get() + readStart_, take);
    readStart_ += take;
    return static_cast<int64_t>(take);
  }
  return socket_.Receive(buffer, n);
}

bool RangeClient::ReadHeaderBlock(char* buffer, const char* terminator) {
  std::memset(buffer, 0, kHeaderAreaBytes);
  int32_t count = 0;
  // The block ends at the same byte as with one receive per byte: bytes are
  // taken one at a time from what the last receive brought, and those after
  // the block stay for the body or the next block.
  while (count < kHeaderAreaSize) {
    if (readStart_ == readEnd_) {
      const int64_t n = socket_.Receive(readAhead_.get(), kReadAheadSize);
      if (n <= 0) return false;
      readStart_ = 0;
      readEnd_ = static_cast<size_t>(n);
    }
    while (readStart_ < readEnd_ && count < kHeaderAreaSize) {
      buffer[count++] = static_cast<char>(readAhead_[readStart_++]);
      if (count > 4 && std::memcmp(buffer + count - 4, terminator, 4) == 0) return true;
    }
  }
  // Cut at the area's size; the rest stays unread for the next read.
  return true;
}

TransferResult RangeClient::ReceiveBody(int32_t bodyLength, bool* pieceFull) {
  *pieceFull = false;
  int32_t got = 0;
  while (got < bodyLength) {
    const int32_t remaining = length_ - received_;
    if (remaining <= 0) {
      *pieceFull = true;
      return Ok;
    }
    // Never more than the body still holds: bytes after it belong to the
    // connection, not to this piece.
    const int32_t want = remaining < bodyLength - got ? remaining : bodyLength - got;
    const int64_t n = Receive(dest_ + received_, static_cast<size_t>(want));
    if (n <= 0) {
      Close();
      return NetworkError;
    }
    received_ += static_cast<int32_t>(n);
    got += static_cast<int32_t>(n);
  }
  return Ok;
}

TransferResult RangeClient::Transfer() {
  char area[kHeaderAreaBytes];
  std::memset(area, 0, sizeof area);
  const int32_t wantedOffset = baseOffset_ + received_;
  if (!BuildRequest(area, wantedOffset, length_ - received_)) {
    Close();
    return BadResponse;
  }
  if (socket_.Send(area, std::strlen(area)) < 0) {
    Close();
    return NetworkError;
  }
  // Without it, every answer from nginx waited for the delayed-ACK timer:
  // 5,000 small ranges over four connections took 0.98 s instead of 0.18 s.
  socket_.AcknowledgePromptly();

  if (!ReadHeaderBlock(area, "\r\n\r\n")) {
    // A server that stalls on a single range at a later offset is asked for
    // two ranges from now on (its multipart path may answer).
    if (baseOffset_ != 0 && !twoRangeMode_ && plat::LastSocketErrorIsTimeout()) twoRangeMode_ = 1;
    Close();
    return NetworkError;
  }

  int32_t closeAfter = 1, start = 0, contentLength = 0, multipart = 0;
  if (!ParseResponseHeader(area, &closeAfter, &start, &contentLength, &multipart)) {
    Close();
    return BadResponse;
  }

  bool pieceFull = false;
  if (multipart == 0) {
    // A 200 answer has start 0, so it serves only a request from offset 0.
    if (start != wantedOffset) {
      Close();
      return BadResponse;
    }
    const TransferResult r = ReceiveBody(contentLength, &pieceFull);
    if (r != Ok) return r;
    // The rest of a longer body is left unread; the connection cannot be
    // reused.
    if (pieceFull) Close();
  } else {
    // First part: bytes 0-1, read only to be thrown away.
    if (!ReadHeaderBlock(area, "\r\n\r\n")) {
      Close();
      return NetworkError;
    }
    int32_t partStart = 0, partLength = 0;
    if (!ParsePartHeader(area, &partStart, &partLength)) {
      Close();
      return BadResponse;
    }
    uint8_t scratch[kDiscardAreaSize];
    for (int32_t left = partLength; left > 0;) {
      const int32_t chunk = left < kDiscardAreaSize ? left : kDiscardAreaSize;
      const int64_t n = Receive(scratch, static_cast<size_t>(chunk));
      if (n <= 0) {
        Close();
        return NetworkError;
      }
      left -= static_cast<int32_t>(n);
    }

    // Second part: the wanted bytes. It must start at the first missing byte
    // and fit what is still missing, or its bytes would land in the wrong
    // place or beyond the piece.
    if (!ReadHeaderBlock(area, "\r\n\r\n")) {
      Close();
      return NetworkError;
    }
    if (!ParsePartHeader(area, &partStart, &partLength) || partStart != wantedOffset ||
        partLength > length_ - received_) {
      Close();
      return BadResponse;
    }
    const TransferResult r = ReceiveBody(partLength, &pieceFull);
    if (r != Ok) return r;
    if (pieceFull) {
      Close();
      return NetworkError;
    }
    if (!ReadHeaderBlock(area, "--\r\n")) {
      Close();
      return NetworkError;
    }
  }

  if (closeAfter == 1) Close();
  return Ok;
}

bool RangeClient::TargetFromUrl(const char* url, char* host, int32_t* port) {
  if (url == nullptr) return false;
  std::string path;
  if (!ParseUrl(url, host, port, &path)) return false;
  if (path.size() > kMaxPathLength) return false;
  path_ = std::move(path);
  return true;
}

void RangeClient::SetPiece(int32_t offset, int32_t length, uint8_t* dest) {
  baseOffset_ = offset;
  length_ = length;
  dest_ = dest;
  attempt_ = 0;
  received_ = 0;
}

void RangeClient::SetPath(const char* path) { path_ = OrEmpty(path); }

PieceState RangeClient::Fetch(const char* url, int32_t offset, int32_t length, uint8_t* dest) {
  char host[kHostAreaSize];
  int32_t port = 0;
  if (!TargetFromUrl(url, host, &port)) return Unreachable;
  SetPiece(offset, length, dest);

  for (;;) {
    ++attempt_;
    if (!Connect(host, port)) {
      if (attempt_ >= kMaxAttempts) return Unreachable;
      plat::SleepMs(kConnectRetryPauseMs);
      continue;
    }
    const TransferResult r = Transfer();
    if (r == BadResponse) return Rejected;
    // Done only with every byte in: a short answer leaves the rest for the
    // next attempt, and a failure after the last byte loses nothing.
    if (received_ >= length_ && (r == Ok || length_ > 0)) return Done;
    if (attempt_ >= kMaxAttempts) return Unreachable;
  }
}

int RangeClient::DownloadHeader(const char* url, uint8_t* dest, int32_t capacity, int32_t* length) {
  const char* u = OrEmpty(url);
  AU_NET_LOG("%02d:%02d:%02d:DownloadHeader start11:%s\n", u);
  char host[kHostAreaSize];
  int32_t port = 0;
  if (length == nullptr || !TargetFromUrl(url, host, &port)) return 1;
  AU_NET_LOG("%02d:%02d:%02d:DownloadHeader start22211:%s\n", u);

  if (!Connect(host, port)) {
    AU_NET_LOG("%02d:%02d:%02d:连接服务器失败:%s\n", host);
    if (!Connect(host, port) && !Connect(host, port)) return 2;
  }

  AU_NET_LOG("%02d:%02d:%02d:DownloadHeader start333333:%s\n", u);
  char area[kHeaderAreaBytes];
  std::memset(area, 0, sizeof area);
  if (!BuildRequest(area, 0, *length)) {
    Close();
    return 1;
  }

  AU_NET_LOG("%02d:%02d:%02d:DownloadHeader start44444:%s\n", u);
  if (socket_.Send(area, std::strlen(area)) < 0) {
    Close();
    return 2;
  }

  AU_NET_LOG("%02d:%02d:%02d:DownloadHeader start5555555:%s\n", u);
  if (!ReadHeaderBlock(area, "\r\n\r\n")) {
    Close();
    return 2;
  }

  AU_NET_LOG("%02d:%02d:%02d:DownloadHeader start66666:%s\n", u);
  int32_t closeAfter = 1, start = 0, contentLength = 0, multipart = 0;
  if (!ParseResponseHeader(area, &closeAfter, &start, &contentLength, &multipart)) return 3;
  // A body that does not fit the destination is refused before any of it is
  // read; its bytes would follow on this connection, so it is closed.
  if (contentLength < 0 || contentLength > capacity || (contentLength > 0 && dest == nullptr)) {
    Close();
    return 3;
  }

  AU_NET_LOG("%02d:%02d:%02d:DownloadHeader start777777:%s\n", u);
  for (int32_t got = 0; got < contentLength;) {
    const int64_t n = Receive(dest + got, static_cast<size_t>(contentLength - got));
    if (n <= 0) {
      Close();
      return 2;
    }
    got += static_cast<int32_t>(n);
  }
  *length = contentLength;
  if (closeAfter == 1) Close();

  AU_NET_LOG("%02d:%02d:%02d:DownloadHeader start888888:%s\n", u);
  return 0;
}
