// The update downloader: performs one update. It holds the server settings,
// the package header, the requests still outstanding and the entries still to
// be installed, and owns the download manager that fetches every byte of the
// package. Created, used and destroyed on the update thread only.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "net/download_manager.h"
#include "platform/file.h"
#include "update/entry_unpack.h"
#include "update/md5.h"
#include "update/package_trust.h"
#include "update/sha256.h"
#include "update/spl_package.h"

// What the bytes of a request are.
enum class RequestKind : int32_t {
  Index = 3,        // the package index
  EntryHeader = 4,  // an entry's 32-byte SplEntryHeader
  EntryData = 5,    // an entry's stored data
};

struct PendingRequest {
  RequestKind kind = RequestKind::Index;
  std::string name;              // entry name; empty for the index
  plat::FileTime lastWriteTime;  // from the index record
  int32_t offset = 0;            // of the entry's SplEntryHeader (EntryHeader)
  SplEntryHeader header;         // as received (EntryData)
  // The index record's digest of the unpacked file: an entry whose bytes do
  // not match it is never written.
  Md5Digest digest;
  // The signed SHA-256 of the unpacked file, in a build with a public key.
  std::optional<Sha256Digest> sha256;
  // The data unpacked and digested by the worker that fetched it (EntryData).
  std::shared_ptr<EntryUnpack> unpack;
};

// Read-only progress figures for front ends; written by the update thread.
struct UpdateCounters {
  std::atomic<int64_t> bytesReceived{0};  // bytes of finished range requests
  std::atomic<int32_t> filesToFetch{0};   // entries requested by the local check
  std::atomic<int32_t> filesDone{0};      // entries installed
};
extern UpdateCounters g_updateCounters;

class TeZorvelDownload : public TeDownloadCall {
 public:
  // Local paths are built in areas of this size; a longer path is never cut.
  static constexpr size_t kPathArea = 512;

  // Copies the board's baseFolder. receiveTimeoutMs goes to every connection
  // of the download manager.
  // memoryBudget bounds the download manager's buffers (see DownloadManager).
  explicit TeZorvelDownload(uint32_t receiveTimeoutMs = kDefaultReceiveTimeoutMs,
                            int64_t memoryBudget = kDefaultMemoryBudget);
  // The download manager must have been stopped already.
  ~TeZorvelDownload() override;
  TeZorvelDownload(const TeZorvelDownload&) = delete;
  TeZorvelDownload& operator=(const TeZorvelDownload&) = delete;

  // Set-up: state Running, the servers, AutoUpdate.cfg, the download
  // manager's workers, then the package header and the index request.
  // Always true; failures are recorded on the status board.
  bool Begin();
  void OnDownloadDone(TaskId id, const uint8_t* data, int32_t length) override;

  void RequestPackageHeader();
  void OnIndex(const uint8_t* data, int32_t length);
  void OnEntryHeader(const std::string& name, int32_t offset, plat::FileTime lastWriteTime,
                     const Md5Digest& digest, const std::optional<Sha256Digest>& sha256,
                     const uint8_t* data, int32_t length);
  // `unpack` is the outcome of the worker's unpacking of `data` (the manager
  // runs a task's job whenever the task brings data).
  void OnEntryData(const std::string& name, const SplEntryHeader& header,
                   plat::FileTime lastWriteTime, const Md5Digest& digest,
                   const std::optional<Sha256Digest>& sha256, const uint8_t* data, int32_t length,
                   const EntryUnpack& unpack);

  // The folder part of `path` (without its last separator) into `folder`
  // (capacity bytes); false for a path with no folder part: no separator, a
  // leading one only, "./", ".\", "\", "/", a drive root such as "C:\", or a
  // folder part that does not fit.
  static bool ParentFolder(const char* path, char* folder, size_t capacity);
  // Creates the folder and any missing parents, parents first. Always true.
  static bool EnsureFolder(const char* folder);

  // The server value Begin gives both servers: host[:port] followed by
  // "/kwrt/update". The build setting unless a front end or test has set
  // another (set it before the update thread starts; null restores it).
  static void SetDefaultServer(const char* value);
  static std::string DefaultServer();

  // Called at the start of every dispatched answer; tests use it to fault
  // inside a handler. Null (the default) does nothing.
  using HandlerHook = void (*)(RequestKind kind);
  static void SetHandlerHookForTest(HandlerHook hook);

  DownloadManager& Manager() { return manager; }

  char baseFolder[kPathArea];
  std::string m_kServer;
  std::string m_kServer1;
  int32_t started = 0;
  SplFileHeader packageHeader;
  std::set<SplKey> fetchTable;  // std::array compares bytes as unsigned values
  // Records are looked up by reference while their handler adds new ones;
  // a std::map never moves existing nodes on insertion.
  std::map<TaskId, PendingRequest> requestTable;
  DownloadManager manager;
  // The publisher's signature checks of this update.
  PackageTrust trust;

 private:
  // "<baseFolder><name>" into `path` (kPathArea bytes); false when it does
  // not fit.
  bool LocalPath(const std::string& name, char* path) const;
  // True when the local file differs from the digest (or cannot be read as
  // a whole): the entry has to be fetched.
  bool NeedsFetch(const SplIndexEntry& entry);
  void WriteConfig();
  void FailServer(const char* text);
};

// One step or failure of the update: "\n%02d:%02d:%02d,%s\n" with the local
// time of day.
void LogStep(const char* text);
