// autoupdate: the update engine as a console program. Sets the install
// folder up as the window does, runs the update thread and waits for its
// outcome, with a live progress line on a terminal. Writes nothing to stdout.
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include "platform/file.h"
#include "platform/thread.h"
#include "tools/autoupdate/options.h"
#include "tools/autoupdate/progress_line.h"
#include "update/status_board.h"
#include "update/te_zorvel_download.h"
#include "update/update_thread.h"

namespace {

using Clock = std::chrono::steady_clock;
using autoupdate::ProgressSnapshot;

volatile sig_atomic_t g_interrupts = 0;
std::atomic<bool> g_threadEnded{false};

// Ctrl-C and SIGTERM cancel as the window's Close command does; a second one
// leaves at once.
void OnInterrupt(int) {
  if (g_interrupts > 0) _exit(autoupdate::kExitInterrupted);
  g_interrupts = 1;
  g_status.cancelRequested = 1;
}

uint32_t UpdateThreadBody(void*) {
  uint32_t code = UpdateThreadMain(nullptr);
  g_threadEnded = true;
  return code;
}

void SleepMs(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);  // a signal may end it early; the loop looks again
}

int TerminalWidth() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// The recent transfer rate from samples of the byte counter.
class RateMeter {
 public:
  double Sample(Clock::time_point now, int64_t bytes) {
    samples_.emplace_back(now, bytes);
    while (samples_.size() > 2 && now - samples_.front().first > std::chrono::seconds(2)) {
      samples_.pop_front();
    }
    double seconds = std::chrono::duration<double>(now - samples_.front().first).count();
    if (seconds <= 0) return 0;
    return double(bytes - samples_.front().second) / seconds;
  }

 private:
  std::deque<std::pair<Clock::time_point, int64_t>> samples_;
};

ProgressSnapshot Snapshot(double rate) {
  ProgressSnapshot s;
  s.progress = g_status.progress;
  s.bytes = g_updateCounters.bytesReceived;
  s.bytesPerSecond = rate;
  s.filesDone = g_updateCounters.filesDone;
  int32_t toFetch = g_updateCounters.filesToFetch;
  // Until the index has been checked there is no file count to show.
  s.filesToFetch = (toFetch == 0 && s.progress < 1000) ? -1 : toFetch;
  return s;
}

void DrawLine(const std::string& line) {
  std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
  std::fflush(stderr);
}

// The one line that tells the outcome; its exit status in *code.
std::string Outcome(int32_t state, bool faulted, const std::string& folder, double seconds,
                    int* code) {
  const int32_t done = g_updateCounters.filesDone;
  const int32_t toFetch = g_updateCounters.filesToFetch;
  const int64_t bytes = g_updateCounters.bytesReceived;
  char text[1024];
  if (g_interrupts > 0) {
    *code = autoupdate::kExitInterrupted;
    std::snprintf(text, sizeof text, "autoupdate: cancelled after %d of %d files", done,
                  toFetch > 0 ? toFetch : 0);
  } else if (faulted) {
    *code = autoupdate::kExitLocalFailed;
    std::snprintf(text, sizeof text,
                  "autoupdate: the update thread ended on a fault; report in "
                  "%s/ExceptionDump/AutoUpdateThreadException.dmp",
                  folder.c_str());
  } else if (state == Succeeded) {
    *code = autoupdate::kExitSucceeded;
    if (toFetch == 0) {
      std::snprintf(text, sizeof text, "autoupdate: %s is up to date (checked in %.1f s)",
                    folder.c_str(), seconds);
    } else if (done < toFetch) {
      std::snprintf(text, sizeof text,
                    "autoupdate: stopped after %d of %d files: a file is in use or cannot be "
                    "created (see %s/Log)",
                    done, toFetch, folder.c_str());
    } else {
      std::snprintf(text, sizeof text, "autoupdate: updated %d file%s, %s in %.1f s (%s/s) in %s",
                    done, done == 1 ? "" : "s", autoupdate::FormatBytes(double(bytes)).c_str(), seconds,
                    autoupdate::FormatBytes(seconds > 0 ? double(bytes) / seconds : 0).c_str(),
                    folder.c_str());
    }
  } else if (state == ServerFailed) {
    *code = autoupdate::kExitServerFailed;
    std::snprintf(text, sizeof text,
                  "autoupdate: the update server gave no usable answer (see %s/Log)",
                  folder.c_str());
  } else {
    *code = autoupdate::kExitLocalFailed;
    std::snprintf(text, sizeof text, "autoupdate: the update could not be installed (see %s/Log)",
                  folder.c_str());
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  autoupdate::Options options;
  std::string error;
  if (!autoupdate::ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "autoupdate: %s\n%s", error.c_str(), autoupdate::UsageText(argv[0]).c_str());
    return autoupdate::kExitUsage;
  }
  if (options.help) {
    std::fputs(autoupdate::UsageText(argv[0]).c_str(), stderr);
    return autoupdate::kExitSucceeded;
  }
  const std::string& folder = options.folder;
  // "\Log\YYYY-MM-DD DownloadHeader.txt" must still fit the log's path area.
  if (folder.size() + 40 > 256) {
    std::fprintf(stderr, "autoupdate: the folder path is too long: %s\n", folder.c_str());
    return autoupdate::kExitUsage;
  }

  // As the window's set-up does: the folder is the working directory (the
  // crash dump lands there) and holds the Log folder.
  TeZorvelDownload::EnsureFolder(folder.empty() ? "/" : folder.c_str());
  const std::string logFolder = folder + "/Log";
  plat::MakeFolder(logFolder.c_str());
  if (!plat::IsDirectory(logFolder.c_str()) ||
      !plat::SetCurrentFolder(folder.empty() ? "/" : folder.c_str())) {
    std::fprintf(stderr, "autoupdate: cannot use the folder %s\n", folder.c_str());
    return autoupdate::kExitLocalFailed;
  }
  std::memset(g_status.baseFolder, 0, sizeof(g_status.baseFolder));
  std::memcpy(g_status.baseFolder, folder.data(), folder.size());
  TeZorvelDownload::SetDefaultServer(options.server.empty() ? nullptr : options.server.c_str());

  // Only this thread takes the signals, so that no receive of the engine is
  // cut short by one.
  sigset_t interrupts;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const Clock::time_point start = Clock::now();
  plat::Thread* thread = new plat::Thread;  // not joined when the run stalls at its end
  if (!thread->Start(UpdateThreadBody, nullptr)) {
    std::fprintf(stderr, "autoupdate: cannot start the update thread\n");
    return autoupdate::kExitLocalFailed;
  }
  pthread_sigmask(SIG_UNBLOCK, &interrupts, nullptr);

  const bool live = isatty(STDERR_FILENO) == 1;
  RateMeter meter;
  Clock::time_point finalSeen{};
  Clock::time_point lastDrawn{};
  bool sawFinal = false;
  for (;;) {
    // A cancel before the thread has cleared the flag would be lost.
    if (g_interrupts > 0) g_status.cancelRequested = 1;
    if (g_threadEnded) break;
    const Clock::time_point now = Clock::now();
    if (!sawFinal && (g_status.state > 0 || g_interrupts > 0)) {
      sawFinal = true;
      finalSeen = now;
    }
    // The loop ends within a pass of a final state or a cancel; stopping the
    // download workers may take longer (a piece in progress is finished
    // first), and nothing of theirs is needed any more.
    if (sawFinal && now - finalSeen > std::chrono::seconds(3)) break;
    if (live && now - lastDrawn >= std::chrono::milliseconds(100)) {
      lastDrawn = now;
      double rate = meter.Sample(now, g_updateCounters.bytesReceived);
      DrawLine(autoupdate::FormatProgressLine(Snapshot(rate), TerminalWidth()));
    }
    SleepMs(10);
  }

  const bool ended = g_threadEnded;
  const int32_t state = g_status.state;
  // The thread ends without an outcome only when the crash guard stopped it.
  const bool faulted = ended && state == Running && g_interrupts == 0;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (live) {
    double rate = seconds > 0 ? double(g_updateCounters.bytesReceived) / seconds : 0;
    DrawLine(autoupdate::FormatProgressLine(Snapshot(rate), TerminalWidth()));
    std::fputc('\n', stderr);
  }
  int code = 0;
  std::fprintf(stderr, "%s\n", Outcome(state, faulted, folder, seconds, &code).c_str());
  std::fflush(stderr);
  if (ended && !faulted) {
    thread->Join();
    delete thread;
    return code;
  }
  // Download workers of a run abandoned by a fault, or still finishing a
  // piece, must not meet the process's static destructors.
  _exit(code);
}
