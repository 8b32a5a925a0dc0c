// TEMPORARY STAND-IN for the update engine, built only when the au_update
// library is not part of the build: it walks the progress up to 1000 and
// reports success, so that the window, its timer and the completion steps
// can be exercised on their own. It fetches and installs nothing.
#include "platform/clock.h"
#include "update/status_board.h"
#include "update/update_thread.h"

int32_t RunUpdate() {
  g_status.state.store(Running);
  g_status.progress.store(10);
  for (int32_t progress = 100; progress <= 1000; progress += 100) {
    plat::SleepMs(100);
    if (g_status.cancelRequested.load() != 0) {
      g_status.state.store(LocalFailed);
      return 1;
    }
    g_status.progress.store(progress);
  }
  g_status.state.store(Succeeded);
  return 1;
}

uint32_t UpdateThreadMain(void*) {
  g_status.cancelRequested.store(0);
  return static_cast<uint32_t>(RunUpdate());
}
