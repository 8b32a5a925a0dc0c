// Throughput of the range engine against an HTTP server on loopback (nginx in
// bench/run_net_bench.sh):
//   1. one range of the whole file (256 MiB) over a single RangeClient;
//   2. the same bytes through the DownloadManager, as tasks of at most
//      kMaxRangeLength bytes (a task cannot be larger), each cut into four
//      pieces for the four workers;
//   3. 5,000 ranges of 1 to 64 KiB at random offsets through the manager,
//      all requested at once.
// Each mode first runs once untimed and checks every byte against the file;
// timed runs then check samples of each task only, so that the check does not
// weigh on the figures. Runs stop early once the time limit is spent.
//
//   net_bench --url URL --file PATH [--base DIR] [--modes 123] [--runs N]
//             [--ranges N] [--seconds LIMIT]
// Without --base (a folder holding a Log folder) the engine's log lines are
// dropped instead of written.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "net/download_manager.h"
#include "net/range_client.h"
#include "platform/clock.h"
#include "update/status_board.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string url;
  std::string file;
  std::string base;
  std::string modes = "123";  // which of the three measurements to run
  int runs = 3;
  int ranges = 5000;
  double seconds = 120;
};

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool LoadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  bytes->resize(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(&(*bytes)[0], static_cast<std::streamsize>(bytes->size()));
  return static_cast<bool>(in);
}

struct Range {
  int32_t offset;
  int32_t length;
};

// Checks a task's bytes: all of them, or only its first, middle and last
// 4 KiB.
class Checker : public TeDownloadCall {
 public:
  Checker(const std::string& file, bool full) : file_(file), full_(full) {}
  void Expect(TaskId id, Range r) {
    if (ranges_.size() <= id) ranges_.resize(id + 1, Range{-1, 0});
    ranges_[id] = r;
  }
  void OnDownloadDone(TaskId id, const uint8_t* data, int32_t length) override {
    ++reported;
    const Range r = id < ranges_.size() ? ranges_[id] : Range{-1, 0};
    if (data == nullptr || r.offset < 0 || length != r.length || !Same(data, r)) ++bad;
  }
  int reported = 0;
  int bad = 0;

 private:
  bool Same(const uint8_t* data, Range r) const {
    const char* want = file_.data() + r.offset;
    if (full_) return std::memcmp(data, want, static_cast<size_t>(r.length)) == 0;
    const int32_t n = std::min<int32_t>(4096, r.length);
    const int32_t starts[] = {0, (r.length - n) / 2, r.length - n};
    for (int32_t s : starts) {
      if (std::memcmp(data + s, want + s, static_cast<size_t>(n)) != 0) return false;
    }
    return true;
  }
  const std::string& file_;
  bool full_;
  std::vector<Range> ranges_;
};

// Runs the ranges through a started manager; seconds taken, or -1 when a
// task failed or did not end within the limit.
// *requesting gets the time spent inside RequestRange (buffer allocation).
double RunThroughManager(DownloadManager& manager, Checker& checker,
                         const std::vector<Range>& ranges, double limit, double* requesting) {
  const Clock::time_point start = Clock::now();
  for (const Range& r : ranges) {
    TaskId id = manager.RequestRange(r.offset, r.length);
    if (id == 0) return -1;
    checker.Expect(id, r);
  }
  *requesting = Since(start);
  // Polled like the update thread polls: one pass, then 1 ms of sleep.
  for (;;) {
    manager.PollCompleted();
    if (checker.reported >= static_cast<int>(ranges.size())) break;
    if (Since(start) > limit) return -1;
    plat::SleepMs(1);
  }
  const double taken = Since(start);
  return checker.bad == 0 ? taken : -1;
}

// Modes 2 and 3: the ranges through a fresh manager in each run (run 0 is
// the fully checked warm-up) while timeLeft() allows. Collects the timed
// runs' seconds and RequestRange times; false when a run failed.
template <typename TimeLeft>
bool TimeManagerRuns(const Options& opt, const std::string& file, const std::vector<Range>& ranges,
                     TimeLeft timeLeft, const char* what, std::vector<double>* secs,
                     std::vector<double>* requesting) {
  for (int run = 0; run <= opt.runs && timeLeft() > 0; ++run) {
    Checker checker(file, run == 0);
    DownloadManager manager;
    manager.Start(&checker);
    manager.SetUrl(opt.url.c_str());
    double asking = 0;
    const double taken = RunThroughManager(manager, checker, ranges, timeLeft(), &asking);
    manager.Stop();
    if (taken < 0) {
      std::printf("%s: run %d failed\n", what, run);
      return false;
    }
    if (run > 0) {
      secs->push_back(taken);
      requesting->push_back(asking);
    }
  }
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Report(const char* name, const std::vector<double>& secs, int requests, double bytes,
            const std::vector<double>& requesting = {}) {
  if (secs.empty()) {
    std::printf("%-44s  no timed run finished\n", name);
    return;
  }
  const double med = Median(secs);
  const double best = *std::min_element(secs.begin(), secs.end());
  std::printf("%-44s  runs %zu  median %8.3f s  %9.0f req/s  %8.1f MB/s   (best %8.1f MB/s)\n",
              name, secs.size(), med, requests / med, bytes / 1e6 / med, bytes / 1e6 / best);
  if (!requesting.empty()) {
    std::printf("%-44s  time inside RequestRange calls (buffer allocation; workers already fetching): median %.3f s\n", "",
                Median(requesting));
  }
}

bool ParseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--url") o->url = v;
    else if (k == "--file") o->file = v;
    else if (k == "--base") o->base = v;
    else if (k == "--modes") o->modes = v;
    else if (k == "--runs") o->runs = std::atoi(v.c_str());
    else if (k == "--ranges") o->ranges = std::atoi(v.c_str());
    else if (k == "--seconds") o->seconds = std::atof(v.c_str());
    else return false;
  }
  return !o->url.empty() && !o->file.empty() && o->runs > 0 && o->ranges > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!ParseArgs(argc, argv, &opt)) {
    std::fprintf(stderr, "usage: %s --url URL --file PATH [--base DIR] [--modes 123] "
                         "[--runs N] [--ranges N] [--seconds LIMIT]\n", argv[0]);
    return 2;
  }
  // The engine logs every connect as it would in the updater; with a base
  // folder that has a Log subfolder the lines are written there.
  std::snprintf(g_status.baseFolder, sizeof g_status.baseFolder, "%s",
                opt.base.empty() ? "/nonexistent-au-bench" : opt.base.c_str());

  std::string file;
  if (!LoadFile(opt.file, &file) || file.empty() || file.size() > 0x7FFFFFFFu) {
    std::fprintf(stderr, "cannot read %s (or it is empty or too large)\n", opt.file.c_str());
    return 2;
  }
  const int32_t size = static_cast<int32_t>(file.size());
  const Clock::time_point benchStart = Clock::now();
  auto timeLeft = [&] { return opt.seconds - Since(benchStart); };
  int failures = 0;
  std::printf("file %d bytes (%.1f MiB), %s\n", size, size / 1048576.0, opt.url.c_str());

  auto wanted = [&](char mode) { return opt.modes.find(mode) != std::string::npos; };

  // 1. The whole file as one range over one connection.
  if (wanted('1')) {
    std::vector<uint8_t> dest(static_cast<size_t>(size));
    std::vector<double> secs;
    RangeClient client;
    for (int run = 0; run <= opt.runs && timeLeft() > 0; ++run) {
      std::memset(dest.data(), 0, dest.size());  // pages touched before timing
      const Clock::time_point start = Clock::now();
      PieceState state = client.Fetch(opt.url.c_str(), 0, size, dest.data());
      const double taken = Since(start);
      if (state != Done || std::memcmp(dest.data(), file.data(), dest.size()) != 0) {
        std::printf("single connection: run %d failed (state %d)\n", run, state);
        ++failures;
        break;
      }
      if (run > 0) secs.push_back(taken);  // run 0 is the untimed warm-up
    }
    Report("one range, one RangeClient connection", secs, 1, size);
  }

  // 2. The whole file through the manager in tasks of at most kMaxRangeLength.
  if (wanted('2')) {
    std::vector<Range> ranges;
    for (int32_t at = 0; at < size;) {
      const int32_t n = std::min(kMaxRangeLength, size - at);
      ranges.push_back(Range{at, n});
      at += n;
    }
    std::vector<double> secs, requesting;
    if (!TimeManagerRuns(opt, file, ranges, timeLeft, "manager, whole file", &secs, &requesting)) ++failures;
    char name[80];
    std::snprintf(name, sizeof name, "whole file via DownloadManager (%zu tasks)", ranges.size());
    Report(name, secs, static_cast<int>(ranges.size()), size, requesting);
  }

  // 3. Many small ranges through the manager.
  if (wanted('3')) {
    std::mt19937 gen(12345);
    std::vector<Range> ranges;
    double bytes = 0;
    for (int i = 0; i < opt.ranges; ++i) {
      const int32_t n = 1 + static_cast<int32_t>(gen() % 65536);
      const int32_t at = static_cast<int32_t>(gen() % static_cast<uint32_t>(std::max(1, size - n)));
      ranges.push_back(Range{at, std::min(n, size - at)});
      bytes += ranges.back().length;
    }
    std::vector<double> secs, requesting;
    if (!TimeManagerRuns(opt, file, ranges, timeLeft, "manager, small ranges", &secs, &requesting)) ++failures;
    char name[80];
    std::snprintf(name, sizeof name, "%d ranges of 1-64 KiB via DownloadManager", opt.ranges);
    Report(name, secs, opt.ranges, bytes, requesting);
  }
  std::printf("total %.1f s\n", Since(benchStart));
  return failures == 0 ? 0 : 1;
}
