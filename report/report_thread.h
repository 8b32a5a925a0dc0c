// The report thread: delivers queued reports, one TCP connection each, and
// ends once its run flag is cleared and the queue is empty.
#pragma once
#include <atomic>
#include <cstdint>

#include "report/report_queue.h"

// Thread entry (the argument is not used) serving g_reportQueue while
// g_reportRun is set; 0 when it ends.
uint32_t ReportThreadMain(void* unused);

// The loop of the thread for a given queue and run flag. A stop request is
// only looked at while the queue is empty, so queued reports are still
// delivered before the loop ends.
uint32_t RunReportLoop(ReportQueue& queue, const std::atomic<int32_t>& run);

// Delivers the front report of `queue` (the front is taken off unless no
// socket can be made, in which case it stays queued). False when the report
// was dropped or left queued.
bool DeliverFrontReport(ReportQueue& queue);

// How long the delivery waits for the server's reply before it closes the
// connection, so a silent server cannot hold up the thread's end for ever.
constexpr uint32_t kReportReplyTimeoutMs = 5000;
