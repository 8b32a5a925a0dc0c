// Checks of the test server itself, limited to what would silently mislead the
// engine's tests if it were wrong: range parsing, the multipart body layout,
// keep-alive and request recording, the cut fault, and shutting down while
// connections are stalled.
#include "tests/support/test_http_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/support/raw_client.h"

namespace testsrv {
namespace {

// Builds deterministic, position-dependent content, so body comparisons notice bytes taken from
// the wrong offset.
std::string PatternFile(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// Builds a request head for /file.bin, the server's default path; the Range line is added only for
// a non-empty value. Requests are compared byte for byte with RecordedRequest::raw.
std::string Get(const std::string& rangeValue, const std::string& connection = "Keep-Alive") {
  std::string r = "GET /file.bin HTTP/1.1\r\nHost:127.0.0.1\r\nConnection:" + connection + "\r\n";
  if (!rangeValue.empty()) r += "Range: " + rangeValue + "\r\n";
  return r + "\r\n";
}

TEST(RangeValueParsing, AcceptsTheFormsClientsSendAndRefusesOthers) {
  struct Case {
    const char* value;
    bool ok;
    std::vector<ByteRange> ranges;
  };
  // Cases cover the closed, open-ended and suffix forms, a case-insensitive unit with spaces, a
  // wrong unit, non-numeric bounds and an empty list.
  const Case cases[] = {
      {"bytes=0-19", true, {{0, 19}}},
      {"bytes=0-1,1000-1499", true, {{0, 1}, {1000, 1499}}},
      {"bytes=0-1,1000-", true, {{0, 1}, {1000, -1}}},
      {"bytes=1000-", true, {{1000, -1}}},
      {"bytes=-500", true, {{-1, 500}}},
      {"Bytes = 5-6 , 8-9", true, {{5, 6}, {8, 9}}},
      {"items=0-1", false, {}},
      {"bytes=a-b", false, {}},
      {"bytes=", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<ByteRange> got;
    EXPECT_EQ(ParseRangeValue(c.value, &got), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(got, c.ranges) << c.value;
    }
  }
}

// Parses a multipart/byteranges answer the way RFC 2046 defines it and checks
// every part against the file.
void ExpectWellFormedMultipart(const std::string& answer, const std::string& file,
                               const std::vector<std::pair<int, int>>& spans,
                               bool leadingCrlf, const std::string& partRangeName) {
  // Checks the 206 status, pulls the boundary from the Content-Type line and requires
  // Content-Length to equal the received body size.
  std::string head, body;
  SplitHead(answer, &head, &body);
  ASSERT_NE(head.find("HTTP/1.1 206 "), std::string::npos) << head;
  const std::string marker = "Content-Type: multipart/byteranges; boundary=";
  size_t b = head.find(marker);
  ASSERT_NE(b, std::string::npos) << head;
  std::string boundary = head.substr(b + marker.size(), head.find("\r\n", b) - b - marker.size());
  size_t cl = head.find("Content-Length: ");
  ASSERT_NE(cl, std::string::npos);
  EXPECT_EQ(std::strtol(head.c_str() + cl + 16, nullptr, 10), static_cast<long>(body.size()));

  // The first delimiter has a leading CRLF only in the LeadingCrlf layout.
  const std::string first = (leadingCrlf ? "\r\n--" : "--") + boundary + "\r\n";
  ASSERT_EQ(body.compare(0, first.size(), first), 0) << body.substr(0, 40);
  size_t pos = first.size();
  for (size_t i = 0; i < spans.size(); ++i) {
    size_t headersEnd = body.find("\r\n\r\n", pos);
    ASSERT_NE(headersEnd, std::string::npos);
    // The part head keeps the CRLF of its last header line, and the data starts after the blank
    // line.
    std::string partHead = body.substr(pos, headersEnd + 2 - pos);
    std::string expectRange = partRangeName + ": bytes " + std::to_string(spans[i].first) + "-" +
                              std::to_string(spans[i].second) + "/" + std::to_string(file.size());
    EXPECT_NE(partHead.find(expectRange), std::string::npos) << partHead;
    size_t dataStart = headersEnd + 4;
    size_t len = static_cast<size_t>(spans[i].second - spans[i].first + 1);
    EXPECT_EQ(body.substr(dataStart, len), file.substr(static_cast<size_t>(spans[i].first), len));
    pos = dataStart + len;
    // Between parts comes "\r\n--boundary\r\n"; after the last part comes the closing form ending
    // in "--\r\n".
    const std::string next = "\r\n--" + boundary + (i + 1 < spans.size() ? "\r\n" : "--\r\n");
    ASSERT_EQ(body.compare(pos, next.size(), next), 0) << "after part " << i;
    pos += next.size();
  }
  // Nothing may follow the closing delimiter.
  EXPECT_EQ(pos, body.size()) << "bytes after the closing delimiter";
}

TEST(TestHttpServerMultipart, BodyIsWellFormedInEveryLayoutAndSpelling) {
  struct Case {
    MultipartLayout layout;
    Spelling spelling;
    bool leadingCrlf;
    const char* partRangeName;
  };
  const Case cases[] = {
      {MultipartLayout::LeadingCrlf, Spelling::Standard, true, "Content-Range"},
      {MultipartLayout::NoLeadingCrlf, Spelling::Standard, false, "Content-Range"},
      {MultipartLayout::LeadingCrlf, Spelling::ApacheParts, true, "Content-range"},
  };
  const std::string file = PatternFile(5000);
  for (const Case& c : cases) {
    TestHttpServer server(file);
    Reply reply;
    reply.layout = c.layout;
    reply.spelling = c.spelling;
    // Close makes the server end the connection after each answer.
    reply.connection = ConnectionHeader::Close;
    server.SetReply(reply);
    ASSERT_TRUE(server.Start());
    std::string answer;
    // The open-ended "4990-" resolves to 4990..4999 against the 5000-byte file.
    ASSERT_TRUE(RawExchange(static_cast<uint16_t>(server.Port()), Get("bytes=0-1,100-109,4990-"),
                            2000, &answer));
    ExpectWellFormedMultipart(answer, file, {{0, 1}, {100, 109}, {4990, 4999}}, c.leadingCrlf,
                              c.partRangeName);
  }
}

TEST(TestHttpServerConnections, KeepsAliveAndRecordsEveryRequestExactly) {
  const std::string file = PatternFile(1000);
  TestHttpServer server(file);
  ASSERT_TRUE(server.Start());
  plat::Socket s = ConnectLoopback(static_cast<uint16_t>(server.Port()));
  ASSERT_TRUE(s.IsValid());
  // Both requests go over the same socket, so the second one tests keep-alive.
  const std::string requests[] = {Get("bytes=10-19"), Get("bytes=990-")};
  const std::string bodies[] = {file.substr(10, 10), file.substr(990)};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(s.SendAll(requests[i].data(), requests[i].size()));
    std::string got;
    // The connection stays open, so the read stops once the head plus the expected body length has
    // arrived, not at end of stream.
    while (got.find("\r\n\r\n") == std::string::npos ||
           got.size() < got.find("\r\n\r\n") + 4 + bodies[i].size()) {
      char buf[2048];
      ASSERT_TRUE(s.WaitReadable(2000));
      int64_t n = s.Receive(buf, sizeof buf);
      ASSERT_GT(n, 0);
      got.append(buf, static_cast<size_t>(n));
    }
    std::string head, body;
    SplitHead(got, &head, &body);
    EXPECT_NE(head.find("Connection: Keep-Alive\r\n"), std::string::npos);
    EXPECT_EQ(body, bodies[i]);
  }
  s.Close();

  ASSERT_EQ(server.RequestCount(), 2);
  std::vector<RecordedRequest> seen = server.Requests();
  for (int i = 0; i < 2; ++i) {
    // raw must equal the sent head exactly; onConnection counts 0 and 1 on connection 0.
    EXPECT_EQ(seen[i].raw, requests[i]);
    EXPECT_EQ(seen[i].connection, 0);
    EXPECT_EQ(seen[i].onConnection, i);
  }
  EXPECT_EQ(seen[1].rangeLine, "Range: bytes=990-");
  // With the single range "990-", WantedOffset is its first byte.
  EXPECT_EQ(seen[1].WantedOffset(), 990);
  EXPECT_EQ(server.ConnectionsAccepted(), 1);
}

TEST(TestHttpServerFaults, CutSendsExactlyTheGivenBodyBytesThenEndsTheStream) {
  const std::string file = PatternFile(100000);
  TestHttpServer server(file);
  Reply cut;
  cut.cutAfterBodyBytes = 12345;
  cut.chunkBytes = 1000;
  server.SetRule(FirstRequests(1, cut));
  ASSERT_TRUE(server.Start());
  const uint16_t port = static_cast<uint16_t>(server.Port());
  std::string answer, head, body;
  ASSERT_TRUE(RawExchange(port, Get("bytes=0-99999"), 5000, &answer));
  SplitHead(answer, &head, &body);
  // Content-Length still advertises the full 100000 bytes although only 12345 body bytes arrive.
  EXPECT_NE(head.find("Content-Length: 100000\r\n"), std::string::npos);
  EXPECT_EQ(body, file.substr(0, 12345));
  // Only the first request faults.
  ASSERT_TRUE(RawExchange(port, Get("bytes=0-99999", "close"), 300, &answer));
  SplitHead(answer, &head, &body);
  EXPECT_EQ(body, file);
}

TEST(TestHttpServerFaults, OversizedHeaderBlockIsPaddedBeyondEightKiB) {
  TestHttpServer server(PatternFile(100));
  Reply reply;
  reply.paddingBytes = 9000;
  reply.connection = ConnectionHeader::Close;
  server.SetReply(reply);
  ASSERT_TRUE(server.Start());
  std::string answer, head, body;
  ASSERT_TRUE(RawExchange(static_cast<uint16_t>(server.Port()), Get("bytes=0-9"), 2000, &answer));
  SplitHead(answer, &head, &body);
  EXPECT_GT(head.size(), 9000u);
  // With paddingLast off, the padding comes before Content-Range; 9000 bytes yields nine lines
  // (9135 bytes).
  EXPECT_LT(head.find("X-Padding-0: "), head.find("Content-Range: bytes 0-9/100"));
  EXPECT_EQ(body.size(), 10u);
}

TEST(TestHttpServerLifecycle, StopReturnsWhileConnectionsStallSendSlowlyOrAreNotRead) {
  // Large enough that the answer to a client that never reads fills the
  // socket buffers and blocks the server's send.
  TestHttpServer server(PatternFile(32 << 20));
  // Request 0 stalls, request 1 sends one byte per second, and request 2 gets the default 32 MiB
  // answer, which its client never reads.
  server.SetRule([](const RecordedRequest& r) {
    Reply reply;
    if (r.index == 0) reply.stall = true;
    if (r.index == 1) {
      reply.chunkBytes = 1;
      reply.chunkDelayMs = 1000;
    }
    return reply;
  });
  ASSERT_TRUE(server.Start());
  const uint16_t port = static_cast<uint16_t>(server.Port());
  plat::Socket a = ConnectLoopback(port);
  plat::Socket b = ConnectLoopback(port);
  std::string request = Get("bytes=0-");
  ASSERT_TRUE(a.SendAll(request.data(), request.size()));
  // Waiting after each send fixes the arrival order, so indexes 0 and 1 belong to clients a and b.
  ASSERT_TRUE(server.WaitForRequests(1, 5000));
  ASSERT_TRUE(b.SendAll(request.data(), request.size()));
  ASSERT_TRUE(server.WaitForRequests(2, 5000));
  plat::Socket c = ConnectLoopback(port);
  ASSERT_TRUE(c.SendAll(request.data(), request.size()));
  ASSERT_TRUE(server.WaitForRequests(3, 5000));
  plat::SleepMs(200);  // lets the third answer fill the buffers

  // A Stop that failed to unblock either thread would hang here.
  server.Stop();
  // Both clients see the end of the stream rather than waiting for ever.
  char buf[4096];
  // Stop makes each Serve thread close its socket, so both clients reach end of stream.
  for (plat::Socket* h : {&a, &b}) {
    ASSERT_TRUE(h->WaitReadable(5000));
    while (h->Receive(buf, sizeof buf) > 0) {
    }
  }
}

TEST(TestHttpServerLifecycle, RefusedPortRejectsConnectsUntilListeningAgain) {
  TestHttpServer server(PatternFile(100));
  ASSERT_TRUE(server.Start());
  const uint16_t port = static_cast<uint16_t>(server.Port());
  server.RefuseConnections();
  // The listener is closed, so the connect fails and is never counted as accepted.
  EXPECT_FALSE(ConnectLoopback(port).IsValid());
  ASSERT_TRUE(server.AcceptConnections());
  std::string answer;
  ASSERT_TRUE(RawExchange(port, Get("bytes=0-9", "close"), 2000, &answer));
  EXPECT_NE(answer.find("HTTP/1.1 206 "), std::string::npos);
  // Only the connection made after AcceptConnections is counted.
  EXPECT_EQ(server.ConnectionsAccepted(), 1);
}

}  // namespace
}  // namespace testsrv
