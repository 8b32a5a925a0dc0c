// The update thread and its driver.
#include "update/update_thread.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/crash_guard.h"
#include "update/status_board.h"
#include "update/te_zorvel_download.h"

namespace {

// The longest a pass sleeps while no download has finished: the cancel
// request is a plain flag nobody signals, so it is looked at this often.
constexpr uint32_t kPassWaitMs = 10;

uint32_t GuardedRunUpdate(void*) { return static_cast<uint32_t>(RunUpdate()); }

// The download workers must have ended before their manager goes, also when
// an exception unwinds the driver.
struct StopAndDelete {
  void operator()(TeZorvelDownload* download) const {
    download->Manager().Stop();
    delete download;
  }
};

}  // namespace

uint32_t UpdateThreadMain(void*) {
  g_status.cancelRequested = 0;
  char dumpPath[256];
  std::memset(dumpPath, 0, sizeof(dumpPath));
  std::snprintf(dumpPath, sizeof(dumpPath), "%s", "./ExceptionDump/AutoUpdateThreadException.dmp");
  return plat::RunCrashGuarded(GuardedRunUpdate, nullptr, dumpPath);
}

int32_t RunUpdate() {
  AllocateFileBuffer();
  // On the heap: after a fault the crash guard abandons this frame, and the
  // download workers must still find their manager where it was.
  std::unique_ptr<TeZorvelDownload, StopAndDelete> download(new TeZorvelDownload());
  download->Begin();
  DownloadManager& manager = download->Manager();
  for (;;) {
    manager.PollCompleted();
    if (g_status.cancelRequested != 0) {
      manager.Stop();
      g_status.state = LocalFailed;
      break;
    }
    if (g_status.state > 0) break;
    manager.WaitForResults(kPassWaitMs);
  }
  manager.Stop();
  download.reset();
  return 1;
}
