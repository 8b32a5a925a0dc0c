// The update downloader's set-up, its answer dispatch and its process-wide
// settings.
#include "update/te_zorvel_download.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "config/config_store.h"
#include "platform/clock.h"
#include "update/build_settings.h"
#include "update/download_log.h"
#include "update/status_board.h"

UpdateCounters g_updateCounters;

namespace {

std::mutex g_serverMutex;
std::string g_serverOverride;  // empty: the build setting
std::atomic<TeZorvelDownload::HandlerHook> g_handlerHook{nullptr};

}  // namespace

void LogStep(const char* text) {
  plat::LocalTime t = plat::Now();
  DownloadLog("\n%02d:%02d:%02d,%s\n", t.hour, t.minute, t.second, text);
}

void TeZorvelDownload::SetDefaultServer(const char* value) {
  std::lock_guard<std::mutex> lock(g_serverMutex);
  g_serverOverride = value != nullptr ? value : "";
}

std::string TeZorvelDownload::DefaultServer() {
  std::lock_guard<std::mutex> lock(g_serverMutex);
  return g_serverOverride.empty() ? std::string(build_settings::kUpdateServer) : g_serverOverride;
}

void TeZorvelDownload::SetHandlerHookForTest(HandlerHook hook) { g_handlerHook.store(hook); }

TeZorvelDownload::TeZorvelDownload(uint32_t receiveTimeoutMs, int64_t memoryBudget)
    : manager(receiveTimeoutMs, memoryBudget) {
  std::memcpy(baseFolder, g_status.baseFolder, sizeof(baseFolder));
  baseFolder[sizeof(baseFolder) - 1] = '\0';
}

TeZorvelDownload::~TeZorvelDownload() = default;

bool TeZorvelDownload::Begin() {
  g_status.state = Running;
  g_status.progress = 10;
  g_updateCounters.bytesReceived = 0;
  g_updateCounters.filesToFetch = 0;
  g_updateCounters.filesDone = 0;

  // The servers of this run are always the default; AutoUpdate.cfg only
  // records them for other programs and is never read back.
  m_kServer = DefaultServer();
  m_kServer1 = m_kServer;
  WriteConfig();

  plat::LocalTime t = plat::Now();
  DownloadLog("\n%02d:%02d:%02d,m_kServer:%s\n", t.hour, t.minute, t.second, m_kServer.c_str());
  DownloadLog("\n%02d:%02d:%02d,m_kServer1:%s\n", t.hour, t.minute, t.second, m_kServer1.c_str());

  manager.Start(this);
  g_status.progress = 20;
  if (started == 0) {
    started = 1;
    RequestPackageHeader();
  }
  return true;
}

void TeZorvelDownload::WriteConfig() {
  // A path cut to fit would name some other file: then no record is kept.
  char path[kPathArea] = {};
  int n = std::snprintf(path, sizeof(path), "%s\\AutoUpdate.cfg", baseFolder);
  if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) return;

  ConfigStore store;
  store.Load(path);  // a missing or damaged file just leaves fewer entries
  store.Set("HttpServer", m_kServer.c_str());
  store.Set("HttpServer1", m_kServer1.c_str());
  store.Set("ClientPath", "VAZazUdev");
  store.Set("DownloadText", "VarIVIviz.txt");
  store.Set("LoginIP", build_settings::kLoginIp);
  store.Save();
}

void TeZorvelDownload::OnDownloadDone(TaskId id, const uint8_t* data, int32_t length) {
  auto it = requestTable.find(id);
  if (it == requestTable.end()) return;
  // One poll delivers every queued answer. Once the update has an outcome
  // the rest are dropped: a later entry must neither install after a
  // refusal nor turn a failure into "Succeeded".
  if (g_status.state != Running) {
    requestTable.erase(it);
    return;
  }
  if (length > 0) g_updateCounters.bytesReceived += length;
  // The record stays in the table while its handler runs: the handler reads
  // it by reference and may add records of its own.
  const PendingRequest& request = it->second;
  if (HandlerHook hook = g_handlerHook.load()) hook(request.kind);
  switch (request.kind) {
    case RequestKind::Index:
      OnIndex(data, length);
      break;
    case RequestKind::EntryHeader:
      OnEntryHeader(request.name, request.offset, request.lastWriteTime, request.digest,
                    request.sha256, data, length);
      break;
    case RequestKind::EntryData:
      OnEntryData(request.name, request.header, request.lastWriteTime, request.digest,
                  request.sha256, data, length, *request.unpack);
      break;
  }
  requestTable.erase(it);
}

bool TeZorvelDownload::LocalPath(const std::string& name, char* path) const {
  int n = std::snprintf(path, kPathArea, "%s%s", baseFolder, name.c_str());
  return n >= 0 && static_cast<size_t>(n) < kPathArea;
}
