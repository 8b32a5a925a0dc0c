// The report queue and the process-wide reporter state.
#include "report/report_queue.h"

#include <utility>

// Defined together so the lock is constructed before the queue that uses it.
SeLock g_reportLock;
ReportQueue g_reportQueue(g_reportLock);
std::atomic<int32_t> g_reportRun{1};

void ReportQueue::Push(std::unique_ptr<Report> report) {
  if (!report) return;
  SeLockGuard hold(m_lock);
  m_reports.push_back(std::move(report));
  m_count.store(static_cast<int32_t>(m_reports.size()));
}

std::unique_ptr<Report> ReportQueue::TakeFront() {
  SeLockGuard hold(m_lock);
  if (m_reports.empty()) return nullptr;
  std::unique_ptr<Report> front = std::move(m_reports.front());
  m_reports.pop_front();
  m_count.store(static_cast<int32_t>(m_reports.size()));
  return front;
}

int32_t ReportQueueCount() { return g_reportQueue.Count(); }
