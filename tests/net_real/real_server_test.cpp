// The range engine against real HTTP servers on loopback: nginx, Apache httpd
// and lighttpd, each started from its own config with a 1.5 MiB random file.
// Each server answers in its own way (header spelling, multipart layout,
// keep-alive); these tests pin what the engine gets from each one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "net/download_manager.h"
#include "net/range_client.h"
#include "platform/clock.h"
#include "tests/support/raw_client.h"
#include "tests/support/real_servers.h"
#include "tests/support/test_http_server.h"
#include "update/status_board.h"

namespace {

using realsrv::AccessEntry;
using realsrv::Kind;
using realsrv::RealServer;

constexpr int32_t kFileSize = 1536 * 1024 + 77;  // not a multiple of any piece size
const char kFileName[] = "RezovaZOZiraZozevOVire.zod";

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(gen() & 0xFF);
  return s;
}

// Shows an answer with its control and binary bytes escaped, for the log.
std::string Escaped(const std::string& bytes, size_t limit = 2000) {
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// nginx and Apache answer "Connection: keep-alive"/"Keep-Alive"; lighttpd
// sends no Connection header at all, so the engine closes after each answer.
bool EngineKeepsConnectionsTo(Kind kind) { return kind != Kind::Lighttpd; }

class Collector : public TeDownloadCall {
 public:
  void OnDownloadDone(TaskId id, const uint8_t* data, int32_t length) override {
    done[id] = data != nullptr ? std::string(reinterpret_cast<const char*>(data),
                                             static_cast<size_t>(length))
                               : std::string();
    failed[id] = data == nullptr;
  }
  std::map<TaskId, std::string> done;
  std::map<TaskId, bool> failed;
};

// Polls until `count` tasks have been reported or about 60 s have passed.
bool PollUntil(DownloadManager& manager, Collector& collector, size_t count) {
  for (int i = 0; i < 30000 && collector.done.size() < count; ++i) {
    manager.PollCompleted();
    if (collector.done.size() < count) plat::SleepMs(2);
  }
  return collector.done.size() >= count;
}

class RealServerTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (!RealServer::Installed(GetParam())) {
      GTEST_SKIP() << realsrv::KindName(GetParam()) << " is not installed";
    }
    // Engine log lines go to a folder without a Log subfolder: dropped.
    std::snprintf(g_status.baseFolder, sizeof g_status.baseFolder, "%s", "/nonexistent-au-base");
    file_ = RandomBytes(kFileSize, 20261215u + static_cast<uint32_t>(GetParam()));
    server_ = std::make_unique<RealServer>(GetParam());
    ASSERT_TRUE(server_->PutFile(kFileName, file_));
    ASSERT_TRUE(server_->Start()) << server_->Error();
    url_ = server_->Url(kFileName);
  }

  std::string Slice(int32_t offset, int32_t length) const {
    return file_.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
  }

  // The access log once the server has written all of it.
  std::vector<AccessEntry> StopAndReadLog() {
    server_->Stop();
    return server_->AccessLog();
  }

  std::string file_;
  std::unique_ptr<RealServer> server_;
  std::string url_;
};

std::string ParamName(const ::testing::TestParamInfo<Kind>& info) {
  return realsrv::KindName(info.param);
}

TEST_P(RealServerTest, SingleRangesArriveByteForByteOrAreRefused) {
  struct Case {
    int32_t offset;
    int32_t length;
    PieceState state;
  };
  const Case cases[] = {
      {0, 20, Done},
      {0, 65536, Done},
      {1, 1, Done},
      {777777, 4096, Done},
      {131072 * 3 + 5, 200000, Done},
      {kFileSize - 100, 100, Done},
      {kFileSize - 1, 1, Done},
      // Past the end: every server answers 416.
      {kFileSize, 10, Rejected},
      // Running over the end: the servers send the 10 bytes there are (206),
      // then 416 for the rest; the piece must not count as fetched.
      {kFileSize - 10, 100, Rejected},
  };
  RangeClient client;
  for (const Case& c : cases) {
    std::string got(static_cast<size_t>(c.length) + 8, '\x5A');
    PieceState state = client.Fetch(url_.c_str(), c.offset, c.length,
                                     reinterpret_cast<uint8_t*>(&got[0]));
    ASSERT_EQ(state, c.state) << "offset " << c.offset << " length " << c.length;
    if (c.state == Done) {
      EXPECT_EQ(got.substr(0, static_cast<size_t>(c.length)), Slice(c.offset, c.length))
          << "offset " << c.offset;
      EXPECT_EQ(got.substr(static_cast<size_t>(c.length)), std::string(8, '\x5A'));
    }
  }
}

TEST_P(RealServerTest, HeaderDownloadReadsTheFirstTwentyBytes) {
  DownloadManager manager;
  std::vector<uint8_t> dest(65536, 0xEE);
  int32_t length = 20;
  ASSERT_EQ(manager.FetchHeader(url_.c_str(), dest.data(), 65536, &length), 1);
  EXPECT_EQ(length, 20);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dest.data()), 20), Slice(0, 20));
  EXPECT_EQ(dest[20], 0xEE);
  manager.Stop();
}

TEST_P(RealServerTest, RangeSpanningFourWorkersArrivesIntact) {
  const int32_t offset = 12345, length = 1024 * 1024 + 3;
  const std::vector<int32_t> pieces = DownloadManager::PieceLengths(length);
  ASSERT_EQ(pieces.size(), 4u);

  Collector collector;
  DownloadManager manager;
  manager.Start(&collector);
  ASSERT_EQ(manager.SetUrl(url_.c_str()), 1);
  TaskId id = manager.RequestRange(offset, length);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(PollUntil(manager, collector, 1));
  manager.Stop();
  ASSERT_FALSE(collector.failed[id]);
  EXPECT_TRUE(collector.done[id] == Slice(offset, length)) << "bytes differ";

  // The server saw exactly the four pieces, each asked for once.
  std::set<std::string> asked, expected;
  for (const AccessEntry& e : StopAndReadLog()) {
    EXPECT_EQ(e.status, 206);
    asked.insert(e.range);
  }
  int32_t at = offset;
  for (int32_t n : pieces) {
    expected.insert("bytes=" + std::to_string(at) + "-" + std::to_string(at + n - 1));
    at += n;
  }
  EXPECT_EQ(asked, expected);
}

TEST_P(RealServerTest, ManySmallTasksShareTheWorkersConnections) {
  std::mt19937 gen(7);
  std::map<TaskId, std::pair<int32_t, int32_t>> asked;
  Collector collector;
  DownloadManager manager;
  manager.Start(&collector);
  ASSERT_EQ(manager.SetUrl(url_.c_str()), 1);
  const int kTasks = 60;
  for (int i = 0; i < kTasks; ++i) {
    int32_t length = 1 + static_cast<int32_t>(gen() % 65536);
    int32_t offset = static_cast<int32_t>(gen() % static_cast<uint32_t>(kFileSize - length));
    TaskId id = manager.RequestRange(offset, length);
    ASSERT_NE(id, 0u);
    asked[id] = {offset, length};
  }
  ASSERT_TRUE(PollUntil(manager, collector, kTasks));
  manager.Stop();
  for (const auto& a : asked) {
    ASSERT_FALSE(collector.failed[a.first]) << "task " << a.first;
    EXPECT_TRUE(collector.done[a.first] == Slice(a.second.first, a.second.second))
        << "task " << a.first;
  }

  std::vector<AccessEntry> log = StopAndReadLog();
  EXPECT_EQ(log.size(), static_cast<size_t>(kTasks));
  if (EngineKeepsConnectionsTo(GetParam())) {
    EXPECT_LE(server_->ConnectionsInAccessLog(), kWorkerCount);
  } else {
    EXPECT_EQ(server_->ConnectionsInAccessLog(), kTasks);
  }
}

TEST_P(RealServerTest, ConsecutiveFetchesReuseOneConnectionWhenOffered) {
  RangeClient client;
  const int kFetches = 10;
  std::string got(5000, '\0');
  for (int i = 0; i < kFetches; ++i) {
    const int32_t offset = 100000 * i + 17;
    ASSERT_EQ(client.Fetch(url_.c_str(), offset, 5000, reinterpret_cast<uint8_t*>(&got[0])), Done);
    EXPECT_TRUE(got == Slice(offset, 5000)) << "fetch " << i;
    EXPECT_EQ(client.IsConnected(), EngineKeepsConnectionsTo(GetParam())) << "after fetch " << i;
  }
  std::vector<AccessEntry> log = StopAndReadLog();
  EXPECT_EQ(log.size(), static_cast<size_t>(kFetches));
  EXPECT_EQ(server_->ConnectionsInAccessLog(), EngineKeepsConnectionsTo(GetParam()) ? 1 : kFetches);
}

// A receive time-out at a later offset switches a client to the two-range
// form for good; every real server then answers multipart/byteranges, each in
// its own spelling and layout, and every later piece arrives intact.
TEST_P(RealServerTest, TwoRangeFormAfterATimeout) {
  // The switch is thrown by a local server that stalls its first answer.
  testsrv::TestHttpServer staller(RandomBytes(4096, 1), "/stall.bin");
  staller.SetRule(testsrv::FirstRequests(1, [] {
    testsrv::Reply r;
    r.stall = true;
    return r;
  }()));
  ASSERT_TRUE(staller.Start());
  RangeClient client(300);
  std::string got(100, '\0');
  ASSERT_EQ(client.Fetch(staller.Url().c_str(), 1000, 100, reinterpret_cast<uint8_t*>(&got[0])), Done);
  ASSERT_TRUE(client.twoRangeMode());

  struct Piece {
    int32_t offset;
    int32_t length;
  };
  // Offset 0 always asks for a single range; the others for "0-1," and theirs.
  const Piece pieces[] = {{500000, 70000}, {kFileSize - 1000, 1000}, {0, 20}, {100, 65536}};
  for (const Piece& p : pieces) {
    got.assign(static_cast<size_t>(p.length), '\0');
    ASSERT_EQ(client.Fetch(url_.c_str(), p.offset, p.length, reinterpret_cast<uint8_t*>(&got[0])), Done)
        << "offset " << p.offset;
    EXPECT_TRUE(got == Slice(p.offset, p.length)) << "bytes differ at offset " << p.offset;
  }
  client.Close();

  std::vector<AccessEntry> log = StopAndReadLog();
  ASSERT_EQ(log.size(), sizeof pieces / sizeof pieces[0]);
  for (size_t i = 0; i < log.size(); ++i) {
    const Piece& p = pieces[i];
    const std::string last = std::to_string(p.offset) + "-" + std::to_string(p.offset + p.length - 1);
    EXPECT_EQ(log[i].range, p.offset == 0 ? "bytes=" + last : "bytes=0-1," + last);
    EXPECT_EQ(log[i].status, 206);
  }
  const int pieceCount = static_cast<int>(sizeof pieces / sizeof pieces[0]);
  EXPECT_EQ(server_->ConnectionsInAccessLog(), EngineKeepsConnectionsTo(GetParam()) ? 1 : pieceCount);
}

// What each server sends back for the engine's own request texts. Printed in
// full so that a changed server shows up in the test log, and checked for
// the details the engine depends on.
TEST_P(RealServerTest, AnswersToTheEnginesRequestsAsSent) {
  RangeClient builder;
  ASSERT_TRUE(builder.Connect("127.0.0.1", server_->Port()));
  builder.SetPath((std::string("/") + kFileName).c_str());
  char single[kHeaderAreaBytes] = {};
  ASSERT_TRUE(builder.BuildRequest(single, 1000, 100));
  builder.SetTwoRangeModeForTest();
  char two[kHeaderAreaBytes] = {};
  ASSERT_TRUE(builder.BuildRequest(two, 1000, 10));
  builder.Close();

  std::string singleAnswer, twoAnswer, head, body;
  const uint16_t port = server_->Port();
  ASSERT_TRUE(testsrv::RawExchange(port, single, 400, &singleAnswer));
  ASSERT_TRUE(testsrv::RawExchange(port, two, 400, &twoAnswer));
  std::printf("---- %s, request:\n%s---- answer:\n%s\n---- two-range request:\n%s---- answer:\n%s\n----\n",
              realsrv::KindName(GetParam()), Escaped(single).c_str(),
              Escaped(singleAnswer).c_str(), Escaped(two).c_str(), Escaped(twoAnswer).c_str());

  testsrv::SplitHead(singleAnswer, &head, &body);
  EXPECT_EQ(head.substr(9, 3), "206");
  EXPECT_NE(head.find("Content-Range: bytes 1000-1099/" + std::to_string(kFileSize) + "\r\n"),
            std::string::npos);
  EXPECT_NE(head.find("Content-Length: 100\r\n"), std::string::npos);
  EXPECT_TRUE(body == Slice(1000, 100));

  struct Expect {
    Kind kind;
    const char* connection;  // nullptr: no Connection header
    bool leadingCrlf;
    const char* partRange;
  };
  const Expect expects[] = {
      {Kind::Nginx, "Connection: keep-alive\r\n", true, "Content-Range: bytes "},
      {Kind::Apache, "Connection: Keep-Alive\r\n", true, "Content-range: bytes "},
      {Kind::Lighttpd, nullptr, false, "Content-Range: bytes "},
  };
  for (const Expect& e : expects) {
    if (e.kind != GetParam()) continue;
    if (e.connection != nullptr) {
      EXPECT_NE(head.find(e.connection), std::string::npos);
    } else {
      EXPECT_EQ(head.find("Connection"), std::string::npos);
    }
    testsrv::SplitHead(twoAnswer, &head, &body);
    EXPECT_EQ(head.substr(9, 3), "206");
    EXPECT_NE(head.find("Content-Type: multipart/byteranges"), std::string::npos);
    const std::string opening = e.leadingCrlf ? "\r\n--" : "--";
    EXPECT_EQ(body.compare(0, opening.size(), opening), 0);
    EXPECT_NE(body.find(std::string(e.partRange) + "0-1/"), std::string::npos);
    EXPECT_NE(body.find(std::string(e.partRange) + "1000-1009/"), std::string::npos);
    EXPECT_EQ(body.substr(body.size() - 4), "--\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServerTest,
                         ::testing::Values(Kind::Nginx, Kind::Apache, Kind::Lighttpd), ParamName);

}  // namespace
