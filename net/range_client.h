// One TCP connection to an HTTP server together with the byte range (the
// "piece") being fetched over it: the request, the exchange with its
// retries, and the synchronous fetch of a file's first bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "net/url.h"
#include "platform/socket.h"

enum TransferResult : int32_t {
  Ok = 0,            // the answer was read to its end (or to the piece's end)
  BadResponse = 1,   // unusable answer; the connection has been closed
  NetworkError = 2,  // send/receive failed or the server closed; closed too
};

enum PieceState : int32_t {
  Queued = 0,
  InProgress = 1,
  Done = 2,
  Rejected = 3,     // the server gave an unusable answer; not retried
  Unreachable = 4,  // no usable URL, or every attempt failed
};

// The request and header area of one exchange: kHeaderAreaSize bytes of text
// plus one byte that always stays zero.
constexpr int32_t kHeaderAreaSize = 8192;
constexpr int32_t kHeaderAreaBytes = kHeaderAreaSize + 1;
// Bytes of a multipart part that are read only to be thrown away go through
// a scratch area of this size.
constexpr int32_t kDiscardAreaSize = 1024;
// Attempts per piece, connection failures and failed exchanges together.
constexpr int32_t kMaxAttempts = 21;
constexpr uint32_t kDefaultReceiveTimeoutMs = 8000;
constexpr uint32_t kConnectRetryPauseMs = 500;
// Header blocks are read from the connection in receives of up to this many
// bytes; what follows a block waits in the client for the next read.
constexpr size_t kReadAheadSize = 65536;

class RangeClient {
 public:
  explicit RangeClient(uint32_t receiveTimeoutMs = kDefaultReceiveTimeoutMs);
  RangeClient(const RangeClient&) = delete;
  RangeClient& operator=(const RangeClient&) = delete;

  // True when a connection to host:port is open on return. An open
  // connection to exactly that host text and port is reused; one to another
  // target is closed first. Logs "Connect(" on every call.
  bool Connect(const char* host, int32_t port);
  // Closes the connection (harmless when none is open); host empty, port 0.
  void Close();

  // Appends the GET request for `length` bytes at `offset` (open-ended when
  // length <= 0) to the text in `buffer`, which holds kHeaderAreaBytes.
  // Uses the client's host, path and two-range mode. False (buffer left as
  // it was) when the request would not fit in kHeaderAreaSize bytes.
  bool BuildRequest(char* buffer, int32_t offset, int32_t length);
  // Zero-fills `buffer` (kHeaderAreaBytes) and takes bytes one at a time
  // until the 4-byte `terminator` ends the block (after more than 4 bytes)
  // or kHeaderAreaSize bytes are in: true. False when the connection closed
  // or failed first; plat::LastSocketError() tells a time-out. The bytes
  // come from large receives: those after the block stay in the client and
  // are the first ones every later read of this connection takes, so the
  // block and what follows it are exactly what single-byte receives give.
  bool ReadHeaderBlock(char* buffer, const char* terminator);

  // One request and answer for the missing bytes of the current piece
  // (see SetPiece). Requires an open connection.
  TransferResult Transfer();
  // Fetches `length` bytes at `offset` of `url` into `dest` with up to
  // kMaxAttempts attempts. Done only when every byte of the piece is in.
  PieceState Fetch(const char* url, int32_t offset, int32_t length, uint8_t* dest);
  // Fetches the first *length bytes of `url` into `dest` (capacity bytes).
  // 0: done, *length holds the answer's Content-Length and that many bytes
  // are in dest; 1: URL missing or unusable; 2: server unreachable or the
  // connection failed; 3: unusable answer header, or a body longer than the
  // capacity (then nothing is received and the connection is closed).
  int DownloadHeader(const char* url, uint8_t* dest, int32_t capacity, int32_t* length);

  // Sets the piece fields directly (received and attempt become 0); Fetch
  // does this itself. For driving Transfer on its own.
  void SetPiece(int32_t offset, int32_t length, uint8_t* dest);
  // Sets the request path directly (Fetch and DownloadHeader take it from
  // the URL).
  void SetPath(const char* path);

  bool IsConnected() const { return socket_.IsValid(); }
  const char* host() const { return host_; }
  int32_t port() const { return port_; }
  const std::string& path() const { return path_; }
  int32_t attempt() const { return attempt_; }
  bool twoRangeMode() const { return twoRangeMode_ != 0; }
  // Tests set the one-way switch without waiting for a time-out.
  void SetTwoRangeModeForTest() { twoRangeMode_ = 1; }
  int32_t baseOffset() const { return baseOffset_; }
  int32_t received() const { return received_; }
  int32_t length() const { return length_; }
  uint32_t receiveTimeoutMs() const { return receiveTimeoutMs_; }

 private:
  // One read of at most n bytes from the connection: bytes already read
  // ahead first, else one receive call. As plat::Socket::Receive.
  int64_t Receive(void* buffer, size_t n);
  // Receives the body bytes of one answer (or part) of `bodyLength` bytes
  // into the piece; sets *pieceFull when the piece filled up first.
  TransferResult ReceiveBody(int32_t bodyLength, bool* pieceFull);
  // Takes host, port and path from `url`; false when it is missing or
  // unusable.
  bool TargetFromUrl(const char* url, char* host, int32_t* port);

  plat::Socket socket_;
  // Bytes received from socket_ and not yet taken: readAhead_[readStart_,
  // readEnd_). Dropped with the connection.
  std::unique_ptr<uint8_t[]> readAhead_;
  size_t readStart_ = 0;
  size_t readEnd_ = 0;
  char host_[kHostAreaSize] = {};
  int32_t port_ = 0;
  std::string path_;
  int32_t attempt_ = 0;
  uint32_t twoRangeMode_ = 0;  // never cleared once set
  int32_t baseOffset_ = 0;
  int32_t received_ = 0;
  int32_t length_ = 0;
  uint8_t* dest_ = nullptr;  // owned by the caller
  uint32_t receiveTimeoutMs_;
};
