// The report thread: its stop with an empty queue, delivery of queued
// reports to a loopback listener before it ends, and dropped reports.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "report/report_queue.h"
#include "report/report_thread.h"
#include "tests/support/temp_folder.h"

namespace {

// A loopback listener that takes `connections` connections one after the
// other, reads `expected[i]` bytes from each and then answers or not.
class Listener {
 public:
  enum class Reply { Answer, CloseSilently, StaySilent };

  Listener(std::vector<size_t> expected, Reply reply, uint32_t acceptWaitMs = 20000)
      : expected_(std::move(expected)), reply_(reply), acceptWaitMs_(acceptWaitMs) {
    socket_ = plat::Socket::CreateTcp();
    EXPECT_TRUE(socket_.SetReuseAddress(true));
    EXPECT_TRUE(socket_.Bind(plat::LoopbackIPv4(), 0));
    EXPECT_TRUE(socket_.Listen(4));
    port_ = socket_.LocalPort();
    thread_ = std::thread([this] { Serve(); });
  }
  ~Listener() {
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return port_; }
  // Waits for the listener to finish; the bytes read on each connection.
  std::vector<std::string> Received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void Serve() {
    for (size_t want : expected_) {
      if (!socket_.WaitReadable(acceptWaitMs_)) return;
      plat::Socket peer = socket_.Accept();
      if (!peer.IsValid()) return;
      std::string got;
      char buffer[4096];
      while (got.size() < want) {
        int64_t n = peer.Receive(buffer, sizeof(buffer));
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
      }
      received_.push_back(got);
      if (reply_ == Reply::Answer) peer.SendAll("ok", 2);
      if (reply_ == Reply::StaySilent) {
        // Hold the connection open, unanswered, until the sender gives up.
        peer.SetReceiveTimeout(30000);
        peer.Receive(buffer, sizeof(buffer));
      }
    }
  }

  std::vector<size_t> expected_;
  Reply reply_;
  uint32_t acceptWaitMs_;
  plat::Socket socket_;
  uint16_t port_ = 0;
  std::thread thread_;
  std::vector<std::string> received_;
};

std::unique_ptr<Report> MakeReport(uint16_t port, const std::string& data) {
  auto report = std::make_unique<Report>();
  std::snprintf(report->kHostName, sizeof(report->kHostName), "127.0.0.1");
  report->port = port;
  std::memcpy(report->acData, data.data(), data.size());
  report->byteCount = static_cast<int32_t>(data.size());
  return report;
}

struct LoopArgs {
  ReportQueue* queue;
  std::atomic<int32_t>* run;
};

uint32_t LoopEntry(void* arg) {
  LoopArgs* a = static_cast<LoopArgs*>(arg);
  return RunReportLoop(*a->queue, *a->run);
}

// Runs the tests in a folder of their own, with the "Log" folder the
// delivery log writes to.
class ReportThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    std::filesystem::create_directory(folder_.Path("Log"));
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  std::string DeliveryLog() {
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path("Log"))) {
      if (entry.path().filename().string().find("SendDataLog.log") != std::string::npos) {
        return autest::ReadTextFile(entry.path().string());
      }
    }
    return "";
  }

  SeLock lock_;
  ReportQueue queue_{lock_};
  std::atomic<int32_t> run_{1};

 private:
  autest::TempFolder folder_;
  std::filesystem::path previous_;
};

TEST_F(ReportThreadTest, ClearedRunFlagEndsTheThreadWhenTheQueueIsEmpty) {
  LoopArgs args{&queue_, &run_};
  plat::Thread thread;
  ASSERT_TRUE(thread.Start(&LoopEntry, &args));
  plat::SleepMs(150);  // let it sleep at least once
  run_.store(0);
  EXPECT_EQ(thread.Join(), 0u);
  EXPECT_EQ(thread.Join(), 0xFFFFFFFFu);  // a second wait returns at once
  EXPECT_EQ(DeliveryLog(), "");
}

TEST_F(ReportThreadTest, ReportsQueuedBeforeTheStopAreDeliveredInOrderFirst) {
  const std::vector<std::string> data = {"first report", std::string(70000, 'x'), "third"};
  Listener listener({data[0].size(), data[1].size(), data[2].size()}, Listener::Reply::Answer);
  for (const std::string& d : data) queue_.Push(MakeReport(listener.port(), d));
  ASSERT_EQ(queue_.Count(), 3);
  run_.store(0);  // asked to stop before it even starts
  LoopArgs args{&queue_, &run_};
  plat::Thread thread;
  ASSERT_TRUE(thread.Start(&LoopEntry, &args));
  EXPECT_EQ(thread.Join(), 0u);
  EXPECT_EQ(queue_.Count(), 0);
  EXPECT_EQ(listener.Received(), data);

  std::string log = DeliveryLog();
  std::string firstDelivery =
      "-------acData:first report-------\n"
      "-------GetHostName:127.0.0.1-------\n"
      "-------connect secc kHostName:127.0.0.1-------\n"
      "-------acData:first report-------\n";
  EXPECT_EQ(log.substr(0, firstDelivery.size()), firstDelivery);
  // Each line is cut to fit its 1024-byte area.
  EXPECT_NE(log.find("-------acData:" + std::string(1000, 'x')), std::string::npos);
  EXPECT_EQ(log.find(std::string(1020, 'x')), std::string::npos);
}

TEST_F(ReportThreadTest, RefusedConnectionDropsTheReportWithoutRetry) {
  uint16_t closedPort;
  {
    plat::Socket probe = plat::Socket::CreateTcp();
    ASSERT_TRUE(probe.Bind(plat::LoopbackIPv4(), 0));
    closedPort = probe.LocalPort();
  }  // nothing listens there any more
  queue_.Push(MakeReport(closedPort, "lost"));
  EXPECT_FALSE(DeliverFrontReport(queue_));
  EXPECT_EQ(queue_.Count(), 0);
  EXPECT_EQ(DeliveryLog(),
            "-------acData:lost-------\n"
            "-------GetHostName:127.0.0.1-------\n"
            "-------connect fail kHostName:127.0.0.1-------\n"
            "-------connect fail  sin_port:" + std::to_string(closedPort) + "-------\n"
            "-------connect fail sin_family:2-------\n");
}

TEST_F(ReportThreadTest, AllZeroAddressIsNeverConnectedTo) {
  // A host that did not resolve leaves the address all zeros, and some
  // systems take a connect to 0.0.0.0 as one to this machine: a listener
  // here must not receive such a report. "0.0.0.0" gives that address
  // without asking any name server.
  Listener listener({7}, Listener::Reply::Answer, 500);
  std::unique_ptr<Report> report = MakeReport(listener.port(), "nowhere");
  std::snprintf(report->kHostName, sizeof(report->kHostName), "0.0.0.0");
  queue_.Push(std::move(report));
  EXPECT_FALSE(DeliverFrontReport(queue_));
  EXPECT_TRUE(listener.Received().empty());
  std::string log = DeliveryLog();
  EXPECT_NE(log.find("-------connect fail kHostName:0.0.0.0-------\n"), std::string::npos);
  EXPECT_EQ(log.find("connect secc"), std::string::npos);
}

TEST_F(ReportThreadTest, ServerThatNeverRepliesDoesNotHoldTheThreadForEver) {
  Listener listener({4}, Listener::Reply::StaySilent);
  queue_.Push(MakeReport(listener.port(), "ping"));
  EXPECT_TRUE(DeliverFrontReport(queue_));
  EXPECT_EQ(listener.Received(), std::vector<std::string>{"ping"});
}

TEST(SeLock, OwningThreadMayTakeItAgain) {
  SeLock lock;
  SeVirtualLock& any = lock;
  EXPECT_TRUE(any.IsUsable());
  any.Lock();
  any.Lock();
  any.Unlock();
  any.Unlock();
  // Another thread can take it once it is fully released.
  std::thread other([&] {
    any.Lock();
    any.Unlock();
  });
  other.join();
}

}  // namespace
