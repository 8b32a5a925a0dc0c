// The range download engine: requested byte ranges of one remote file become
// tasks, cut into up to four pieces that four download workers fetch in
// parallel over their own keep-alive connections. Finished tasks wait in a
// result queue until the owner's thread calls PollCompleted, which hands each
// to the callback and frees its buffer.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/range_client.h"
#include "platform/event.h"
#include "platform/lock.h"
#include "platform/thread.h"

// Handle of a requested range; issued from 1 upward by each manager, 0 for a
// refused request.
using TaskId = uint32_t;

// Completion callback. Called only from PollCompleted, on the polling thread,
// once per ended task, in the order the tasks ended. On success `data` holds
// the requested `length` bytes followed by four zero bytes and stays valid
// until the call returns; on failure `data` is null and `length` 0. The
// receiver may call RequestRange and IsIdle from inside the call.
class TeDownloadCall {
 public:
  virtual ~TeDownloadCall();
  virtual void OnDownloadDone(TaskId id, const uint8_t* data, int32_t length);
};

// Work on a task's bytes that a download worker does as soon as they are
// all in, before the result is queued, so that the owner's callback only
// has to apply the outcome on its own thread. It sees the bytes, never the
// owner's state.
class TeTaskJob {
 public:
  virtual ~TeTaskJob();
  // Runs at most once, on a download worker, when every piece of the task
  // has been fetched; never for a failed task.
  virtual void Run(const uint8_t* data, int32_t length) = 0;
  // Memory the job holds besides the task's buffer, from Run until the
  // task's result has been polled; counted against the memory budget.
  virtual int64_t ExtraBytes() const { return 0; }
  // Lets the memory go once the result has been polled.
  virtual void Release() {}
};

struct DownloadTask {
  TaskId id = 0;
  int32_t length = 0;
  // length + 4 bytes, zero when made; owned by the task table entry until
  // the task ends, then by its TaskResult. Made when a worker takes the
  // task's first piece, within the manager's memory budget; null before.
  uint8_t* buffer = nullptr;
  int64_t bufferCapacity = 0;
  std::vector<PieceState> pieceStates;  // one per piece, in piece order
  std::shared_ptr<TeTaskJob> job;       // may be null
};

struct TaskPiece {
  TaskId taskId = 0;
  int32_t index = 0;   // position in the task's pieceStates
  int32_t offset = 0;  // file offset of its first byte
  int32_t length = 0;
  // Inside the task's buffer, not owned; set for every queued piece of the
  // task once its buffer is made.
  uint8_t* dest = nullptr;
  int32_t destOffset = 0;  // dest's distance from the buffer's start
  int32_t taskLength = 0;  // the whole task's length
  int64_t jobBytes = 0;    // the task's job's ExtraBytes
  int64_t bufferCapacity = 0;  // bytes the buffer really has (>= taskLength + 4)
};

struct TaskResult {
  TaskId id = 0;
  int32_t length = 0;  // the task's length when every piece is Done, else 0
  uint8_t* buffer = nullptr;  // owned; null when it could not be made
  int64_t bufferCapacity = 0;
  int64_t heldBytes = 0;      // counted against the memory budget until freed
  std::shared_ptr<TeTaskJob> job;  // has run when the task succeeded
};

constexpr int32_t kWorkerCount = 4;
constexpr int32_t kMinPieceSize = 131072;
constexpr int32_t kMaxRangeLength = 104857599;  // one byte less than 100 MiB
// Task buffers that exist at once (being fetched, or ended and not yet
// freed by PollCompleted) and their jobs' memory stay within this many
// bytes; a task that does not fit waits in the queue until earlier ones are
// freed. A task larger than the budget runs alone. Room for two ranges of
// 64 MiB, so that one can be fetched while the other is installed.
constexpr int64_t kDefaultMemoryBudget = int64_t(160) << 20;

class DownloadManager {
 public:
  // receiveTimeoutMs goes to every connection the manager makes.
  explicit DownloadManager(uint32_t receiveTimeoutMs = kDefaultReceiveTimeoutMs,
                           int64_t memoryBudget = kDefaultMemoryBudget);
  // Releases containers and locks only: the owner calls Stop first.
  ~DownloadManager();
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  // Stores the callback and starts the four workers; always 1.
  int Start(TeDownloadCall* callback);
  // 1 when stored; 0 (and the stored URL empty) when url is null or has 4
  // characters or fewer. Not while a task is outstanding.
  int SetUrl(const char* url);
  // 0 when refused: no URL, offset < 0, length outside 1..kMaxRangeLength,
  // or ids used up. The task's buffer is made later, when a worker starts on
  // it; a task whose buffer cannot be made then fails like an unreachable
  // range.
  TaskId RequestRange(int32_t offset, int32_t length);
  // The same with a job that a worker runs on the bytes once they are all
  // in (see TeTaskJob); the owner keeps its own reference to read the
  // outcome in OnDownloadDone.
  TaskId RequestRange(int32_t offset, int32_t length, std::shared_ptr<TeTaskJob> job);
  // Hands every waiting result to the callback, then frees its buffer.
  void PollCompleted();
  // Sleeps until a result waits to be polled or timeoutMs have passed;
  // true when one waits.
  bool WaitForResults(uint32_t timeoutMs);
  // 1 when no task is outstanding and no result waits to be polled.
  int IsIdle();
  // Bytes of task buffers in existence now, and the most there have been
  // since Start.
  int64_t HeldBytes();
  int64_t PeakHeldBytes();
  // Ends the workers and frees all outstanding work without callbacks.
  void Stop();
  // Synchronous fetch of the first *length bytes of url on a fresh
  // connection, on the calling thread: 1 on success, 0 on failure.
  int FetchHeader(const char* url, uint8_t* dest, int32_t capacity, int32_t* length);

  // The pieces RequestRange would cut a range of `length` bytes into: each
  // piece's length, in order. Exposed for tests of the split.
  static std::vector<int32_t> PieceLengths(int32_t length);

 private:
  static uint32_t WorkerEntry(void* self);
  void WorkerBody();
  enum class Take { Piece, Failed, Wait };
  // Under pendingLock_. Piece: the front piece is taken into *piece. The
  // first piece of a task is taken only when the task's buffer fits the
  // budget; the buffer is then made and handed to every piece of the task.
  // Failed: the buffer cannot be made even with nothing else held; the
  // task's pieces are moved to *failed. Wait: the queue is empty or the
  // front piece waits for memory.
  Take TakePiece(TaskPiece* piece, std::vector<TaskPiece>* failed);
  // Frees a polled task's buffer (or keeps it for reuse) and job memory and
  // gives their bytes back to the budget.
  void ReleaseResult(TaskResult& result);
  // Under pendingLock_: a buffer for `size` bytes whose last four are zero,
  // a kept one when one fits, else a fresh zero-filled one; null when none
  // can be made. Its real size in *capacity.
  uint8_t* MakeBuffer(int64_t size, int64_t* capacity);
  void MarkPiece(const TaskPiece& piece, PieceState state);

  TaskId lastTaskId_ = 0;
  TeDownloadCall* callback_ = nullptr;
  plat::CriticalSection taskTableLock_;
  std::map<TaskId, DownloadTask> taskTable_;
  plat::CriticalSection pendingLock_;
  std::deque<TaskPiece> pendingQueue_;
  // Idle workers sleep on it under pendingLock_ until a piece is queued or
  // the manager stops.
  plat::ConditionVariable workReady_;
  bool stopping_ = false;  // under pendingLock_
  const int64_t memoryBudget_;
  int64_t heldBytes_ = 0;      // under pendingLock_
  int64_t peakHeldBytes_ = 0;  // under pendingLock_
  // A worker waits for PollCompleted to free a buffer; under pendingLock_.
  bool waitingForMemory_ = false;
  // Large buffers of polled tasks kept for the next tasks, so that their
  // pages are not mapped afresh for every range; under pendingLock_. They
  // count with the held bytes against the budget.
  struct SpareBuffer {
    uint8_t* data;
    int64_t capacity;
  };
  std::vector<SpareBuffer> spares_;
  int64_t spareBytes_ = 0;
  plat::CriticalSection resultLock_;
  std::deque<TaskResult> resultQueue_;
  // The owner sleeps on it under resultLock_ until a result is queued.
  plat::ConditionVariable resultReady_;
  std::vector<std::unique_ptr<plat::AutoResetEvent>> stopEvents_;
  std::vector<plat::Thread> workers_;
  std::atomic<int32_t> nextWorkerIndex_{0};
  RangeClient headerClient_;
  std::string url_;
  uint32_t receiveTimeoutMs_;
  // Tasks requested and not yet taken from resultQueue (or discarded by
  // Stop); owner's thread only.
  int32_t outstanding_ = 0;
};
