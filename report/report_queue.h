// Outgoing usage reports and the queue the report thread serves. Nothing in
// the updater itself queues a report; the queue is there for callers that
// want one delivered.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "report/se_lock.h"

constexpr int32_t kReportDataCapacity = 262144;

struct Report {
  // The report server: host name (or dotted IPv4) and TCP port.
  char kHostName[256] = {};
  uint16_t port = 0;
  // Number of bytes of acData sent, 0 to kReportDataCapacity.
  int32_t byteCount = 0;
  // Carried with the report; not used by the delivery.
  int32_t number = 0;
  char text[256] = {};
  // The bytes sent as they are. One spare byte keeps the text form used by
  // the delivery log terminated.
  char acData[kReportDataCapacity + 1] = {};
};

// First in, first out; guarded by the lock it is given.
class ReportQueue {
 public:
  explicit ReportQueue(SeVirtualLock& lock) : m_lock(lock) {}
  void Push(std::unique_ptr<Report> report);
  // The front report, taken off the queue; null when empty.
  std::unique_ptr<Report> TakeFront();
  // Readable without the lock: a reader only needs to see it reach 0.
  int32_t Count() const { return m_count.load(); }
  bool Empty() const { return Count() == 0; }

 private:
  SeVirtualLock& m_lock;
  std::deque<std::unique_ptr<Report>> m_reports;
  std::atomic<int32_t> m_count{0};
};

// Process-wide reporter state: the queue lock, the queue and the run flag
// (1 while the report thread is to keep running; cleared to ask it to end).
extern SeLock g_reportLock;
extern ReportQueue g_reportQueue;
extern std::atomic<int32_t> g_reportRun;

// Number of queued reports (the completion step waits for it to reach 0).
int32_t ReportQueueCount();
