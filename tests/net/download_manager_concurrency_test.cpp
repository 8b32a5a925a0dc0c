// The download manager with all four workers busy at once; built to run
// under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "net/download_manager.h"
#include "tests/net/manager_fixture.h"
#include "tests/support/test_http_server.h"

namespace {

using nettest::Delivery;
using nettest::Pattern;
using nettest::PollUntil;
using nettest::Recorder;
using testsrv::Reply;
using testsrv::TestHttpServer;

// The slice of file_ a task asked for.
struct Range {
  int32_t offset;
  int32_t length;
};

class ManagerConcurrencyTest : public ::testing::Test {
 protected:
  ManagerConcurrencyTest() : file_(Pattern(2000000)), server_(file_, "/file.bin"), recorder_(&manager_) {}
  void SetUp() override { ASSERT_TRUE(server_.Start()); }
  // Stop runs even when an assertion ended the test early, so the workers are ended before the
  // members go.
  void TearDown() override { manager_.Stop(); }

  // Both the reported length and the bytes must equal that slice.
  bool Matches(const Delivery& d, const Range& r) const {
    return d.length == r.length && d.data == file_.substr(static_cast<size_t>(r.offset), static_cast<size_t>(r.length));
  }

  std::string file_;
  TestHttpServer server_;
  DownloadManager manager_;
  Recorder recorder_;
};

TEST_F(ManagerConcurrencyTest, ManyTasksInFlightAllArriveIntact) {
  ASSERT_EQ(manager_.Start(&recorder_), 1);
  ASSERT_EQ(manager_.SetUrl(server_.Url().c_str()), 1);
  std::map<TaskId, Range> wanted;
  for (int32_t i = 0; i < 40; ++i) {
    // From 32-byte headers to ranges that use all four workers.
    const int32_t length = (i % 4 == 0) ? 32 : (i % 4 == 1) ? 5000 : (i % 4 == 2) ? 140000 : 600000;
    // Lengths cycle through 32, 5000, 140000 and 600000. Taking the offset modulo 2000000 minus
    // the length keeps each range inside the file: for i = 3, 113439 mod 1400000 = 113439, ending
    // at 713439.
    const int32_t offset = (i * 37813) % (2000000 - length);
    const TaskId id = manager_.RequestRange(offset, length);
    ASSERT_NE(id, 0u);
    wanted[id] = Range{offset, length};
    if (i % 7 == 0) manager_.PollCompleted();  // deliveries interleave with requests
  }
  // Waits until all 40 deliveries have been recorded.
  ASSERT_TRUE(PollUntil(manager_, recorder_, wanted.size(), 60000));
  std::map<TaskId, int> seen;
  for (const Delivery& d : recorder_.deliveries) {
    SCOPED_TRACE(d.id);
    ++seen[d.id];
    // Each delivery must carry an id that RequestRange returned.
    ASSERT_EQ(wanted.count(d.id), 1u);
    EXPECT_TRUE(Matches(d, wanted[d.id]));
    // Four zero bytes must follow the data in the delivered buffer.
    EXPECT_EQ(d.tail, std::string(4, '\0'));
  }
  EXPECT_EQ(seen.size(), wanted.size());  // each task reported exactly once
  EXPECT_EQ(manager_.IsIdle(), 1);
  // The final callback already sees the manager idle.
  EXPECT_EQ(recorder_.deliveries.back().idleInside, 1);
}

TEST_F(ManagerConcurrencyTest, CallbacksThatRequestMoreRangesKeepTheWorkersBusy) {
  ASSERT_EQ(manager_.Start(&recorder_), 1);
  ASSERT_EQ(manager_.SetUrl(server_.Url().c_str()), 1);
  std::map<TaskId, Range> wanted;
  const int kTotal = 30;
  int requested = 0;
  // ASSERT_NE inside the lambda returns only from the lambda, not from the test.
  auto request = [&](int32_t offset, int32_t length) {
    const TaskId id = manager_.RequestRange(offset, length);
    ASSERT_NE(id, 0u);
    wanted[id] = Range{offset, length};
    ++requested;
  };
  // Each delivery asks for two more ranges until kTotal have been asked for.
  recorder_.then = [&](const Delivery& d) {
    for (int k = 0; k < 2 && requested < kTotal; ++k) {
      // Offsets stay below 1500000, far enough from the 2000000-byte end for the 50000-byte second
      // length; delivery 1 asks for 20000 bytes at 20011.
      request(static_cast<int32_t>(d.id) * 20011 % 1500000, 20000 + 30000 * k);
    }
  };
  // Two starting requests, then two per delivery: 14 deliveries bring the total to 30.
  request(0, 300000);
  request(700000, 64);
  ASSERT_TRUE(PollUntil(manager_, recorder_, kTotal, 60000));
  for (const Delivery& d : recorder_.deliveries) {
    SCOPED_TRACE(d.id);
    EXPECT_TRUE(Matches(d, wanted[d.id]));
  }
  EXPECT_EQ(manager_.IsIdle(), 1);
}

TEST_F(ManagerConcurrencyTest, StopWhileWorkIsQueuedInFlightAndUnpolled) {
  // Slowed answers keep the workers busy while Stop arrives.
  Reply slow;
  // Answers go out in 16384-byte chunks, with a pause of 5 between them.
  slow.chunkBytes = 16384;
  slow.chunkDelayMs = 5;
  server_.SetReply(slow);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // The recorder spans all rounds, so this round counts from what earlier rounds left.
    const size_t before = recorder_.deliveries.size();
    ASSERT_EQ(manager_.Start(&recorder_), 1);
    ASSERT_EQ(manager_.SetUrl(server_.Url().c_str()), 1);
    // Offsets reach 950000 and lengths 119000, all inside the file.
    for (int32_t i = 0; i < 20; ++i) ASSERT_NE(manager_.RequestRange(i * 50000, 100000 + i * 1000), 0u);
    // Some results are delivered, some wait unpolled, some pieces are queued.
    ASSERT_TRUE(PollUntil(manager_, recorder_, before + 1, 30000));
    // Stop lands 0, 20 or 40 after the first delivery, catching different mixes of work.
    plat::SleepMs(static_cast<uint32_t>(20 * round));
    manager_.Stop();
    const size_t delivered = recorder_.deliveries.size();
    manager_.PollCompleted();
    EXPECT_EQ(recorder_.deliveries.size(), delivered);  // nothing after Stop
    // Stop leaves the manager idle each round, and the next Start works again.
    EXPECT_EQ(manager_.IsIdle(), 1);
  }
}

}  // namespace
