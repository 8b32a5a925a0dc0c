// Shared pieces of the download manager tests: a callback that records what
// it was given, and polling with a bounded wait.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/download_manager.h"
#include "platform/clock.h"

namespace nettest {

inline std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 253) & 0xFF);
  return s;
}

struct Delivery {
  TaskId id = 0;
  bool nullData = false;
  int32_t length = 0;
  std::string data;      // the delivered bytes
  std::string tail;      // the four bytes after them
  int idleInside = -1;   // IsIdle() during the call
  const uint8_t* at = nullptr;  // where the bytes were
};

class Recorder : public TeDownloadCall {
 public:
  explicit Recorder(DownloadManager* manager) : manager_(manager) {}
  void OnDownloadDone(TaskId id, const uint8_t* data, int32_t length) override {
    Delivery d;
    d.id = id;
    d.nullData = data == nullptr;
    d.length = length;
    d.at = data;
    if (data != nullptr && length > 0) {
      d.data.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
      d.tail.assign(reinterpret_cast<const char*>(data) + length, 4);
    }
    d.idleInside = manager_->IsIdle();
    deliveries.push_back(d);
    if (then) then(d);
  }

  std::vector<Delivery> deliveries;
  // Runs inside the callback after recording (may request more ranges).
  std::function<void(const Delivery&)> then;

 private:
  DownloadManager* manager_;
};

// Polls until `count` deliveries have been recorded; false after timeoutMs.
inline bool PollUntil(DownloadManager& manager, const Recorder& recorder, size_t count,
                      uint32_t timeoutMs = 20000) {
  const uint32_t start = plat::TickCountMs();
  while (recorder.deliveries.size() < count) {
    if (plat::TickCountMs() - start > timeoutMs) return false;
    manager.PollCompleted();
    plat::SleepMs(2);
  }
  return true;
}

}  // namespace nettest
