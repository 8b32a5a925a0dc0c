#include "net/download_manager.h"

#include <cstdlib>
#include <cstring>

#include "net/net_log.h"
#include "platform/clock.h"

namespace {

// Buffers from this size on are kept for reuse (smaller ones come cheaply
// from the heap), at most this many at once.
constexpr int64_t kSpareMinSize = int64_t(1) << 20;
constexpr size_t kMaxSpares = 2;

}  // namespace

TeDownloadCall::~TeDownloadCall() = default;

TeTaskJob::~TeTaskJob() = default;

void TeDownloadCall::OnDownloadDone(TaskId, const uint8_t*, int32_t) {}

DownloadManager::DownloadManager(uint32_t receiveTimeoutMs, int64_t memoryBudget)
    : memoryBudget_(memoryBudget), headerClient_(receiveTimeoutMs), receiveTimeoutMs_(receiveTimeoutMs) {}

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
    peakHeldBytes_ = heldBytes_;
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
    std::vector<TaskPiece> failed;
    Take take;
    {
      plat::ScopedLock hold(pendingLock_);
      take = TakePiece(&piece, &failed);
      if (take == Take::Wait && !stopping_) {
        // Woken by a queued piece, a freed buffer or Stop; the stop event is
        // tested again before anything is taken.
        workReady_.Wait(pendingLock_, plat::ConditionVariable::kInfinite);
      }
    }
    if (take == Take::Failed) {
      // No memory for the task's buffer: it ends as unreachable.
      for (const TaskPiece& p : failed) MarkPiece(p, Unreachable);
      continue;
    }
    if (take == Take::Wait) continue;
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
    // The first piece's worker made the buffer; the task ends no sooner
    // than this piece, so every result finds it here.
    if (task.buffer == nullptr && piece.dest != nullptr) {
      task.buffer = piece.dest - piece.destOffset;
      task.bufferCapacity = piece.bufferCapacity;
    }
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
    result.bufferCapacity = task.bufferCapacity;
    result.job = std::move(task.job);
    if (task.buffer != nullptr) result.heldBytes = task.bufferCapacity + piece.jobBytes;
  }
  // Outside every lock: the job may take a while, and the other workers go
  // on meanwhile.
  if (result.length > 0 && result.job) result.job->Run(result.buffer, result.length);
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

DownloadManager::Take DownloadManager::TakePiece(TaskPiece* piece, std::vector<TaskPiece>* failed) {
  if (pendingQueue_.empty()) return Take::Wait;
  TaskPiece& front = pendingQueue_.front();
  // A task's pieces are queued together, first piece first, so the front
  // piece either belongs to a task that has its buffer or is the first
  // piece of one that has none yet.
  if (front.dest == nullptr) {
    const int64_t size = static_cast<int64_t>(front.taskLength) + 4;
    if (heldBytes_ > 0 && heldBytes_ + size + front.jobBytes > memoryBudget_) {
      waitingForMemory_ = true;
      return Take::Wait;
    }
    int64_t capacity = 0;
    uint8_t* buffer = front.index == 0 ? MakeBuffer(size, &capacity) : nullptr;
    if (buffer == nullptr) {
      if (heldBytes_ > 0) {
        // There may be room once earlier buffers are freed.
        waitingForMemory_ = true;
        return Take::Wait;
      }
      const TaskId id = front.taskId;
      while (!pendingQueue_.empty() && pendingQueue_.front().taskId == id) {
        failed->push_back(pendingQueue_.front());
        pendingQueue_.pop_front();
      }
      return Take::Failed;
    }
    heldBytes_ += capacity + front.jobBytes;
    if (heldBytes_ > peakHeldBytes_) peakHeldBytes_ = heldBytes_;
    for (TaskPiece& p : pendingQueue_) {
      if (p.taskId != front.taskId) break;
      p.dest = buffer + p.destOffset;
      p.bufferCapacity = capacity;
    }
    // The task's other pieces may start now.
    if (pendingQueue_.size() > 1 && pendingQueue_[1].taskId == front.taskId) workReady_.WakeAll();
  }
  *piece = front;
  pendingQueue_.pop_front();
  return Take::Piece;
}

uint8_t* DownloadManager::MakeBuffer(int64_t size, int64_t* capacity) {
  if (size >= kSpareMinSize) {
    // The smallest kept buffer that fits without wasting more than it holds.
    size_t best = spares_.size();
    for (size_t i = 0; i < spares_.size(); ++i) {
      const int64_t c = spares_[i].capacity;
      if (c >= size && c <= 2 * size && (best == spares_.size() || c < spares_[best].capacity)) best = i;
    }
    if (best != spares_.size()) {
      const SpareBuffer spare = spares_[best];
      spares_.erase(spares_.begin() + static_cast<std::ptrdiff_t>(best));
      spareBytes_ -= spare.capacity;
      // Only the four bytes after the data need clearing: a task succeeds
      // only when its pieces have stored every one of its bytes, and the
      // bytes of a failed task are never handed on.
      std::memset(spare.data + size - 4, 0, 4);
      *capacity = spare.capacity;
      return spare.data;
    }
  }
  // A fresh buffer must not take the kept ones past the budget.
  while (!spares_.empty() && heldBytes_ + spareBytes_ + size > memoryBudget_) {
    std::free(spares_.back().data);
    spareBytes_ -= spares_.back().capacity;
    spares_.pop_back();
  }
  // Four zero bytes always follow the data, so a text body reads as a
  // NUL-terminated string.
  uint8_t* buffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
  *capacity = size;
  return buffer;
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
  return RequestRange(offset, length, nullptr);
}

TaskId DownloadManager::RequestRange(int32_t offset, int32_t length, std::shared_ptr<TeTaskJob> job) {
  if (url_.empty() || offset < 0 || length < 1 || length > kMaxRangeLength) return 0;
  // The last byte must stay addressable as a signed 32-bit offset.
  if (static_cast<int64_t>(offset) + length - 1 > INT32_MAX) return 0;
  // Ids are never reused: once they are used up every request is refused.
  if (lastTaskId_ == UINT32_MAX) return 0;
  const TaskId id = ++lastTaskId_;

  const std::vector<int32_t> lengths = PieceLengths(length);
  const int32_t each = length / static_cast<int32_t>(lengths.size());
  {
    plat::ScopedLock hold(taskTableLock_);
    DownloadTask& task = taskTable_[id];
    task.id = id;
    task.length = length;
    task.pieceStates.assign(lengths.size(), Queued);
    task.job = job;
  }
  const int64_t jobBytes = job ? job->ExtraBytes() : 0;
  ++outstanding_;
  // All pieces in one hold: a worker that makes the task's buffer hands it to
  // every piece of the task, so none may be missing from the queue then.
  plat::ScopedLock hold(pendingLock_);
  for (size_t i = 0; i < lengths.size(); ++i) {
    TaskPiece piece;
    piece.taskId = id;
    piece.index = static_cast<int32_t>(i);
    piece.offset = offset + static_cast<int32_t>(i) * each;
    piece.length = lengths[i];
    piece.destOffset = static_cast<int32_t>(i) * each;
    piece.taskLength = length;
    piece.jobBytes = jobBytes;
    pendingQueue_.push_back(piece);
    workReady_.WakeOne();
  }
  return id;
}

void DownloadManager::PollCompleted() {
  resultLock_.Enter();
  while (!resultQueue_.empty()) {
    TaskResult result = resultQueue_.front();
    resultQueue_.pop_front();
    resultLock_.Leave();
    // No longer outstanding: IsIdle inside this task's own callback already
    // tells whether anything else is.
    --outstanding_;
    {
      // Released also when the callback throws (the update thread's crash
      // guard catches that), so a fault in a handler leaks nothing.
      struct Release {
        DownloadManager* manager;
        TaskResult& result;
        ~Release() { manager->ReleaseResult(result); }
      } release{this, result};
      if (callback_ != nullptr) {
        if (result.length > 0) {
          callback_->OnDownloadDone(result.id, result.buffer, result.length);
        } else {
          callback_->OnDownloadDone(result.id, nullptr, 0);
        }
      }
    }
    resultLock_.Enter();
  }
  resultLock_.Leave();
}

void DownloadManager::ReleaseResult(TaskResult& result) {
  if (result.job) {
    result.job->Release();
    result.job.reset();
  }
  uint8_t* buffer = result.buffer;
  result.buffer = nullptr;
  if (result.heldBytes > 0) {
    plat::ScopedLock hold(pendingLock_);
    heldBytes_ -= result.heldBytes;
    if (buffer != nullptr && result.bufferCapacity >= kSpareMinSize && spares_.size() < kMaxSpares &&
        heldBytes_ + spareBytes_ + result.bufferCapacity <= memoryBudget_) {
      spares_.push_back(SpareBuffer{buffer, result.bufferCapacity});
      spareBytes_ += result.bufferCapacity;
      buffer = nullptr;
    }
    if (waitingForMemory_) {
      waitingForMemory_ = false;
      workReady_.WakeAll();
    }
  }
  std::free(buffer);
}

bool DownloadManager::WaitForResults(uint32_t timeoutMs) {
  plat::ScopedLock hold(resultLock_);
  if (resultQueue_.empty()) resultReady_.Wait(resultLock_, timeoutMs);
  return !resultQueue_.empty();
}

int64_t DownloadManager::HeldBytes() {
  plat::ScopedLock hold(pendingLock_);
  return heldBytes_;
}

int64_t DownloadManager::PeakHeldBytes() {
  plat::ScopedLock hold(pendingLock_);
  return peakHeldBytes_;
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
  for (auto& entry : taskTable_) std::free(entry.second.buffer);
  taskTable_.clear();
  pendingQueue_.clear();  // its pieces pointed into the freed buffers
  for (auto& result : resultQueue_) std::free(result.buffer);
  resultQueue_.clear();
  outstanding_ = 0;
  heldBytes_ = 0;
  waitingForMemory_ = false;
  for (const SpareBuffer& spare : spares_) std::free(spare.data);
  spares_.clear();
  spareBytes_ = 0;
}

int DownloadManager::FetchHeader(const char* url, uint8_t* dest, int32_t capacity, int32_t* length) {
  AU_NET_LOG("%02d:%02d:%02d:start:%s\n", url ? url : "");
  // Every header download starts on a fresh connection.
  headerClient_.Close();
  if (headerClient_.DownloadHeader(url, dest, capacity, length) == 0) return 1;
  AU_NET_LOG("%02d:%02d:%02d:end:%s\n", url ? url : "");
  return 0;
}
