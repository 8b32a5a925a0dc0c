/*
 * Runs a loopback HTTP/1.1 file server for tests. Start opens a listener on an OS-chosen port, and
 * an accept thread hands each socket to its own Serve thread, up to maxConnections_. Serve reads
 * request heads, parses and records them under mutex_ (waking WaitForRequests), and asks ReplyFor
 * for a Reply. SendAnswer then builds the status, headers and body (single-part, multipart, whole
 * file or HTML) and sends them in small stoppable steps, applying the Reply's faults. Stop sets
 * stopping_, which every polling loop checks within one poll step, and joins every thread.
 */
#include "tests/support/test_http_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testsrv {
namespace {

// The same boundary text is used in the multipart Content-Type header and in every delimiter line
// of the body.
const char kBoundary[] = "00000000000000004242";
// If a connection's buffered bytes already exceed 1 MiB without a complete head when more arrive,
// it is closed.
constexpr size_t kMaxHead = 1 << 20;
// The poll step that bounds how long a waiting thread takes to notice stopping_ or a closed
// listener.
constexpr int kPollMs = 20;

std::string Lower(std::string s) {
  for (char& ch : s) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Accepts only decimal digits, with no sign or spaces; empty input fails, and *out is left
// untouched on any failure.
bool ParseNumber(const std::string& s, int64_t* out) {
  if (s.empty()) return false;
  int64_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + (ch - '0');
  }
  *out = v;
  return true;
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 416: return "Requested Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Unknown";
  }
}

// A satisfiable range resolved against the file size: bytes first..last.
struct Span {
  int64_t first;
  int64_t last;
};

// Worked examples with size 100: "-30" gives 70..99, "-500" is clamped to 0..99, "90-200" is
// clamped to 90..99, and "100-" or "-0" are unsatisfiable. A size of 0 makes every range
// unsatisfiable.
bool Resolve(const ByteRange& r, int64_t size, Span* out) {
  int64_t a, b;
  if (r.first < 0) {  // suffix "-n"
    if (r.last <= 0) return false;
    a = std::max<int64_t>(0, size - r.last);
    b = size - 1;
  } else {
    a = r.first;
    b = (r.last < 0) ? size - 1 : std::min(r.last, size - 1);
  }
  if (a >= size || a > b) return false;
  *out = Span{a, b};
  return true;
}

// Header names as the chosen spelling writes them.
struct Names {
  std::string contentType, contentLength, contentRange, connection;
  std::string partType, partRange;
};

// ApacheParts changes only the two multipart part-header names; the top-level headers keep the
// standard spelling.
Names NamesFor(Spelling s) {
  Names n{"Content-Type", "Content-Length", "Content-Range", "Connection",
          "Content-Type", "Content-Range"};
  if (s == Spelling::ApacheParts) {
    n.partType = "Content-type";
    n.partRange = "Content-range";
  } else if (s == Spelling::LowerCase) {
    n = Names{"content-type", "content-length", "content-range", "connection",
              "content-type", "content-range"};
  }
  return n;
}

// Adds whole lines until at least `bytes` is reached, so the result overshoots. Each line is 13 +
// 1000 + 2 = 1015 bytes for indexes 0 to 9, so 9000 gives nine lines (9135 bytes), and 0 gives
// nothing.
std::string Padding(int bytes) {
  std::string out;
  for (int line = 0; static_cast<int>(out.size()) < bytes; ++line) {
    char name[32];
    std::snprintf(name, sizeof name, "X-Padding-%d: ", line);
    out += name;
    out.append(1000, 'p');
    out += "\r\n";
  }
  return out;
}

// Sleeps in steps of at most 10 ms, so a Stop cuts a long delay short.
void SleepUnless(const std::atomic<bool>& stopping, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping.load() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
  }
}

// Splits the request line at its first two spaces and scans header lines up to the empty line.
// Header names are trimmed and compared case-insensitively. Only Range and "Connection: close" are
// kept, and a later Range line replaces an earlier one because ParseRangeValue clears the vector.
void ParseHead(RecordedRequest* r) {
  const std::string& raw = r->raw;
  size_t lineEnd = raw.find("\r\n");
  std::string requestLine = raw.substr(0, lineEnd);
  size_t sp1 = requestLine.find(' ');
  // Without a first space, the search starts at npos and finds nothing, so method and path stay
  // empty.
  size_t sp2 = requestLine.find(' ', sp1 == std::string::npos ? sp1 : sp1 + 1);
  if (sp1 != std::string::npos) {
    r->method = requestLine.substr(0, sp1);
    r->path = requestLine.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos
                                                                     : sp2 - sp1 - 1);
  }
  size_t pos = lineEnd + 2;
  while (pos < raw.size()) {
    size_t end = raw.find("\r\n", pos);
    if (end == std::string::npos || end == pos) break;
    std::string line = raw.substr(pos, end - pos);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = Lower(Trim(line.substr(0, colon)));
      std::string value = Trim(line.substr(colon + 1));
      if (name == "range") {
        r->rangeLine = line;
        ParseRangeValue(value, &r->ranges);
      } else if (name == "connection" && Lower(value) == "close") {
        r->clientClose = true;
      }
    }
    pos = end + 2;
  }
}

}  // namespace

// The unit before '=' is trimmed and compared case-insensitively. Each comma-separated item must
// contain a dash with numbers as in ByteRange; any bad item makes the whole value fail.
bool ParseRangeValue(const std::string& value, std::vector<ByteRange>* ranges) {
  ranges->clear();
  size_t eq = value.find('=');
  if (eq == std::string::npos || Lower(Trim(value.substr(0, eq))) != "bytes") return false;
  std::string list = value.substr(eq + 1);
  size_t pos = 0;
  // "bytes=" yields one empty item with no dash and so fails; a trailing comma fails the same way.
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    std::string item = Trim(list.substr(pos, comma == std::string::npos ? std::string::npos
                                                                        : comma - pos));
    size_t dash = item.find('-');
    if (dash == std::string::npos) return false;
    std::string a = Trim(item.substr(0, dash)), b = Trim(item.substr(dash + 1));
    ByteRange r;
    // A suffix "-n" leaves first at -1 and stores n in last.
    if (a.empty()) {
      if (!ParseNumber(b, &r.last)) return false;
    } else {
      if (!ParseNumber(a, &r.first)) return false;
      if (!b.empty() && !ParseNumber(b, &r.last)) return false;
    }
    ranges->push_back(r);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return !ranges->empty();
}

// A suffix range in last place also yields -1, because its first is -1.
int64_t RecordedRequest::WantedOffset() const {
  return ranges.empty() ? -1 : ranges.back().first;
}

// Counts by RecordedRequest::index, which runs over the server's whole life rather than per
// connection.
Rule FirstRequests(int count, Reply fault, Reply normal) {
  return [count, fault, normal](const RecordedRequest& r) {
    return r.index < count ? fault : normal;
  };
}

TestHttpServer::TestHttpServer(std::string file, std::string path, int maxConnections)
    : file_(std::move(file)), path_(std::move(path)), maxConnections_(maxConnections) {}

TestHttpServer::~TestHttpServer() { Stop(); }

namespace {

plat::Socket ListenLoopback(uint16_t port) {
  plat::Socket s = plat::Socket::CreateTcp();
  if (!s.IsValid()) return s;
  // Lets a test listen again on the port it has just closed.
  s.SetReuseAddress(true);
  if (!s.Bind(plat::LoopbackIPv4(), port) || !s.Listen(64)) s.Close();
  return s;
}

}  // namespace

bool TestHttpServer::Start() {
  // exchange makes every Start after the first return false, including a Start after Stop.
  if (started_.exchange(true)) return false;
  // Port 0 lets the OS choose. port_ is set before the accept thread exists, so readers see it
  // without a lock.
  plat::Socket l = ListenLoopback(0);
  if (!l.IsValid()) return false;
  port_ = l.LocalPort();
  listener_ = std::move(l);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void TestHttpServer::Stop() {
  // Returns at once if the server was never started or Stop already ran, which also makes the
  // destructor's call harmless.
  if (!started_.load() || stopping_.exchange(true)) return;
  // The accept thread is joined first, so no connection is added or reaped while the list is
  // walked below without a lock.
  if (acceptThread_.joinable()) acceptThread_.join();
  listener_.Close();
  {
    // Threads waiting to read or write notice stopping_ within one poll
    // step; this wakes, where the platform allows, one inside a send.
    std::lock_guard<std::mutex> lock(mutex_);
    // The sockets are shut down under mutex_, the lock Serve holds while closing them, so a socket
    // is never shut down after its thread has closed it.
    for (auto& c : connections_) c->socket.ShutdownSend();
    changed_.notify_all();
  }
  // The accept thread has ended, so the list no longer grows.
  for (auto& c : connections_) {
    if (c->thread.joinable()) c->thread.join();
  }
  connections_.clear();
}

std::string TestHttpServer::Url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + (path_.empty() ? "/" : path_);
}

void TestHttpServer::SetReply(const Reply& reply) {
  std::lock_guard<std::mutex> lock(ruleMutex_);
  reply_ = reply;
  // Clearing the rule makes this fixed reply apply to every later request.
  rule_ = nullptr;
}

void TestHttpServer::SetRule(Rule rule) {
  std::lock_guard<std::mutex> lock(ruleMutex_);
  rule_ = std::move(rule);
}

void TestHttpServer::RefuseConnections() {
  // The accept thread polls the listener in short steps and re-reads it each
  // time; closing it under the same lock keeps a handle from being reused
  // while it is polled.
  std::lock_guard<std::mutex> lock(listenMutex_);
  listener_.Close();
}

bool TestHttpServer::AcceptConnections() {
  std::lock_guard<std::mutex> lock(listenMutex_);
  if (listener_.IsValid()) return true;
  // Reuses port_; this returns false if the port cannot be bound again.
  listener_ = ListenLoopback(static_cast<uint16_t>(port_));
  return listener_.IsValid();
}

std::vector<RecordedRequest> TestHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int TestHttpServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(requests_.size());
}

int TestHttpServer::ConnectionsAccepted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connectionsAccepted_;
}

bool TestHttpServer::WaitForRequests(int n, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked before waiting, so this returns true at once when n requests have
  // already arrived.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return static_cast<int>(requests_.size()) >= n; });
}

// The caller must hold mutex_. A Serve thread sets done while holding mutex_, so by the time the
// reaper sees it, that thread has released the lock and join does not deadlock.
void TestHttpServer::ReapFinished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if ((*it)->done.load()) {
      (*it)->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void TestHttpServer::AcceptLoop() {
  while (!Stopping()) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ReapFinished();
      // Live connections are capped at maxConnections_; further clients wait in the listen backlog
      // (64).
      if (static_cast<int>(connections_.size()) >= maxConnections_) {
        // Over the bound, new connections wait in the listen backlog.
        changed_.wait_for(lock, std::chrono::milliseconds(kPollMs));
        continue;
      }
    }
    plat::Socket s;
    bool listening;
    {
      std::lock_guard<std::mutex> lock(listenMutex_);
      listening = listener_.IsValid();
      // Polling and accepting under listenMutex_ keeps RefuseConnections from closing the listener
      // in the middle of the poll.
      if (listening && listener_.WaitReadable(kPollMs)) s = listener_.Accept();
    }
    if (!s.IsValid()) {
      // Sleeps while refusing so the loop does not spin on a closed listener.
      if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
      continue;
    }
    s.SetNoDelay(true);
    // mutex_ stays held until raw->thread is assigned. Serve's final step takes the same lock, so
    // ReapFinished can never join a thread object that has not yet been stored.
    std::lock_guard<std::mutex> lock(mutex_);
    auto c = std::make_unique<Connection>();
    c->socket = std::move(s);
    c->number = connectionsAccepted_++;
    Connection* raw = c.get();
    connections_.push_back(std::move(c));
    raw->thread = std::thread([this, raw] { Serve(raw); });
  }
}

Reply TestHttpServer::ReplyFor(const RecordedRequest& request) {
  std::lock_guard<std::mutex> lock(ruleMutex_);
  // The rule runs under ruleMutex_, so rule calls are serialised across connection threads.
  return rule_ ? rule_(request) : reply_;
}

bool TestHttpServer::SendStoppable(Connection* c, const char* data, int64_t n) {
  // Small sends, each only once the buffer has room: a client that stops
  // reading can then never block the thread past Stop (shutting the socket
  // down does not wake a blocked send everywhere).
  constexpr int64_t kStep = 16384;
  while (n > 0) {
    if (Stopping()) return false;
    // A timeout just loops back to the Stopping check; a Send that returns zero or less ends the
    // answer.
    if (!c->socket.WaitWritable(kPollMs)) continue;
    int64_t sent = c->socket.Send(data, static_cast<size_t>(std::min(n, kStep)));
    if (sent <= 0) return false;
    data += sent;
    n -= sent;
  }
  return true;
}

void TestHttpServer::HoldSilently(Connection* c) {
  char sink[4096];
  while (!Stopping()) {
    // Discards anything the client sends and returns on end of stream or a receive error.
    if (c->socket.WaitReadable(kPollMs) && c->socket.Receive(sink, sizeof sink) <= 0) return;
  }
}

// Handles one request per loop pass. Bytes after a head's blank line stay in pending and are read
// as the start of the next head.
void TestHttpServer::Serve(Connection* c) {
  std::string pending;
  int onConnection = 0;
  bool open = true;
  while (open && !Stopping()) {
    size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      bool readable = c->socket.WaitReadable(kPollMs);
      if (Stopping()) { open = false; break; }
      if (!readable) continue;
      char buf[4096];
      int64_t n = c->socket.Receive(buf, sizeof buf);
      // The size check comes before the append, so one more read of up to 4096 bytes past kMaxHead
      // is accepted.
      if (n <= 0 || pending.size() > kMaxHead) { open = false; break; }
      pending.append(buf, static_cast<size_t>(n));
    }
    if (!open) break;

    RecordedRequest request;
    request.raw = pending.substr(0, end + 4);
    pending.erase(0, end + 4);
    request.connection = c->number;
    request.onConnection = onConnection++;
    ParseHead(&request);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The index is taken under the lock that appends to requests_, so index always equals the
      // request's position in Requests().
      request.index = static_cast<int>(requests_.size());
      requests_.push_back(request);
      changed_.notify_all();
    }
    // The request is recorded before the reply is chosen, so WaitForRequests wakes even for a
    // stalled request.
    Reply reply = ReplyFor(request);
    if (reply.stall) {
      HoldSilently(c);
      break;
    }
    bool keepOpen = false;
    open = SendAnswer(c, request, reply, &keepOpen) && keepOpen;
  }
  // Closing under mutex_ orders this against Stop's ShutdownSend; setting done afterwards lets the
  // accept thread reap this connection.
  std::lock_guard<std::mutex> lock(mutex_);
  c->socket.Close();
  c->done.store(true);
  changed_.notify_all();
}

// Picks the status in this order: a path mismatch gives 404, then Answer::Status, then 200 for
// WholeFile or a request without ranges, otherwise 206 from the resolved ranges. Answer::Status
// with 200 therefore sends the whole file.
bool TestHttpServer::SendAnswer(Connection* c, const RecordedRequest& request,
                                const Reply& reply, bool* keepOpen) {
  const int64_t size = static_cast<int64_t>(file_.size());
  const Names names = NamesFor(reply.spelling);

  int status = 206;
  std::string contentType = "application/octet-stream";
  std::string contentRange;  // value, empty = none
  std::string ownedBody;     // multipart or status bodies
  const char* body = nullptr;
  int64_t bodyLength = 0;
  std::string extra;

  std::vector<Span> spans;
  if (!path_.empty() && request.path != path_) {
    status = 404;
  } else if (reply.answer == Answer::Status) {
    status = reply.status;
  } else if (reply.answer == Answer::WholeFile || request.ranges.empty()) {
    status = 200;
  } else {
    std::vector<ByteRange> asked = request.ranges;
    // LastRangeOnly and WrongStart both answer only the last asked range.
    if (reply.answer != Answer::Ranges) asked = {request.ranges.back()};
    for (const ByteRange& r : asked) {
      Span s;
      if (Resolve(r, size, &s)) spans.push_back(s);
    }
    // Unsatisfiable ranges are dropped silently; with a 100-byte file, "bytes=0-9,200-" sends just
    // 0..9 single-part, and "bytes=200-" alone gives 416.
    if (spans.empty()) status = 416;
  }

  if (status == 200) {
    body = file_.data();
    bodyLength = size;
  } else if (status == 206 && spans.size() == 1) {
    Span s = spans[0];
    // WrongStart shifts only the header: for an asked 100-109, it reports "bytes 101-110/size" but
    // still sends bytes 100..109.
    int64_t shown = reply.answer == Answer::WrongStart ? 1 : 0;
    contentRange = "bytes " + std::to_string(s.first + shown) + "-" +
                   std::to_string(s.last + shown) + "/" + std::to_string(size);
    body = file_.data() + s.first;
    bodyLength = s.last - s.first + 1;
  } else if (status == 206) {
    contentType = std::string("multipart/byteranges; boundary=") + kBoundary;
    for (size_t i = 0; i < spans.size(); ++i) {
      // Delimiters after the first part are always preceded by CRLF; the first gets one only with
      // LeadingCrlf.
      if (i > 0 || reply.layout == MultipartLayout::LeadingCrlf) ownedBody += "\r\n";
      ownedBody += std::string("--") + kBoundary + "\r\n";
      ownedBody += names.partType + ": application/octet-stream\r\n";
      if (!reply.omitContentRange) {
        ownedBody += names.partRange + ": bytes " + std::to_string(spans[i].first) + "-" +
                     std::to_string(spans[i].last) + "/" + std::to_string(size) + "\r\n";
      }
      ownedBody += "\r\n";
      ownedBody.append(file_, static_cast<size_t>(spans[i].first),
                       static_cast<size_t>(spans[i].last - spans[i].first + 1));
    }
    // The closing delimiter adds "--" and always has its own leading CRLF.
    ownedBody += std::string("\r\n--") + kBoundary + "--\r\n";
    body = ownedBody.data();
    bodyLength = static_cast<int64_t>(ownedBody.size());
  } else {
    contentType = "text/html";
    if (status == 416) contentRange = "bytes */" + std::to_string(size);
    if (status == 301 || status == 302) extra = "Location: http://127.0.0.1/elsewhere\r\n";
    ownedBody = "<html><body>" + std::to_string(status) + "</body></html>\r\n";
    body = ownedBody.data();
    bodyLength = static_cast<int64_t>(ownedBody.size());
  }

  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
  // Padding goes right after the status line unless paddingLast moves it to just before the blank
  // line.
  if (!reply.paddingLast) head += Padding(reply.paddingBytes);
  head += "Server: testsrv\r\n";
  head += names.contentType + ": " + contentType + "\r\n";
  if (!reply.omitContentLength) head += names.contentLength + ": " + std::to_string(bodyLength) + "\r\n";
  if (!contentRange.empty() && !reply.omitContentRange) head += names.contentRange + ": " + contentRange + "\r\n";
  ConnectionHeader connection = reply.connection;
  // A client's "Connection: close" turns KeepAlive into Close; None still sends no header.
  if (request.clientClose && connection == ConnectionHeader::KeepAlive) connection = ConnectionHeader::Close;
  if (connection == ConnectionHeader::KeepAlive) head += names.connection + ": Keep-Alive\r\n";
  if (connection == ConnectionHeader::Close) head += names.connection + ": close\r\n";
  head += extra + reply.extraHeaders;
  if (reply.paddingLast) head += Padding(reply.paddingBytes);
  // keepOpen below stays true only when no close was asked or advertised, a Content-Length was
  // sent and hangUpAfter is off.
  head += "\r\n";

  *keepOpen = connection != ConnectionHeader::Close && !reply.omitContentLength &&
              !reply.hangUpAfter && !request.clientClose;

  if (reply.headDelayMs > 0) SleepUnless(stopping_, reply.headDelayMs);
  if (!SendStoppable(c, head.data(), static_cast<int64_t>(head.size()))) return false;

  // Example: a 100000-byte body with a cut at 12345 and 1000-byte chunks is sent as twelve full
  // chunks plus 345 bytes.
  int64_t limit = bodyLength;
  if (reply.cutAfterBodyBytes >= 0) limit = std::min(limit, reply.cutAfterBodyBytes);
  // A chunkBytes of zero or less is treated as 1.
  int64_t chunk = std::max<int64_t>(1, reply.chunkBytes);
  for (int64_t sent = 0; sent < limit;) {
    if (reply.chunkDelayMs > 0) SleepUnless(stopping_, reply.chunkDelayMs);
    int64_t n = std::min(chunk, limit - sent);
    if (!SendStoppable(c, body + sent, n)) return false;
    sent += n;
  }
  // Any cut ends the connection, even one at or beyond bodyLength; stallAtCut first waits for the
  // peer or Stop.
  if (reply.cutAfterBodyBytes >= 0) {
    if (reply.stallAtCut) HoldSilently(c);
    return false;
  }
  return true;
}

}  // namespace testsrv
