// The report thread and the delivery of one report.
#include "report/report_thread.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/socket.h"

namespace {

// One line of the delivery log "./Log/<y>-<mm>-<dd> SendDataLog.log" in the
// working folder; dropped when the file cannot be opened.
void SendDataLog(const char* format, ...) {
  char line[1024] = {};
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof(line) - 1, format, args);
  va_end(args);
  if (n < 0) return;
  size_t length = std::min(std::strlen(line), sizeof(line) - 2);
  line[length++] = '\n';

  plat::LocalTime now = plat::Now();
  char path[256];
  std::snprintf(path, sizeof(path), "./Log/%d-%02d-%02d SendDataLog.log", now.year, now.month, now.day);
  plat::AppendText(path, line, length);
}

// The report's data as text for the log: up to its byte count or its first
// zero byte, whichever comes first.
int TextLength(const Report& report) {
  int32_t count = std::max<int32_t>(0, std::min(report.byteCount, kReportDataCapacity));
  const void* zero = std::memchr(report.acData, '\0', static_cast<size_t>(count));
  return zero ? static_cast<int>(static_cast<const char*>(zero) - report.acData) : count;
}

}  // namespace

bool DeliverFrontReport(ReportQueue& queue) {
  plat::Socket socket = plat::Socket::CreateTcp();
  if (!socket.IsValid()) {
    plat::SleepMs(100);
    return false;
  }
  std::unique_ptr<Report> report = queue.TakeFront();
  if (!report) return false;
  report->kHostName[sizeof(report->kHostName) - 1] = '\0';
  SendDataLog("-------acData:%.*s-------", TextLength(*report), report->acData);

  uint32_t address = 0;
  if (plat::ResolveIPv4Last(report->kHostName, &address)) {
    SendDataLog("-------GetHostName:%s-------", report->kHostName);
  } else {
    address = 0;
    SendDataLog("-------GetHostName is Fail:%s-------", report->kHostName);
  }

  // 0.0.0.0 is no server of the report's: some systems would take it as this
  // machine and hand the report to whatever listens here.
  if (address == 0 || !socket.Connect(address, report->port)) {
    SendDataLog("-------connect fail kHostName:%s-------", report->kHostName);
    SendDataLog("-------connect fail  sin_port:%d-------", static_cast<int>(report->port));
    SendDataLog("-------connect fail sin_family:%d-------", 2);  // AF_INET
    socket.Close();
    return false;
  }
  SendDataLog("-------connect secc kHostName:%s-------", report->kHostName);
  SendDataLog("-------acData:%.*s-------", TextLength(*report), report->acData);

  size_t count = static_cast<size_t>(std::max<int32_t>(0, std::min(report->byteCount, kReportDataCapacity)));
  if (!socket.SendAll(report->acData, count)) {
    socket.Close();
    return false;
  }
  char reply[1024];
  socket.SetReceiveTimeout(kReportReplyTimeoutMs);
  socket.Receive(reply, sizeof(reply));  // the reply's contents mean nothing here
  plat::SleepMs(100);
  socket.Close();
  return true;
}

uint32_t RunReportLoop(ReportQueue& queue, const std::atomic<int32_t>& run) {
  for (;;) {
    if (queue.Empty()) {
      if (run.load() == 0) return 0;
      plat::SleepMs(100);
      continue;
    }
    DeliverFrontReport(queue);
  }
}

uint32_t ReportThreadMain(void*) {
  // Nothing may unwind out of a thread entry.
  try {
    return RunReportLoop(g_reportQueue, g_reportRun);
  } catch (...) {
    return 0;
  }
}
