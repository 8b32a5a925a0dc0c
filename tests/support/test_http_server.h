// An in-process HTTP/1.1 server for tests. It listens on 127.0.0.1 on an
// ephemeral port, serves one in-memory file, runs one thread per connection
// (bounded) and lets each test decide, request by request, how to answer:
// honest byte ranges by default, or one of the odd answers and faults that
// real servers and networks produce. Every request is recorded byte for byte.
//
//   TestHttpServer server(bytes, "/pkg.zod");
//   server.SetRule([](const RecordedRequest& r) {
//     Reply reply;
//     if (r.index == 0) reply.cutAfterBodyBytes = 100;   // first answer breaks
//     return reply;
//   });
//   ASSERT_TRUE(server.Start());
//   ... fetch server.Url() ...
//   EXPECT_EQ(server.Requests()[1].rangeLine, "Range: bytes=100-999");
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"

namespace testsrv {

// One range of a Range header as sent: "first-last", "first-" (last = -1) or
// the suffix form "-n" (first = -1, last = n).
struct ByteRange {
  int64_t first = -1;
  int64_t last = -1;
  bool operator==(const ByteRange& o) const { return first == o.first && last == o.last; }
};

// Parses the value of a Range header ("bytes=0-1,100-109"); false when it is
// not a byte-ranges specifier.
bool ParseRangeValue(const std::string& value, std::vector<ByteRange>* ranges);

struct RecordedRequest {
  int index = 0;        // 0-based over the server's life, in arrival order
  int connection = 0;   // 0-based number of the connection it came on
  int onConnection = 0; // 0 for the first request of its connection
  std::string raw;      // the exact bytes of the request head, "\r\n\r\n" included
  std::string method;
  std::string path;
  std::string rangeLine;        // the whole Range line without CR LF; empty if none
  std::vector<ByteRange> ranges;  // parsed from it
  bool clientClose = false;       // the request said "Connection: close"
  // The file offset of the last range (the wanted one in a "0-1,O-E" request);
  // -1 without a Range header.
  int64_t WantedOffset() const;
};

enum class Answer {
  Ranges,         // 206 honouring the Range line: one range single-part, several multipart
  LastRangeOnly,  // 206 single-part with only the last range, whatever was asked
  WholeFile,      // 200 with the whole file, Range ignored
  WrongStart,     // 206 whose Content-Range starts one byte after the asked start
  Status,         // Reply::status with a short HTML body
};

enum class ConnectionHeader {
  KeepAlive,  // "Connection: Keep-Alive"; the connection stays open
  Close,      // "Connection: close"; the server closes after the answer
  None,       // no header at all (like lighttpd); the connection stays open
};

enum class MultipartLayout {
  LeadingCrlf,  // body starts "\r\n--boundary" (nginx, Apache)
  NoLeadingCrlf,  // body starts "--boundary" (lighttpd)
};

enum class Spelling {
  Standard,     // "Content-Range", "Content-Length", "Connection"
  ApacheParts,  // part headers spelled "Content-type" / "Content-range"
  LowerCase,    // every header name in lower case
};

// How to answer one request. The default is a well-behaved range server.
struct Reply {
  Answer answer = Answer::Ranges;
  int status = 0;  // with Answer::Status: 301, 404, 416, 500, ...
  ConnectionHeader connection = ConnectionHeader::KeepAlive;
  MultipartLayout layout = MultipartLayout::LeadingCrlf;
  Spelling spelling = Spelling::Standard;
  bool omitContentRange = false;
  bool omitContentLength = false;  // the server then closes after the body
  // Filler header lines of about this many bytes in total, placed right after
  // the status line or (paddingLast) just before the empty line.
  int paddingBytes = 0;
  bool paddingLast = false;
  std::string extraHeaders;  // raw lines, each ending in "\r\n"

  // Faults.
  bool stall = false;                // read the request, never answer
  int64_t cutAfterBodyBytes = -1;    // send the head and this many body bytes, then...
  bool stallAtCut = false;           // ...go silent instead of closing
  bool hangUpAfter = false;          // close after a complete answer despite Keep-Alive
  int64_t chunkBytes = 65536;        // body is sent in chunks of this size...
  int chunkDelayMs = 0;              // ...with this pause before each one
  int headDelayMs = 0;               // pause before the header block
};

using Rule = std::function<Reply(const RecordedRequest&)>;

// The first `count` requests get `fault`, every later one `normal`.
Rule FirstRequests(int count, Reply fault, Reply normal = Reply());

class TestHttpServer {
 public:
  // Serves `file` at `path`; other paths get 404. An empty path serves the
  // file at every path.
  explicit TestHttpServer(std::string file, std::string path = "/file.bin",
                          int maxConnections = 16);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  bool Start();
  // Closes the listener and every connection and joins every thread. A
  // server is started and stopped once.
  void Stop();

  int Port() const { return port_; }
  // "http://127.0.0.1:<port><path>"
  std::string Url() const;
  const std::string& File() const { return file_; }

  // The answer for every request (unless a rule is set) / per request. The
  // rule runs on connection threads, one call at a time.
  void SetReply(const Reply& reply);
  void SetRule(Rule rule);

  // Closes the listening socket: connects to the port are then refused.
  // Open connections carry on. AcceptConnections listens on the same port again.
  void RefuseConnections();
  bool AcceptConnections();

  std::vector<RecordedRequest> Requests() const;
  int RequestCount() const;
  int ConnectionsAccepted() const;
  // Waits until at least n requests have arrived; false after timeoutMs.
  bool WaitForRequests(int n, int timeoutMs) const;

 private:
  struct Connection {
    plat::Socket socket;  // closed by its thread under mutex_
    int number = 0;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void AcceptLoop();
  void Serve(Connection* c);
  Reply ReplyFor(const RecordedRequest& request);
  bool SendAnswer(Connection* c, const RecordedRequest& request, const Reply& reply,
                  bool* keepOpen);
  // Waits until the peer closes or the server stops.
  void HoldSilently(Connection* c);
  // Sends all n bytes; false when the peer fails or the server stops.
  bool SendStoppable(Connection* c, const char* data, int64_t n);
  bool Stopping() const { return stopping_.load(); }
  void ReapFinished();

  const std::string file_;
  const std::string path_;
  const int maxConnections_;
  int port_ = 0;

  std::atomic<bool> stopping_{false};
  std::atomic<bool> started_{false};
  std::mutex listenMutex_;  // held while the listener is polled or replaced
  plat::Socket listener_;
  std::thread acceptThread_;

  std::mutex ruleMutex_;
  Reply reply_;
  Rule rule_;

  mutable std::mutex mutex_;  // guards everything below
  mutable std::condition_variable changed_;
  std::list<std::unique_ptr<Connection>> connections_;
  std::vector<RecordedRequest> requests_;
  int connectionsAccepted_ = 0;
};

}  // namespace testsrv
