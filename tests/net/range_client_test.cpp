// RangeClient against the shared test server (honest and faulty answers) and
// a scripted peer (answers written out byte for byte).
#include "net/range_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/net/log_capture.h"
#include "tests/net/scripted_peer.h"
#include "tests/support/test_http_server.h"

namespace {

using nettest::LogCapture;
using nettest::RefusingPort;
using nettest::ScriptedPeer;
using nettest::Step;
using testsrv::Reply;
using testsrv::TestHttpServer;

// Time-out given to RangeClient in the stall and slow-answer tests. Each of the slow server's
// pauses (100 ms before the head, 40 ms between chunks) is well under it, while a stalled answer
// outlasts it.
constexpr uint32_t kShortTimeoutMs = 300;

// Builds n bytes from a fixed formula of the index, so the server file and the expected pieces
// always agree. A byte copied from the wrong offset usually differs from the wanted one.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 253) & 0xFF);
  return s;
}

// Decimal text of a port, used to build expected log lines and URLs.
std::string Port(int port) { return std::to_string(port); }

// Every test in this fixture gets a 300,000-byte patterned file served at /file.bin by a server
// that SetUp has already started. got_ holds the last fetched piece followed by guard bytes.
class RangeClientTest : public ::testing::Test {
 protected:
  RangeClientTest() : file_(Pattern(300000)), server_(file_, "/file.bin") {}
  void SetUp() override { ASSERT_TRUE(server_.Start()); }

  // Fetches into a fresh buffer with guard bytes after the piece.
  PieceState FetchPiece(RangeClient& client, int32_t offset, int32_t length) {
    // Fills length + 16 bytes with 0x5A. Fetch may write only the first length bytes; GuardIntact
    // then checks that the 16 after them are still 0x5A.
    got_.assign(static_cast<size_t>(length) + 16, '\x5A');
    // Fetch takes the file offset and piece length plus a writable pointer into got_, and returns
    // a PieceState (Done, Rejected or Unreachable).
    return client.Fetch(server_.Url().c_str(), offset, length, reinterpret_cast<uint8_t*>(&got_[0]));
  }
  std::string Got(int32_t length) const { return got_.substr(0, static_cast<size_t>(length)); }
  std::string Want(int32_t offset, int32_t length) const {
    return file_.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
  }
  // True only when every byte past the piece still holds 0x5A, i.e. nothing was written beyond the
  // destination.
  bool GuardIntact(int32_t length) const {
    return got_.substr(static_cast<size_t>(length)) == std::string(16, '\x5A');
  }
  std::string RangeLine(size_t i) const {
    std::vector<testsrv::RecordedRequest> r = server_.Requests();
    return i < r.size() ? r[i].rangeLine : std::string("<none>");
  }

  std::string file_;
  TestHttpServer server_;
  std::string got_;
};

// ---------------------------------------------------------------- requests

TEST_F(RangeClientTest, BuildRequestWritesTheFourRangeForms) {
  // Two clients on the same server, one switched to two-range mode, so each row can compare both
  // forms for the same offset and length.
  RangeClient single, twoRange;
  twoRange.SetTwoRangeModeForTest();
  ASSERT_TRUE(single.Connect("127.0.0.1", server_.Port()));
  ASSERT_TRUE(twoRange.Connect("127.0.0.1", server_.Port()));
  struct Case {
    RangeClient* client;
    int32_t offset;
    int32_t length;
    const char* range;
  };
  // The last byte is offset + length - 1, e.g. 1000 + 500 - 1 = 1499. A length of 0 or below gives
  // the open form "1000-". Two-range mode prefixes "0-1," only at a non-zero offset. 2147483000 +
  // 647 - 1 = 2147483646 still fits in an int32.
  const Case cases[] = {
      {&single, 0, 20, "Range: bytes=0-19\r\n"},
      {&twoRange, 0, 20, "Range: bytes=0-19\r\n"},
      {&single, 1000, 500, "Range: bytes=1000-1499\r\n"},
      {&twoRange, 1000, 500, "Range: bytes=0-1,1000-1499\r\n"},
      {&single, 1000, 0, "Range: bytes=1000-\r\n"},
      {&single, 1000, -5, "Range: bytes=1000-\r\n"},
      {&twoRange, 1000, 0, "Range: bytes=0-1,1000-\r\n"},
      {&twoRange, 0, 0, "Range: bytes=0-\r\n"},
      {&single, 2147483000, 647, "Range: bytes=2147483000-2147483646\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    c.client->SetPath("/dir/f.zod?x=1");
    // Zero-filled because BuildRequest appends to whatever string the area already holds, as the
    // next test shows.
    char area[kHeaderAreaBytes] = {};
    ASSERT_TRUE(c.client->BuildRequest(area, c.offset, c.length));
    // The Host line carries the host alone, never the port.
    EXPECT_EQ(std::string(area),
              std::string("GET /dir/f.zod?x=1 HTTP/1.1\r\n"
                          "Host:127.0.0.1\r\n"
                          "Accept:*/*\r\n"
                          "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
                          "Connection:Keep-Alive\r\n") +
                  c.range + "\r\n");
  }
}

// BuildRequest appends after existing text. A path as long as kHeaderAreaSize cannot fit, so the
// call is refused.
TEST_F(RangeClientTest, BuildRequestAppendsAndRefusesWhatDoesNotFit) {
  RangeClient client;
  client.SetPath("/p");
  char area[kHeaderAreaBytes] = "X";
  ASSERT_TRUE(client.BuildRequest(area, 0, 1));
  // The leading "X" survives, so the request starts at the string's end rather than at the area's
  // start.
  EXPECT_EQ(std::string(area).substr(0, 11), "XGET /p HTT");

  client.SetPath(("/" + std::string(kHeaderAreaSize, 'p')).c_str());
  // Eight '#' bytes past kHeaderAreaBytes catch any write beyond the area. full[0] stays '\0', so
  // a refused build leaves the area an empty string.
  char full[kHeaderAreaBytes + 8];
  std::memset(full, '#', sizeof full);
  full[0] = '\0';
  EXPECT_FALSE(client.BuildRequest(full, 0, 1));
  EXPECT_EQ(full[0], '\0');
  for (size_t i = kHeaderAreaBytes; i < sizeof full; ++i) EXPECT_EQ(full[i], '#');
}

TEST_F(RangeClientTest, FetchSendsExactlyTheBuiltRequest) {
  RangeClient client;
  ASSERT_EQ(FetchPiece(client, 1000, 500), Done);
  ASSERT_EQ(server_.RequestCount(), 1);
  // The raw bytes the server received are the built request and its closing blank line, with
  // nothing added.
  EXPECT_EQ(server_.Requests()[0].raw,
            "GET /file.bin HTTP/1.1\r\n"
            "Host:127.0.0.1\r\n"
            "Accept:*/*\r\n"
            "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
            "Connection:Keep-Alive\r\n"
            "Range: bytes=1000-1499\r\n"
            "\r\n");
}

// ---------------------------------------------------------------- connect

TEST_F(RangeClientTest, ConnectReusesTheOpenConnectionAndLogsEveryCall) {
  // Each Connect call writes one log line whether it opens a connection or reuses one: two
  // explicit calls plus the one inside Fetch give three lines for one accepted connection.
  LogCapture log;
  RangeClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", server_.Port()));
  ASSERT_TRUE(client.Connect("127.0.0.1", server_.Port()));
  ASSERT_EQ(FetchPiece(client, 0, 100), Done);  // its Connect reuses too
  EXPECT_EQ(server_.ConnectionsAccepted(), 1);
  EXPECT_EQ(log.Count("07:08:09:Connect(:127.0.0.1 " + Port(server_.Port()) + "\n"), 3);

  // Another port: the first connection is closed before the new one opens.
  TestHttpServer other(file_, "/file.bin");
  ASSERT_TRUE(other.Start());
  // After the switch, host() and port() report the new server.
  ASSERT_TRUE(client.Connect("127.0.0.1", other.Port()));
  EXPECT_EQ(client.port(), other.Port());
  EXPECT_STREQ(client.host(), "127.0.0.1");
  client.Close();
  // Close clears host() to an empty string and port() to 0.
  EXPECT_FALSE(client.IsConnected());
  EXPECT_STREQ(client.host(), "");
  EXPECT_EQ(client.port(), 0);
  client.Close();  // harmless when closed
}

// A failed Connect after a good one drops the old connection too. The client ends closed and logs
// one SOCKET_ERROR line naming the host and port.
TEST_F(RangeClientTest, ConnectFailuresLogTheirCauseAndLeaveTheClientClosed) {
  LogCapture log;
  RefusingPort refusing;
  RangeClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", server_.Port()));
  EXPECT_FALSE(client.Connect("127.0.0.1", refusing.port()));
  EXPECT_FALSE(client.IsConnected());
  EXPECT_STREQ(client.host(), "");
  EXPECT_EQ(client.port(), 0);
  EXPECT_EQ(log.Count("07:08:09:iRet == SOCKET_ERROR:127.0.0.1 " + Port(refusing.port()) + "\n"), 1);

  // Too long to be a host name; refused before any look-up leaves the machine.
  const std::string longHost(300, 'h');
  EXPECT_FALSE(client.Connect(longHost.c_str(), 80));
  // The look-up failure line carries the whole 300-character host and the port.
  EXPECT_EQ(log.Count("07:08:09:if(!pkHostent):" + longHost + " 80\n"), 1);
}

// ------------------------------------------------------- single-part answers

TEST_F(RangeClientTest, KeepAliveConnectionCarriesLaterPieces) {
  RangeClient client;
  // A 5000-byte piece inside the file is fetched with the exact single range, and the guard bytes
  // show nothing beyond it was written.
  ASSERT_EQ(FetchPiece(client, 1000, 5000), Done);
  EXPECT_EQ(Got(5000), Want(1000, 5000));
  EXPECT_TRUE(GuardIntact(5000));
  EXPECT_EQ(RangeLine(0), "Range: bytes=1000-5999");
  ASSERT_EQ(FetchPiece(client, 200000, 100000), Done);
  EXPECT_EQ(Got(100000), Want(200000, 100000));
  // The second piece rides the same connection, and attempt() is 1 because that fetch succeeded on
  // its first request.
  EXPECT_EQ(server_.ConnectionsAccepted(), 1);
  EXPECT_EQ(server_.Requests()[1].onConnection, 1);
  EXPECT_EQ(client.attempt(), 1);
}

// The client keeps a connection only when the answer offers keep-alive. With "close" or no
// Connection header, each of the three fetches opens a new connection.
TEST_F(RangeClientTest, ConnectionIsClosedUnlessTheServerOffersKeepAlive) {
  struct Case {
    const char* name;
    testsrv::ConnectionHeader header;
    int connections;
  };
  const Case cases[] = {
      {"Keep-Alive", testsrv::ConnectionHeader::KeepAlive, 1},
      {"close", testsrv::ConnectionHeader::Close, 3},
      {"no Connection header", testsrv::ConnectionHeader::None, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server(file_, "/file.bin");
    Reply reply;
    reply.connection = c.header;
    server.SetReply(reply);
    ASSERT_TRUE(server.Start());
    RangeClient client;
    for (int32_t i = 0; i < 3; ++i) {
      std::string buf(100, '\0');
      // Pieces of 100 bytes at offsets 0, 100 and 200 must arrive intact under every Connection
      // variant.
      ASSERT_EQ(client.Fetch(server.Url().c_str(), i * 100, 100, reinterpret_cast<uint8_t*>(&buf[0])), Done);
      EXPECT_EQ(buf, Want(i * 100, 100));
    }
    EXPECT_EQ(server.ConnectionsAccepted(), c.connections);
  }
}

// A 200 answer carries the file from offset 0. The client takes the first 1000 bytes of the
// 300,000-byte body and drops the connection.
TEST_F(RangeClientTest, WholeFileAnswerServesOnlyAPieceAtOffsetZero) {
  Reply whole;
  whole.answer = testsrv::Answer::WholeFile;
  server_.SetReply(whole);
  RangeClient client;
  ASSERT_EQ(FetchPiece(client, 0, 1000), Done);
  EXPECT_EQ(Got(1000), Want(0, 1000));
  EXPECT_TRUE(GuardIntact(1000));
  // The rest of the body was left unread, so the connection was closed.
  EXPECT_FALSE(client.IsConnected());

  // At offset 1000 the 200's start of 0 does not match the piece, so it is rejected after a single
  // request.
  EXPECT_EQ(FetchPiece(client, 1000, 1000), Rejected);
  EXPECT_EQ(server_.RequestCount(), 2);  // no retry
}

// Each case runs a fresh server with one fault. Rejected, one request, attempt() of 1 and a closed
// connection together show that an unusable answer ends the piece at once and drops the
// connection.
TEST_F(RangeClientTest, UnusableAnswersRejectThePieceWithoutRetry) {
  struct Case {
    const char* name;
    Reply reply;
    bool twoRange;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, Reply r, bool twoRange = false) { cases.push_back({name, r, twoRange}); };
  {
    Reply r;
    r.answer = testsrv::Answer::WrongStart;
    add("Content-Range one byte off", r);
  }
  for (int status : {301, 302, 404, 416, 500}) {
    Reply r;
    r.answer = testsrv::Answer::Status;
    r.status = status;
    // The nested conditional only picks the trace name for each status.
    add(status == 301 ? "301" : status == 302 ? "302" : status == 404 ? "404" : status == 416 ? "416" : "500", r);
  }
  {
    Reply r;
    r.omitContentRange = true;
    add("206 without Content-Range", r);
  }
  {
    Reply r;
    r.omitContentLength = true;
    add("206 without Content-Length", r);
  }
  {
    // The header names lie beyond the 8,192 bytes that are read.
    Reply r;
    r.paddingBytes = 9000;
    add("header block longer than 8 KiB", r);
  }
  {
    // Two-range mode makes the server answer multipart, and parts without Content-Range fail the
    // part-header parse.
    Reply r;
    r.omitContentRange = true;
    add("parts without Content-Range", r, true);
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server(file_, "/file.bin");
    server.SetReply(c.reply);
    ASSERT_TRUE(server.Start());
    RangeClient client;
    if (c.twoRange) client.SetTwoRangeModeForTest();
    std::string buf(1000, '\x5A');
    EXPECT_EQ(client.Fetch(server.Url().c_str(), 1000, 1000, reinterpret_cast<uint8_t*>(&buf[0])), Rejected);
    EXPECT_EQ(server.RequestCount(), 1);
    EXPECT_EQ(client.attempt(), 1);
    EXPECT_FALSE(client.IsConnected());
  }
}

// Only the first request is cut, after 400 of 2000 body bytes. The retry resumes at 1000 + 400 =
// 1400 with the same last byte, 2999. attempt() becomes 2, and two-range mode stays off because
// the cut was not a header time-out.
TEST_F(RangeClientTest, CutBodyIsResumedFromTheFirstMissingByte) {
  Reply cut;
  cut.cutAfterBodyBytes = 400;
  server_.SetRule(testsrv::FirstRequests(1, cut));
  RangeClient client;
  ASSERT_EQ(FetchPiece(client, 1000, 2000), Done);
  EXPECT_EQ(Got(2000), Want(1000, 2000));
  EXPECT_EQ(RangeLine(0), "Range: bytes=1000-2999");
  EXPECT_EQ(RangeLine(1), "Range: bytes=1400-2999");
  EXPECT_EQ(client.attempt(), 2);
  EXPECT_FALSE(client.twoRangeMode());
}

TEST_F(RangeClientTest, ShortAnswerLeavesTheRestMissingForTheNextAttempt) {
  // A server whose range answer falls short of what was asked (here: the
  // piece runs past the end of the file) must not end the piece as fetched.
  const int32_t size = static_cast<int32_t>(file_.size());
  RangeClient client;
  // The first answer carries only the 100 bytes left in the file. The retry asks for size through
  // size + 199 (offset + 300 - 1), which the server cannot supply, so the piece ends Rejected
  // while the 100 bytes already read stay in place.
  EXPECT_EQ(FetchPiece(client, size - 100, 300), Rejected);
  EXPECT_EQ(Got(100), Want(size - 100, 100));
  EXPECT_EQ(RangeLine(1), "Range: bytes=" + std::to_string(size) + "-" + std::to_string(size + 199));

  // Two short answers that together make the piece.
  const std::string part1 = Want(1000, 50), part2 = Want(1050, 50);
  // The first answer offers keep-alive and carries 50 of the 100 wanted bytes. The client asks for
  // 1050-1099 on the same connection and gets the rest.
  ScriptedPeer peer({
      {"HTTP/1.1 206 Partial Content\r\nConnection: Keep-Alive\r\nContent-Range: bytes 1000-1049/9999\r\n"
       "Content-Length: 50\r\n\r\n" + part1},
      {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1050-1099/9999\r\nContent-Length: 50\r\n\r\n" + part2,
       false, true},
  });
  ASSERT_TRUE(peer.Start());
  std::string buf(100, '\0');
  ASSERT_EQ(client.Fetch(peer.Url().c_str(), 1000, 100, reinterpret_cast<uint8_t*>(&buf[0])), Done);
  EXPECT_EQ(buf, Want(1000, 100));
  ASSERT_EQ(peer.Requests().size(), 2u);
  EXPECT_NE(peer.Requests()[1].find("Range: bytes=1050-1099\r\n"), std::string::npos);
  EXPECT_EQ(peer.Connections(), 1);
}

// One request suffices even though the answer arrives in slow chunks, and two-range mode stays
// off.
TEST_F(RangeClientTest, SlowAnswersWithinTheTimeOutArrive) {
  Reply slow;
  slow.headDelayMs = 100;
  slow.chunkBytes = 1000;
  slow.chunkDelayMs = 40;
  server_.SetReply(slow);
  RangeClient client(kShortTimeoutMs);
  ASSERT_EQ(FetchPiece(client, 1000, 6000), Done);
  EXPECT_EQ(Got(6000), Want(1000, 6000));
  EXPECT_EQ(server_.RequestCount(), 1);
  EXPECT_FALSE(client.twoRangeMode());
}

// ------------------------------------------------------------- time-outs

TEST_F(RangeClientTest, HeaderTimeOutAtALaterOffsetSwitchesToTwoRanges) {
  // The first request at offset 1000 gets no answer within the time-out. The client switches to
  // two-range mode and retries with "0-1,1000-1999", and the extra range does not disturb the
  // piece or the guard bytes.
  Reply stall;
  stall.stall = true;
  server_.SetRule(testsrv::FirstRequests(1, stall));
  RangeClient client(kShortTimeoutMs);
  ASSERT_EQ(FetchPiece(client, 1000, 1000), Done);
  EXPECT_EQ(Got(1000), Want(1000, 1000));
  EXPECT_TRUE(GuardIntact(1000));
  EXPECT_TRUE(client.twoRangeMode());
  EXPECT_EQ(RangeLine(0), "Range: bytes=1000-1999");
  EXPECT_EQ(RangeLine(1), "Range: bytes=0-1,1000-1999");

  // Every later request at a non-zero offset asks for two ranges.
  ASSERT_EQ(FetchPiece(client, 5000, 100), Done);
  EXPECT_EQ(Got(100), Want(5000, 100));
  EXPECT_EQ(RangeLine(2), "Range: bytes=0-1,5000-5099");
  // At offset 0 two-range mode still sends a single range, as in the BuildRequest table.
  ASSERT_EQ(FetchPiece(client, 0, 100), Done);
  EXPECT_EQ(RangeLine(3), "Range: bytes=0-99");
}

// A header time-out at offset 0 retries the same single range and leaves two-range mode off.
TEST_F(RangeClientTest, HeaderTimeOutAtOffsetZeroKeepsSingleRanges) {
  Reply stall;
  stall.stall = true;
  server_.SetRule(testsrv::FirstRequests(1, stall));
  RangeClient client(kShortTimeoutMs);
  ASSERT_EQ(FetchPiece(client, 0, 1000), Done);
  EXPECT_FALSE(client.twoRangeMode());
  EXPECT_EQ(RangeLine(1), "Range: bytes=0-999");
}

// The stall comes after 100 body bytes, so the retry resumes at 1100. Only a time-out while
// waiting for the header block switches modes.
TEST_F(RangeClientTest, TimeOutInsideTheBodyKeepsSingleRanges) {
  Reply stallAtCut;
  stallAtCut.cutAfterBodyBytes = 100;
  stallAtCut.stallAtCut = true;
  server_.SetRule(testsrv::FirstRequests(1, stallAtCut));
  RangeClient client(kShortTimeoutMs);
  ASSERT_EQ(FetchPiece(client, 1000, 1000), Done);
  EXPECT_EQ(Got(1000), Want(1000, 1000));
  EXPECT_FALSE(client.twoRangeMode());
  EXPECT_EQ(RangeLine(1), "Range: bytes=1100-1999");
}

// ------------------------------------------------------- multipart answers

TEST_F(RangeClientTest, MultipartAnswersFillThePieceAndKeepTheConnectionInStep) {
  // Each case varies the part layout and header spelling. The three offsets cover the file's start
  // region, middle and last 1000 bytes (299000-299999).
  struct Case {
    const char* name;
    testsrv::MultipartLayout layout;
    testsrv::Spelling spelling;
  };
  const Case cases[] = {
      {"leading CR LF (nginx)", testsrv::MultipartLayout::LeadingCrlf, testsrv::Spelling::Standard},
      {"no leading CR LF (lighttpd)", testsrv::MultipartLayout::NoLeadingCrlf, testsrv::Spelling::Standard},
      {"parts spelled Content-range (Apache)", testsrv::MultipartLayout::LeadingCrlf,
       testsrv::Spelling::ApacheParts},
      {"every header name in lower case", testsrv::MultipartLayout::LeadingCrlf, testsrv::Spelling::LowerCase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server(file_, "/file.bin");
    Reply reply;
    reply.layout = c.layout;
    reply.spelling = c.spelling;
    server.SetReply(reply);
    ASSERT_TRUE(server.Start());
    RangeClient client;
    client.SetTwoRangeModeForTest();
    // Three pieces over one connection: each answer is read to its closing
    // delimiter and not one byte further.
    for (int32_t offset : {1000, 150000, 299000}) {
      std::string buf(1000, '\0');
      ASSERT_EQ(client.Fetch(server.Url().c_str(), offset, 1000, reinterpret_cast<uint8_t*>(&buf[0])), Done);
      EXPECT_EQ(buf, Want(offset, 1000));
    }
    // One accepted connection shows no answer's bytes were left over or over-read into the next.
    EXPECT_EQ(server.ConnectionsAccepted(), 1);
    EXPECT_EQ(server.Requests()[2].rangeLine, "Range: bytes=0-1,299000-299999");
  }
}

// Lower-case names in a single-part answer are read for pieces at 0, 1000 and near the end.
TEST_F(RangeClientTest, SinglePartAnswerWithLowerCaseNamesIsRead) {
  Reply lower;
  lower.spelling = testsrv::Spelling::LowerCase;
  server_.SetReply(lower);
  RangeClient client;
  for (int32_t offset : {0, 1000, 299000}) {
    SCOPED_TRACE(offset);
    ASSERT_EQ(FetchPiece(client, offset, 1000), Done);
    EXPECT_EQ(Got(1000), Want(offset, 1000));
    EXPECT_TRUE(GuardIntact(1000));
  }
  // "connection: Keep-Alive" kept the connection for every piece.
  EXPECT_EQ(server_.ConnectionsAccepted(), 1);
  EXPECT_TRUE(client.IsConnected());
}

// The server answers the two-range request with only the wanted range as a single part, and its
// start of 7000 matches the piece, so it is used.
TEST_F(RangeClientTest, SinglePartAnswerToTwoRangesIsAccepted) {
  Reply lastOnly;
  lastOnly.answer = testsrv::Answer::LastRangeOnly;
  server_.SetReply(lastOnly);
  RangeClient client;
  client.SetTwoRangeModeForTest();
  ASSERT_EQ(FetchPiece(client, 7000, 3000), Done);
  EXPECT_EQ(Got(3000), Want(7000, 3000));
  EXPECT_EQ(RangeLine(0), "Range: bytes=0-1,7000-9999");
}

// The first part is the 0-1 range with "xy". The second names secondRange and carries data, and
// the closing delimiter follows. Only the second part's start and size decide whether the piece is
// accepted.
std::string TwoPartAnswer(const std::string& secondRange, const std::string& data) {
  return "HTTP/1.1 206 Partial Content\r\nContent-Type: multipart/byteranges; boundary=B\r\n\r\n"
         "\r\n--B\r\nContent-Range: bytes 0-1/9999\r\n\r\nxy"
         "\r\n--B\r\nContent-Range: bytes " + secondRange + "/9999\r\n\r\n" + data + "\r\n--B--\r\n";
}

TEST_F(RangeClientTest, SecondPartMustBeTheWantedRange) {
  struct Case {
    const char* name;
    std::string range;
    std::string data;
  };
  const Case cases[] = {
      {"starts one byte late", "1001-1100", std::string(100, 'w')},
      {"starts at the file start", "0-99", std::string(100, 'w')},
      // Far longer than the piece: nothing may land beyond the destination.
      {"names a huge part", "1000-2000000000", std::string(4000, 'w')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer({{TwoPartAnswer(c.range, c.data), false, true}});
    ASSERT_TRUE(peer.Start());
    RangeClient client;
    client.SetTwoRangeModeForTest();
    // Sixteen guard bytes past the 100-byte piece catch writes beyond the destination.
    std::string buf(100 + 16, '\x5A');
    EXPECT_EQ(client.Fetch(peer.Url().c_str(), 1000, 100, reinterpret_cast<uint8_t*>(&buf[0])), Rejected);
    // All 116 bytes are unchanged: a wrong second part writes nothing, not even inside the piece,
    // and the connection is dropped.
    EXPECT_EQ(buf, std::string(116, '\x5A'));
    EXPECT_FALSE(client.IsConnected());
  }

  // A second part naming exactly 1000-1099 is accepted and fills the piece.
  ScriptedPeer good({{TwoPartAnswer("1000-1099", Want(1000, 100)), false, true}});
  ASSERT_TRUE(good.Start());
  RangeClient client;
  client.SetTwoRangeModeForTest();
  std::string buf(100, '\0');
  ASSERT_EQ(client.Fetch(good.Url().c_str(), 1000, 100, reinterpret_cast<uint8_t*>(&buf[0])), Done);
  EXPECT_EQ(buf, Want(1000, 100));
}

// ------------------------------------------------------------- attempts

TEST_F(RangeClientTest, RefusedConnectionsCost21AttemptsWith500msPauses) {
  // Against a port that refuses connections, each of the kMaxAttempts (21) attempts logs one
  // Connect line and one SOCKET_ERROR line, and the piece ends Unreachable.
  LogCapture log;
  RefusingPort refusing;
  RangeClient client;
  const std::string url = "http://127.0.0.1:" + Port(refusing.port()) + "/file.bin";
  std::string buf(10, '\0');
  EXPECT_EQ(client.Fetch(url.c_str(), 0, 10, reinterpret_cast<uint8_t*>(&buf[0])), Unreachable);
  EXPECT_EQ(client.attempt(), kMaxAttempts);
  EXPECT_EQ(log.Count("07:08:09:Connect(:127.0.0.1 " + Port(refusing.port()) + "\n"), 21);
  EXPECT_EQ(log.Count("07:08:09:iRet == SOCKET_ERROR:127.0.0.1 " + Port(refusing.port()) + "\n"), 21);
}

// Every answer is cut before any body byte. All 21 attempts reach the server, the piece ends
// Unreachable, and two-range mode stays off because no header wait timed out.
TEST_F(RangeClientTest, FailingExchangesCost21Attempts) {
  Reply cutAtOnce;
  cutAtOnce.cutAfterBodyBytes = 0;
  server_.SetReply(cutAtOnce);
  RangeClient client;
  EXPECT_EQ(FetchPiece(client, 1000, 1000), Unreachable);
  EXPECT_EQ(client.attempt(), 21);
  EXPECT_EQ(server_.RequestCount(), 21);
  EXPECT_FALSE(client.twoRangeMode());
}

// A null URL, a URL with no host, a 300-character host and a 5000-character path are all refused
// as Unreachable.
TEST_F(RangeClientTest, UnusableUrlIsUnreachableWithoutTraffic) {
  RangeClient client;
  uint8_t buf[4];
  EXPECT_EQ(client.Fetch(nullptr, 0, 4, buf), Unreachable);
  EXPECT_EQ(client.Fetch("http://", 0, 4, buf), Unreachable);
  EXPECT_EQ(client.Fetch(("http://" + std::string(300, 'h') + "/f").c_str(), 0, 4, buf), Unreachable);
  EXPECT_EQ(client.Fetch(("http://127.0.0.1:" + Port(server_.Port()) + "/" + std::string(5000, 'p')).c_str(), 0,
                         4, buf),
            Unreachable);
  // No connection reached the server even for the long path on its own port, so the request is
  // refused before any connect.
  EXPECT_EQ(server_.ConnectionsAccepted(), 0);
}

// ---------------------------------------------------------- header blocks

TEST(ReadHeaderBlock, EndsAtTheTerminatorWithoutTakingWhatFollows) {
  // The first block stops at its "\r\n\r\n" only after more than 4 bytes;
  // the next read starts exactly where it stopped.
  ScriptedPeer peer({{"\r\n\r\nHTTP/1.1 200 OK\r\nX: y\r\n\r\nBODY--\r\nTAIL", true}});
  ASSERT_TRUE(peer.Start());
  RangeClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port()));
  char area[kHeaderAreaBytes];
  ASSERT_TRUE(client.ReadHeaderBlock(area, "\r\n\r\n"));
  EXPECT_STREQ(area, "\r\n\r\nHTTP/1.1 200 OK\r\nX: y\r\n\r\n");
  // The second read begins at "BODY" right after the first block's terminator, and "TAIL" stays
  // unread.
  ASSERT_TRUE(client.ReadHeaderBlock(area, "--\r\n"));
  EXPECT_STREQ(area, "BODY--\r\n");
}

// Builds a 206 whose Content-Length matches the body. connection is either a full header line with
// its CR LF or empty, which leaves the answer without a Connection header.
std::string KeptAnswer(const char* range, const std::string& body, const char* connection) {
  return std::string("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes ") + range +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + connection + "\r\n" + body;
}

TEST(ReadHeaderBlock, BytesAfterAnAnswerStartTheNextAnswerOnAKeptConnection) {
  // The first send carries the whole first answer and the start of the
  // second one; they are read together but must serve the next piece.
  const std::string second = KeptAnswer("4-5/10", "EF", "Connection: Keep-Alive\r\n");
  // The first send ends 40 bytes into the second answer. The client receives those bytes with the
  // first answer and must use them as the start of the next piece's header.
  ScriptedPeer peer({{KeptAnswer("0-3/10", "ABCD", "Connection: Keep-Alive\r\n") + second.substr(0, 40)},
                     {second.substr(40)}});
  ASSERT_TRUE(peer.Start());
  RangeClient client;
  uint8_t buf[8] = {};
  ASSERT_EQ(client.Fetch(peer.Url().c_str(), 0, 4, buf), Done);
  ASSERT_EQ(client.Fetch(peer.Url().c_str(), 4, 2, buf + 4), Done);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), "ABCDEF");
  EXPECT_EQ(peer.Connections(), 1);
}

// Without a Connection header the client closes after the first answer. The stale 500 behind it
// must be dropped along with the connection, and the second piece comes from a new connection.
TEST(ReadHeaderBlock, BytesReadAheadGoWithAClosedConnection) {
  // Bytes that followed an answer the client closes after must not be taken
  // for the start of the next answer on a new connection.
  ScriptedPeer peer({{KeptAnswer("0-3/10", "ABCD", "") + "HTTP/1.1 500 Stale\r\n\r\n"},
                     {KeptAnswer("4-5/10", "EF", "")}});
  ASSERT_TRUE(peer.Start());
  RangeClient client;
  uint8_t buf[8] = {};
  ASSERT_EQ(client.Fetch(peer.Url().c_str(), 0, 4, buf), Done);
  EXPECT_FALSE(client.IsConnected());
  ASSERT_EQ(client.Fetch(peer.Url().c_str(), 4, 2, buf + 4), Done);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), "ABCDEF");
  EXPECT_EQ(peer.Connections(), 2);
}

// A 9000-byte header line overruns the area. ReadHeaderBlock stores kHeaderAreaSize bytes plus the
// terminating zero, still returns true, and the next read returns the remainder.
TEST(ReadHeaderBlock, CutsALongBlockAt8192BytesAndLeavesTheRest) {
  const std::string head = "HTTP/1.1 200 OK\r\n" + std::string(9000, 'a') + "\r\n\r\n";
  ScriptedPeer peer({{head, true}});
  ASSERT_TRUE(peer.Start());
  RangeClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port()));
  struct {
    char area[kHeaderAreaBytes];
    char after[16];
  } guarded;
  std::memset(&guarded, '#', sizeof guarded);
  ASSERT_TRUE(client.ReadHeaderBlock(guarded.area, "\r\n\r\n"));
  EXPECT_EQ(std::strlen(guarded.area), static_cast<size_t>(kHeaderAreaSize));
  EXPECT_EQ(std::string(guarded.area), head.substr(0, kHeaderAreaSize));
  // The 16 bytes after the area keep their '#', so the cut never writes past kHeaderAreaBytes.
  for (char c : guarded.after) EXPECT_EQ(c, '#');
  ASSERT_TRUE(client.ReadHeaderBlock(guarded.area, "\r\n\r\n"));
  EXPECT_EQ(std::string(guarded.area), head.substr(kHeaderAreaSize));
}

// A peer that closes mid-block fails the read without a time-out error, and the partial bytes stay
// in the area. A silent peer fails with a time-out error.
TEST(ReadHeaderBlock, FailsWhenThePeerClosesOrTimesOut) {
  ScriptedPeer closing({{"HTTP/1.1 2", true, true}});
  ASSERT_TRUE(closing.Start());
  RangeClient client(kShortTimeoutMs);
  char area[kHeaderAreaBytes];
  ASSERT_TRUE(client.Connect("127.0.0.1", closing.Port()));
  EXPECT_FALSE(client.ReadHeaderBlock(area, "\r\n\r\n"));
  EXPECT_FALSE(plat::LastSocketErrorIsTimeout());
  EXPECT_STREQ(area, "HTTP/1.1 2");

  ScriptedPeer silent({{"HTTP/1.1 2", true, false}});
  ASSERT_TRUE(silent.Start());
  // Connecting the same client to another port replaces the first connection.
  ASSERT_TRUE(client.Connect("127.0.0.1", silent.Port()));
  EXPECT_FALSE(client.ReadHeaderBlock(area, "\r\n\r\n"));
  EXPECT_TRUE(plat::LastSocketErrorIsTimeout());
}

// ------------------------------------------------------ header download

std::string DownloadHeaderLines(const std::string& url, const std::string& connectLine) {
  // Expected log text for one successful DownloadHeader: two step lines, the Connect line, then
  // six more step lines, each stamped with the frozen time and carrying the URL.
  std::string text;
  for (const char* step : {"start11", "start22211"}) text += "07:08:09:DownloadHeader " + std::string(step) + ":" + url + "\n";
  text += connectLine;
  for (const char* step : {"start333333", "start44444", "start5555555", "start66666", "start777777", "start888888"}) {
    text += "07:08:09:DownloadHeader " + std::string(step) + ":" + url + "\n";
  }
  return text;
}

// DownloadHeader asks for the first *length bytes (20 here, so the range is 0-19). It returns 0,
// leaves length at 20, logs every step and keeps the keep-alive connection.
TEST_F(RangeClientTest, DownloadHeaderFetchesTheFirstBytesAndLogsEveryStep) {
  LogCapture log;
  RangeClient client;
  std::vector<uint8_t> dest(65536, 0);
  int32_t length = 20;
  ASSERT_EQ(client.DownloadHeader(server_.Url().c_str(), dest.data(), 65536, &length), 0);
  EXPECT_EQ(length, 20);
  EXPECT_EQ(std::string(dest.begin(), dest.begin() + 20), Want(0, 20));
  EXPECT_EQ(RangeLine(0), "Range: bytes=0-19");
  EXPECT_EQ(log.Text(), DownloadHeaderLines(server_.Url(), "07:08:09:Connect(:127.0.0.1 " + Port(server_.Port()) + "\n"));
  EXPECT_TRUE(client.IsConnected());  // keep-alive
}

// A 200 answer hands over its whole 5000-byte body when the destination holds 65536 bytes, and
// length becomes 5000.
TEST(DownloadHeader, TakesTheWholeBodyOfA200OnlyWhenItFits) {
  const std::string file = Pattern(5000);
  TestHttpServer server(file, "/file.bin");
  Reply whole;
  whole.answer = testsrv::Answer::WholeFile;
  server.SetReply(whole);
  ASSERT_TRUE(server.Start());

  RangeClient client;
  std::vector<uint8_t> dest(65536, 0);
  int32_t length = 20;
  ASSERT_EQ(client.DownloadHeader(server.Url().c_str(), dest.data(), 65536, &length), 0);
  EXPECT_EQ(length, 5000);
  EXPECT_EQ(std::string(dest.begin(), dest.begin() + 5000), file);

  // One byte too small: refused before a byte is written, and the unread
  // body does not stay on the connection.
  std::vector<uint8_t> small(4999 + 16, 0x5A);
  length = 20;
  // With 4999 bytes of room the call returns 3, length stays 20, and neither the destination nor
  // its 16 guard bytes change.
  EXPECT_EQ(client.DownloadHeader(server.Url().c_str(), small.data(), 4999, &length), 3);
  EXPECT_EQ(length, 20);
  EXPECT_EQ(small, std::vector<uint8_t>(4999 + 16, 0x5A));
  EXPECT_FALSE(client.IsConnected());
}

// Return codes: 1 for an unusable URL, 2 when no usable exchange happens, and 3 when an answer
// arrives but cannot be used.
TEST_F(RangeClientTest, DownloadHeaderFailuresGiveTheirCodes) {
  std::vector<uint8_t> dest(65536, 0);
  {
    LogCapture log;
    RangeClient client;
    int32_t length = 20;
    EXPECT_EQ(client.DownloadHeader(nullptr, dest.data(), 65536, &length), 1);
    EXPECT_EQ(client.DownloadHeader("http://", dest.data(), 65536, &length), 1);
    // An unusable URL stops after the first step line, which is still written even for a null URL
    // (with an empty URL text).
    EXPECT_EQ(log.Text(), "07:08:09:DownloadHeader start11:\n07:08:09:DownloadHeader start11:http://\n");
  }
  {
    SCOPED_TRACE("refused");
    LogCapture log;
    RefusingPort refusing;
    RangeClient client;
    int32_t length = 20;
    const std::string url = "http://127.0.0.1:" + Port(refusing.port()) + "/file.bin";
    EXPECT_EQ(client.DownloadHeader(url.c_str(), dest.data(), 65536, &length), 2);
    // DownloadHeader gives up after three Connect attempts rather than kMaxAttempts, logs one
    // connect-failure line with the host alone, and never reaches the later steps.
    EXPECT_EQ(log.Count("07:08:09:Connect(:127.0.0.1 " + Port(refusing.port()) + "\n"), 3);
    EXPECT_EQ(log.Count("07:08:09:连接服务器失败:127.0.0.1\n"), 1);
    EXPECT_EQ(log.Count("start333333"), 0);
  }
  {
    SCOPED_TRACE("404 leaves the connection open");
    TestHttpServer server(file_, "/other.bin");
    ASSERT_TRUE(server.Start());
    RangeClient client;
    int32_t length = 20;
    const std::string url = "http://127.0.0.1:" + Port(server.Port()) + "/file.bin";
    // A 404 for a path the server does not hold gives 3, and the connection stays open.
    EXPECT_EQ(client.DownloadHeader(url.c_str(), dest.data(), 65536, &length), 3);
    EXPECT_TRUE(client.IsConnected());
  }
  struct Case {
    const char* name;
    Reply reply;
  };
  Reply stall;
  stall.stall = true;
  Reply cut;
  cut.cutAfterBodyBytes = 5;
  // A stalled answer and a body cut after 5 bytes both give 2 and close the connection. Two-range
  // mode stays off because DownloadHeader reads from offset 0.
  for (const Case& c : {Case{"no answer within the time-out", stall}, Case{"body cut off", cut}}) {
    SCOPED_TRACE(c.name);
    TestHttpServer server(file_, "/file.bin");
    server.SetReply(c.reply);
    ASSERT_TRUE(server.Start());
    RangeClient client(kShortTimeoutMs);
    int32_t length = 20;
    EXPECT_EQ(client.DownloadHeader(server.Url().c_str(), dest.data(), 65536, &length), 2);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.twoRangeMode());
  }
}

}  // namespace
