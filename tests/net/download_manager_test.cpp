/*
 * Exercises DownloadManager against a local HTTP server that serves a 1,200,000-byte pattern.
 * RequestRange splits each range into pieces that workers fetch as HTTP Range requests; the pieces
 * come back whole in one buffer, which reaches the callback through PollCompleted on the test's
 * thread. The tests pin id numbering and refusals, the piece split and result order. They also pin
 * idle reporting, the memory budget for task buffers, buffer reuse, jobs run on a worker before
 * the result, and Stop or destruction discarding pending work without callbacks. FetchHeader is
 * checked apart, as a single fetch on its own connection that logs start and end lines.
 */
#include "net/download_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "tests/net/log_capture.h"
#include "tests/net/manager_fixture.h"
#include "tests/net/scripted_peer.h"
#include "tests/support/test_http_server.h"

namespace {

using nettest::Delivery;
using nettest::LogCapture;
using nettest::Pattern;
using nettest::PollUntil;
using nettest::Recorder;
using testsrv::RecordedRequest;
using testsrv::Reply;
using testsrv::TestHttpServer;

// Serves a 1,200,000-byte pattern at /file.bin; Stop in TearDown ends the workers even when a test
// stopped early.
class DownloadManagerTest : public ::testing::Test {
 protected:
  DownloadManagerTest() : file_(Pattern(1200000)), server_(file_, "/file.bin"), recorder_(&manager_) {}
  void SetUp() override { ASSERT_TRUE(server_.Start()); }
  void TearDown() override { manager_.Stop(); }

  void StartWithUrl() {
    ASSERT_EQ(manager_.Start(&recorder_), 1);
    ASSERT_EQ(manager_.SetUrl(server_.Url().c_str()), 1);
  }
  std::string Want(int32_t offset, int32_t length) const {
    return file_.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
  }
  // Pieces go out on parallel workers and reach the server in any order, so the Range lines are
  // sorted before comparing.
  std::vector<std::string> SortedRangeLines() const {
    std::vector<std::string> lines;
    for (const RecordedRequest& r : server_.Requests()) lines.push_back(r.rangeLine);
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  std::string file_;
  TestHttpServer server_;
  DownloadManager manager_;
  Recorder recorder_;
};

TEST(DownloadManagerIds, CountUpFromOneAndRefusalsUseNone) {
  // Without Start no worker takes the pieces; Stop frees them.
  DownloadManager manager;
  EXPECT_EQ(manager.RequestRange(0, 32), 0u);  // no URL yet
  EXPECT_EQ(manager.SetUrl(nullptr), 0);
  // "abcd" is refused here while "abcde" is taken further down.
  EXPECT_EQ(manager.SetUrl("abcd"), 0);
  EXPECT_EQ(manager.RequestRange(0, 32), 0u);
  EXPECT_EQ(manager.IsIdle(), 1);
  ASSERT_EQ(manager.SetUrl("http://127.0.0.1:1/f"), 1);

  // The first accepted range gets id 1; refused calls take no id, since the next accepted one gets
  // 2.
  EXPECT_EQ(manager.RequestRange(0, 32), 1u);
  struct Refused {
    int32_t offset;
    int32_t length;
  };
  // Refused: a negative offset, a zero or negative length, a length of 104857600, and 2147483647 +
  // 2, whose last byte 2147483648 does not fit in int32.
  for (Refused r : {Refused{-1, 10}, Refused{0, 0}, Refused{0, -5}, Refused{0, 104857600},
                    Refused{2147483647, 2}}) {
    SCOPED_TRACE(std::to_string(r.offset) + "," + std::to_string(r.length));
    EXPECT_EQ(manager.RequestRange(r.offset, r.length), 0u);
  }
  // One byte under the length limit is taken.
  EXPECT_EQ(manager.RequestRange(0, 104857599), 2u);
  // The last byte, 2147483646 + 2 - 1 = 2147483647, is the int32 maximum, so this range is taken.
  EXPECT_EQ(manager.RequestRange(2147483646, 2), 3u);
  // Queued tasks count as outstanding although no worker runs.
  EXPECT_EQ(manager.IsIdle(), 0);

  // A refused SetUrl empties the stored URL.
  EXPECT_EQ(manager.SetUrl("abc"), 0);
  EXPECT_EQ(manager.RequestRange(0, 32), 0u);
  ASSERT_EQ(manager.SetUrl("abcde"), 1);
  EXPECT_EQ(manager.RequestRange(0, 32), 4u);

  // Stop drops the four queued tasks and leaves the manager idle.
  manager.Stop();
  EXPECT_EQ(manager.IsIdle(), 1);
  manager.Stop();  // nothing left to do
}

// The cases fit a count of length / 131072 rounded up and capped at four, with each piece length /
// count and the last taking the remainder: 262145 needs three, 262145 / 3 = 87381, and the last
// gets 262145 - 2 * 87381 = 87383.
TEST(DownloadManagerSplit, PiecesAreAtLeast128KiBAndAtMostFour) {
  struct Case {
    int32_t length;
    std::vector<int32_t> pieces;
  };
  const Case cases[] = {
      {1, {1}},
      {32, {32}},
      {131072, {131072}},
      {131073, {65536, 65537}},
      {262144, {131072, 131072}},
      {262145, {87381, 87381, 87383}},
      {300000, {100000, 100000, 100000}},
      {524289, {131072, 131072, 131072, 131073}},
      {1000000, {250000, 250000, 250000, 250000}},
      {104857599, {26214399, 26214399, 26214399, 26214402}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(DownloadManager::PieceLengths(c.length), c.pieces);
  }
}

TEST_F(DownloadManagerTest, RangeArrivesWholeFromItsPieces) {
  StartWithUrl();
  const TaskId id = manager_.RequestRange(1000, 300000);
  ASSERT_EQ(id, 1u);
  ASSERT_TRUE(PollUntil(manager_, recorder_, 1));
  const Delivery& d = recorder_.deliveries[0];
  EXPECT_EQ(d.id, id);
  EXPECT_EQ(d.length, 300000);
  EXPECT_TRUE(d.data == Want(1000, 300000));
  // Four zero bytes follow the data in the delivered buffer.
  EXPECT_EQ(d.tail, std::string(4, '\0'));
  // 300000 bytes make three pieces of 100000, and the Range ends are inclusive: bytes 1000 to
  // 100999.
  EXPECT_EQ(SortedRangeLines(), (std::vector<std::string>{"Range: bytes=1000-100999",
                                                          "Range: bytes=101000-200999",
                                                          "Range: bytes=201000-300999"}));
  EXPECT_EQ(manager_.IsIdle(), 1);
}

TEST_F(DownloadManagerTest, SmallRangeCostsOneExchange) {
  StartWithUrl();
  ASSERT_NE(manager_.RequestRange(0, 32), 0u);
  ASSERT_TRUE(PollUntil(manager_, recorder_, 1));
  EXPECT_EQ(recorder_.deliveries[0].data, Want(0, 32));
  EXPECT_EQ(SortedRangeLines(), std::vector<std::string>{"Range: bytes=0-31"});
}

TEST_F(DownloadManagerTest, ResultsComeInTheOrderTasksEnded) {
  // Task A's answer is held back, so B, requested later, ends first.
  server_.SetRule([](const RecordedRequest& r) {
    Reply reply;
    // Only the piece at offset 0, task A, has its reply head held back by 400.
    if (r.WantedOffset() == 0) reply.headDelayMs = 400;
    return reply;
  });
  StartWithUrl();
  const TaskId a = manager_.RequestRange(0, 100);
  const TaskId b = manager_.RequestRange(5000, 100);
  ASSERT_TRUE(PollUntil(manager_, recorder_, 2));
  // Delivery order follows completion, not request order.
  EXPECT_EQ(recorder_.deliveries[0].id, b);
  EXPECT_EQ(recorder_.deliveries[1].id, a);
  EXPECT_EQ(recorder_.deliveries[1].data, Want(0, 100));
}

TEST_F(DownloadManagerTest, OneRejectedPieceFailsTheTaskOnceAfterTheOthers) {
  // 400,000 bytes at 0 make pieces at 0, 100000, 200000 and 300000. The
  // second is refused at once while the others take their time.
  server_.SetRule([](const RecordedRequest& r) {
    Reply reply;
    if (r.WantedOffset() == 100000) {
      reply.answer = testsrv::Answer::Status;
      reply.status = 404;
    } else {
      reply.headDelayMs = 300;
    }
    return reply;
  });
  StartWithUrl();
  const TaskId id = manager_.RequestRange(0, 400000);
  ASSERT_TRUE(PollUntil(manager_, recorder_, 1));
  // By the time the failure is reported every piece has been answered.
  EXPECT_EQ(server_.RequestCount(), 4);
  const Delivery& d = recorder_.deliveries[0];
  EXPECT_EQ(d.id, id);
  // A failed task is delivered with null data and length 0.
  EXPECT_TRUE(d.nullData);
  EXPECT_EQ(d.length, 0);
  plat::SleepMs(100);
  manager_.PollCompleted();
  // A later poll finds no second report for the same task.
  EXPECT_EQ(recorder_.deliveries.size(), 1u);
  EXPECT_EQ(manager_.IsIdle(), 1);
}

TEST_F(DownloadManagerTest, IsIdleTurnsOneInsideTheLastCallback) {
  server_.SetRule([](const RecordedRequest& r) {
    Reply reply;
    if (r.WantedOffset() == 9000) reply.headDelayMs = 500;
    return reply;
  });
  StartWithUrl();
  const TaskId fast = manager_.RequestRange(0, 100);
  EXPECT_EQ(manager_.IsIdle(), 0);
  const TaskId slow = manager_.RequestRange(9000, 100);
  // The fast task ends long before it is polled: still not idle.
  ASSERT_TRUE(server_.WaitForRequests(2, 5000));
  plat::SleepMs(150);
  // Both requests have reached the server and the 150 pause lets the fast one end, yet its
  // unpolled result keeps IsIdle at 0.
  EXPECT_EQ(manager_.IsIdle(), 0);
  ASSERT_TRUE(PollUntil(manager_, recorder_, 2));
  EXPECT_EQ(recorder_.deliveries[0].id, fast);
  EXPECT_EQ(recorder_.deliveries[0].idleInside, 0);  // the slow one is outstanding
  EXPECT_EQ(recorder_.deliveries[1].id, slow);
  // IsIdle is already 1 inside the callback for the last result.
  EXPECT_EQ(recorder_.deliveries[1].idleInside, 1);
}

TEST_F(DownloadManagerTest, CallbackMayRequestMoreRanges) {
  StartWithUrl();
  // Each callback for ids 1 to 4 requests the next range at id * 10000; the new id is one above
  // the current, and the manager is not idle meanwhile.
  recorder_.then = [this](const Delivery& d) {
    if (d.id < 5) {
      const int32_t next = static_cast<int32_t>(d.id) * 10000;
      EXPECT_EQ(manager_.RequestRange(next, 200000), d.id + 1);
      EXPECT_EQ(manager_.IsIdle(), 0);
    }
  };
  ASSERT_EQ(manager_.RequestRange(0, 200000), 1u);
  ASSERT_TRUE(PollUntil(manager_, recorder_, 5));
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recorder_.deliveries[i].id, i + 1);
    EXPECT_TRUE(recorder_.deliveries[i].data == Want(static_cast<int32_t>(i) * 10000, 200000));
  }
  // Only the last delivery, after the chain ends, sees the manager idle.
  EXPECT_EQ(recorder_.deliveries[4].idleInside, 1);
}

TEST_F(DownloadManagerTest, WorkersKeepTheirConnectionsAcrossPieces) {
  StartWithUrl();
  for (int32_t i = 0; i < 12; ++i) {
    ASSERT_NE(manager_.RequestRange(i * 100, 100), 0u);
    ASSERT_TRUE(PollUntil(manager_, recorder_, static_cast<size_t>(i) + 1));
  }
  // Twelve requests one after another opened no more connections than there are workers, so a
  // worker reuses its connection.
  EXPECT_LE(server_.ConnectionsAccepted(), kWorkerCount);
}

TEST_F(DownloadManagerTest, StopDiscardsQueuedPiecesAndUnpolledResultsWithoutCallbacks) {
  StartWithUrl();
  ASSERT_EQ(manager_.RequestRange(0, 100), 1u);
  ASSERT_TRUE(server_.WaitForRequests(1, 5000));
  plat::SleepMs(200);  // its result now waits unpolled
  // Every further answer is slow: four pieces are in progress, the rest wait
  // in the queue when Stop comes.
  server_.SetReply([] {
    Reply r;
    r.headDelayMs = 300;
    return r;
  }());
  // Eight more single-piece tasks: some get workers and the rest stay queued.
  for (int32_t i = 1; i <= 8; ++i) ASSERT_NE(manager_.RequestRange(i * 1000, 100), 0u);
  ASSERT_TRUE(server_.WaitForRequests(2, 5000));
  manager_.Stop();
  EXPECT_EQ(manager_.IsIdle(), 1);
  manager_.PollCompleted();
  // Neither the waiting result of task 1 nor any other reaches the callback after Stop.
  EXPECT_TRUE(recorder_.deliveries.empty());
  // Queued pieces never went out: at most the first request plus one per worker reached the
  // server.
  EXPECT_LE(server_.RequestCount(), 1 + kWorkerCount);
  manager_.Stop();

  // The manager can be started again after a stop.
  ASSERT_EQ(manager_.Start(&recorder_), 1);
  ASSERT_EQ(manager_.SetUrl(server_.Url().c_str()), 1);
  const TaskId id = manager_.RequestRange(0, 10);
  // Ids carry on across Stop and Start: 1 to 9 were used above.
  EXPECT_EQ(id, 10u);
  ASSERT_TRUE(PollUntil(manager_, recorder_, 1));
  EXPECT_EQ(recorder_.deliveries[0].id, id);
}

TEST_F(DownloadManagerTest, TaskBuffersStayWithinTheMemoryBudgetWhileResultsWaitUnpolled) {
  // Room for three buffers of 300,004 bytes: the fourth task waits in the
  // queue until a polled result frees one.
  constexpr int64_t kBudget = 1000000;
  DownloadManager manager(kDefaultReceiveTimeoutMs, kBudget);
  Recorder recorder(&manager);
  ASSERT_EQ(manager.Start(&recorder), 1);
  ASSERT_EQ(manager.SetUrl(server_.Url().c_str()), 1);
  // 300000 bytes make three pieces; each task buffer holds the data plus four bytes, 300004.
  for (int32_t i = 0; i < 10; ++i) ASSERT_EQ(manager.RequestRange(i * 50000, 300000), TaskId(i + 1));
  ASSERT_TRUE(server_.WaitForRequests(9, 10000));  // three pieces each
  plat::SleepMs(200);
  // Nine requests after a 200 pause: three tasks of three pieces each, while the fourth task waits
  // for room.
  EXPECT_EQ(server_.RequestCount(), 9);
  EXPECT_EQ(manager.HeldBytes(), 3 * 300004);
  EXPECT_EQ(manager.IsIdle(), 0);

  // Polling hands results out and frees their buffers, which lets the waiting tasks start.
  ASSERT_TRUE(PollUntil(manager, recorder, 10));
  for (const Delivery& d : recorder.deliveries) {
    SCOPED_TRACE(d.id);
    EXPECT_TRUE(d.data == Want(static_cast<int32_t>(d.id - 1) * 50000, 300000));
    EXPECT_EQ(d.tail, std::string(4, '\0'));
  }
  EXPECT_LE(manager.PeakHeldBytes(), kBudget);
  EXPECT_EQ(manager.HeldBytes(), 0);
  EXPECT_EQ(manager.IsIdle(), 1);

  // A task larger than the whole budget runs once nothing else is held.
  recorder.deliveries.clear();
  ASSERT_NE(manager.RequestRange(0, 20000), 0u);
  ASSERT_NE(manager.RequestRange(100, 1100000), 0u);
  ASSERT_TRUE(PollUntil(manager, recorder, 2));
  EXPECT_TRUE(recorder.deliveries[1].data == Want(100, 1100000));
  // A peak of exactly 1100004 shows the large task held nothing else alongside it; the 20004-byte
  // buffer was freed first.
  EXPECT_EQ(manager.PeakHeldBytes(), 1100004);
  manager.Stop();
}

TEST_F(DownloadManagerTest, LargeBuffersAreReusedWithTheFourBytesAfterTheDataCleared) {
  // The second range fits the first one's buffer, whose bytes after the
  // second range's end are data of the first.
  StartWithUrl();
  ASSERT_NE(manager_.RequestRange(0, 1100000), 0u);
  ASSERT_TRUE(PollUntil(manager_, recorder_, 1));
  ASSERT_NE(manager_.RequestRange(100000, 1050000), 0u);
  ASSERT_TRUE(PollUntil(manager_, recorder_, 2));
  const Delivery& second = recorder_.deliveries[1];
  // Same buffer address: the second task reused the first one's buffer.
  EXPECT_EQ(second.at, recorder_.deliveries[0].at);
  EXPECT_TRUE(second.data == Want(100000, 1050000));
  // The four bytes after the second range held first-range data and must read as zeros again.
  EXPECT_EQ(second.tail, std::string(4, '\0'));
  EXPECT_EQ(manager_.PeakHeldBytes(), 1100004);
}

// Records what a worker handed it.
class CopyJob : public TeTaskJob {
 public:
  explicit CopyJob(int64_t extra) : extra_(extra) {}
  // Runs on a worker thread; the counters are atomic because the test reads them from its own
  // thread.
  void Run(const uint8_t* data, int32_t length) override {
    runs.fetch_add(1);
    thread = plat::CurrentThreadId();
    copy.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  }
  // These extra bytes count against the memory budget along with the task buffer.
  int64_t ExtraBytes() const override { return extra_; }
  void Release() override { released.fetch_add(1); }

  std::atomic<int> runs{0};
  std::atomic<int> released{0};
  uint32_t thread = 0;
  std::string copy;

 private:
  int64_t extra_;
};

TEST_F(DownloadManagerTest, JobsRunOnceOnAWorkerBeforeTheResultAndNeverForAFailedTask) {
  server_.SetRule([](const RecordedRequest& r) {
    Reply reply;
    if (r.WantedOffset() == 7000) {
      reply.answer = testsrv::Answer::Status;
      reply.status = 404;
    }
    return reply;
  });
  StartWithUrl();
  auto whole = std::make_shared<CopyJob>(5000);
  auto failing = std::make_shared<CopyJob>(0);
  std::string seenInCallback;
  recorder_.then = [&](const Delivery& d) {
    // The copy is read inside the callback, so a match shows Run finished before the result was
    // delivered.
    if (d.id == 1) seenInCallback = whole->copy;
  };
  ASSERT_EQ(manager_.RequestRange(1000, 300000, whole), 1u);
  ASSERT_TRUE(PollUntil(manager_, recorder_, 1));
  ASSERT_EQ(manager_.RequestRange(7000, 100, failing), 2u);
  ASSERT_TRUE(PollUntil(manager_, recorder_, 2));

  EXPECT_EQ(whole->runs.load(), 1);
  EXPECT_NE(whole->thread, plat::CurrentThreadId());
  EXPECT_TRUE(seenInCallback == Want(1000, 300000)) << "the job ran before the callback";
  // The task with the 404 piece never runs its job.
  EXPECT_EQ(failing->runs.load(), 0);
  EXPECT_TRUE(recorder_.deliveries[1].nullData);
  // Each job's memory goes once its result has been polled, and counted
  // against the budget until then.
  EXPECT_EQ(whole->released.load(), 1);
  EXPECT_EQ(failing->released.load(), 1);
  // The peak is the 300004-byte buffer plus the job's 5000 extra bytes.
  EXPECT_EQ(manager_.PeakHeldBytes(), 300004 + 5000);
  EXPECT_EQ(manager_.HeldBytes(), 0);
}

TEST_F(DownloadManagerTest, ResultsWithoutACallbackAreDropped) {
  ASSERT_EQ(manager_.Start(nullptr), 1);
  ASSERT_EQ(manager_.SetUrl(server_.Url().c_str()), 1);
  ASSERT_NE(manager_.RequestRange(0, 100), 0u);
  const uint32_t start = plat::TickCountMs();
  // Polls every 2 until idle or until 10000 have passed; unsigned subtraction keeps the elapsed
  // count right across a tick wrap.
  while (manager_.IsIdle() == 0 && plat::TickCountMs() - start < 10000) {
    manager_.PollCompleted();
    plat::SleepMs(2);
  }
  EXPECT_EQ(manager_.IsIdle(), 1);
}

TEST_F(DownloadManagerTest, DestroyingARunningManagerStopsItsWorkers) {
  auto manager = std::make_unique<DownloadManager>();
  ASSERT_EQ(manager->Start(&recorder_), 1);
  ASSERT_EQ(manager->SetUrl(server_.Url().c_str()), 1);
  ASSERT_NE(manager->RequestRange(0, 300000), 0u);
  // Destroying the manager with a task under way must end its workers without any delivery.
  manager.reset();
  EXPECT_TRUE(recorder_.deliveries.empty());
}

TEST_F(DownloadManagerTest, FetchHeaderUsesAFreshConnectionAndLogsItsEnds) {
  LogCapture log;
  std::vector<uint8_t> dest(65536, 0);
  int32_t length = 20;
  // length is passed as 20 and reads 20 afterwards, with dest holding the file's first 20 bytes.
  ASSERT_EQ(manager_.FetchHeader(server_.Url().c_str(), dest.data(), 65536, &length), 1);
  EXPECT_EQ(length, 20);
  EXPECT_EQ(std::string(dest.begin(), dest.begin() + 20), Want(0, 20));
  length = 20;
  ASSERT_EQ(manager_.FetchHeader(server_.Url().c_str(), dest.data(), 65536, &length), 1);
  // Two calls, two accepted connections: each FetchHeader opens its own.
  EXPECT_EQ(server_.ConnectionsAccepted(), 2);
  EXPECT_EQ(log.Count("07:08:09:start:" + server_.Url() + "\n"), 2);
  // Successful fetches log a start line and no end line.
  EXPECT_EQ(log.Count(":end:"), 0);
  EXPECT_EQ(log.Text().rfind("07:08:09:start:", 0), 0u);  // the first line of all

  const std::string missing = "http://127.0.0.1:" + std::to_string(server_.Port()) + "/missing.bin";
  length = 20;
  // A missing file returns 0 and logs an end line, which is the last text in the log.
  EXPECT_EQ(manager_.FetchHeader(missing.c_str(), dest.data(), 65536, &length), 0);
  EXPECT_EQ(log.Count("07:08:09:end:" + missing + "\n"), 1);
  const std::string text = log.Text();
  EXPECT_EQ(text.substr(text.size() - ("07:08:09:end:" + missing + "\n").size()), "07:08:09:end:" + missing + "\n");
}

}  // namespace
