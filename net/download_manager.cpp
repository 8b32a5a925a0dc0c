#include "net/download_manager.h"

#include <cstring>
#include <new>

#include "net/net_log.h"
#include "platform/clock.h"

TeDownloadCall::~TeDownloadCall() = default;

void TeDownloadCall::OnDownloadDone(TaskId, const uint8_t*, int32_t) {}

DownloadManager::DownloadManager(uint32_t receiveTimeoutMs)
    : headerClient_(receiveTimeoutMs), receiveTimeoutMs_(receiveTimeoutMs) {}

DownloadManager::~DownloadManager() {
  // The owner stops the manager first; stopping again here does nothing
  // then, and otherwise keeps the workers from outliving what they use.
  Stop();
}

int DownloadManager::Start(TeDownloadCall* callback) {
  callback_ = callback;
  if (!workers_.empty()) return 1;  // already running
  {
    plat::ScopedLock hold(pendingLock_);
    stopping_ = false;
  }
  for (int32_t i = 0; i < kWorkerCount; ++i) {
    stopEvents_.push_back(std::make_unique<plat::AutoResetEvent>());
  }
  nextWorkerIndex_.store(0);
  for (int32_t i = 0; i < kWorkerCount; ++i) {
    workers_.emplace_back();
    workers_.back().Start(&DownloadManager::WorkerEntry, this);
  }
  return 1;
}

uint32_t DownloadManager::WorkerEntry(void* self) {
  static_cast<DownloadManager*>(self)->WorkerBody();
  return 0;
}

void DownloadManager::WorkerBody() {
  const int32_t index = nextWorkerIndex_.fetch_add(1);
  plat::AutoResetEvent& stop = *stopEvents_[static_cast<size_t>(index)];
  // Lives as long as the worker, so its connection and two-range mode carry
  // over from piece to piece.
  RangeClient client(receiveTimeoutMs_);
  while (!stop.Wait(0)) {
    TaskPiece piece;
    bool taken = false;
    {
      plat::ScopedLock hold(pendingLock_);
      if (!pendingQueue_.empty()) {
        piece = pendingQueue_.front();
        pendingQueue_.pop_front();
        taken = true;
      } else if (!stopping_) {
        // Woken by the next queued piece or by Stop; the stop event is
        // tested again before anything is taken.
        workReady_.Wait(pendingLock_, plat::ConditionVariable::kInfinite);
      }
    }
    if (!taken) continue;
    MarkPiece(piece, InProgress);
    // A piece in progress is finished, with all its attempts, before the
    // stop event is looked at again.
    const PieceState result = client.Fetch(url_.c_str(), piece.offset, piece.length, piece.dest);
    MarkPiece(piece, result);
  }
}

void DownloadManager::MarkPiece(const TaskPiece& piece, PieceState state) {
  TaskResult result;
  {
    plat::ScopedLock hold(taskTableLock_);
    auto it = taskTable_.find(piece.taskId);
    if (it == taskTable_.end()) return;  // discarded by Stop
    DownloadTask& task = it->second;
    task.pieceStates[static_cast<size_t>(piece.index)] = state;
    if (state < Done) return;
    bool ended = true, succeeded = true;
    for (PieceState s : task.pieceStates) {
      if (s < Done) ended = false;
      if (s != Done) succeeded = false;
    }
    // Every piece state is written under this lock, so exactly one worker
    // sees the task end.
    if (!ended) return;
    result.id = task.id;
    result.length = succeeded ? task.length : 0;
    result.buffer = task.buffer;
  }
  {
    plat::ScopedLock hold(resultLock_);
    resultQueue_.push_back(result);
    resultReady_.WakeAll();
  }
  // Removed only after the result is queued, so the task is never in
  // neither container.
  plat::ScopedLock hold(taskTableLock_);
  taskTable_.erase(piece.taskId);
}

int DownloadManager::SetUrl(const char* url) {
  url_.clear();
  if (url == nullptr || std::strlen(url) <= 4) return 0;
  url_ = url;
  return 1;
}

std::vector<int32_t> DownloadManager::PieceLengths(int32_t length) {
  std::vector<int32_t> lengths;
  if (length < 1) return lengths;
  int32_t n = static_cast<int32_t>((static_cast<int64_t>(length) + kMinPieceSize - 1) / kMinPieceSize);
  if (n > kWorkerCount) n = kWorkerCount;
  const int32_t each = length / n;
  for (int32_t i = 0; i < n - 1; ++i) lengths.push_back(each);
  lengths.push_back(length - each * (n - 1));
  return lengths;
}

TaskId DownloadManager::RequestRange(int32_t offset, int32_t length) {
  if (url_.empty() || offset < 0 || length < 1 || length > kMaxRangeLength) return 0;
  // The last byte must stay addressable as a signed 32-bit offset.
  if (static_cast<int64_t>(offset) + length - 1 > INT32_MAX) return 0;
  // Ids are never reused: once they are used up every request is refused.
  if (lastTaskId_ == UINT32_MAX) return 0;
  // Four zero bytes always follow the data, so a text body reads as a
  // NUL-terminated string.
  uint8_t* buffer = new (std::nothrow) uint8_t[static_cast<size_t>(length) + 4]();
  if (buffer == nullptr) return 0;
  const TaskId id = ++lastTaskId_;

  const std::vector<int32_t> lengths = PieceLengths(length);
  const int32_t each = length / static_cast<int32_t>(lengths.size());
  {
    plat::ScopedLock hold(taskTableLock_);
    DownloadTask& task = taskTable_[id];
    task.id = id;
    task.length = length;
    task.buffer = buffer;
    task.pieceStates.assign(lengths.size(), Queued);
  }
  ++outstanding_;
  for (size_t i = 0; i < lengths.size(); ++i) {
    TaskPiece piece;
    piece.taskId = id;
    piece.index = static_cast<int32_t>(i);
    piece.offset = offset + static_cast<int32_t>(i) * each;
    piece.length = lengths[i];
    piece.dest = buffer + static_cast<size_t>(i) * static_cast<size_t>(each);
    plat::ScopedLock hold(pendingLock_);
    pendingQueue_.push_back(piece);
    workReady_.WakeOne();
  }
  return id;
}

void DownloadManager::PollCompleted() {
  resultLock_.Enter();
  while (!resultQueue_.empty()) {
    const TaskResult result = resultQueue_.front();
    resultQueue_.pop_front();
    resultLock_.Leave();
    // No longer outstanding: IsIdle inside this task's own callback already
    // tells whether anything else is.
    --outstanding_;
    if (callback_ != nullptr) {
      if (result.length > 0) {
        callback_->OnDownloadDone(result.id, result.buffer, result.length);
      } else {
        callback_->OnDownloadDone(result.id, nullptr, 0);
      }
    }
    delete[] result.buffer;
    resultLock_.Enter();
  }
  resultLock_.Leave();
}

bool DownloadManager::WaitForResults(uint32_t timeoutMs) {
  plat::ScopedLock hold(resultLock_);
  if (resultQueue_.empty()) resultReady_.Wait(resultLock_, timeoutMs);
  return !resultQueue_.empty();
}

int DownloadManager::IsIdle() {
  // Counted on the owner's thread rather than read from taskTable and
  // resultQueue: a worker queues a task's result before it removes the task
  // from the table, so a polled task may still sit in the table for a moment
  // and would make its own callback see the manager busy.
  return outstanding_ == 0 ? 1 : 0;
}

void DownloadManager::Stop() {
  if (!stopEvents_.empty()) {
    for (auto& e : stopEvents_) e->Set();
    {
      plat::ScopedLock hold(pendingLock_);
      stopping_ = true;
      workReady_.WakeAll();
    }
    for (auto& w : workers_) w.Join();
    workers_.clear();
    stopEvents_.clear();
  }
  // No worker runs now and the owner's thread is the only user: no locks.
  for (auto& entry : taskTable_) delete[] entry.second.buffer;
  taskTable_.clear();
  pendingQueue_.clear();  // its pieces pointed into the freed buffers
  for (auto& result : resultQueue_) delete[] result.buffer;
  resultQueue_.clear();
  outstanding_ = 0;
}

int DownloadManager::FetchHeader(const char* url, uint8_t* dest, int32_t capacity, int32_t* length) {
  AU_NET_LOG("%02d:%02d:%02d:start:%s\n", url ? url : "");
  // Every header download starts on a fresh connection.
  headerClient_.Close();
  if (headerClient_.DownloadHeader(url, dest, capacity, length) == 0) return 1;
  AU_NET_LOG("%02d:%02d:%02d:end:%s\n", url ? url : "");
  return 0;
}
