// The index and the local file check: every entry whose local file is
// missing or differs from its digest gets its entry header requested.
#include <cstdint>

#include "platform/file.h"
#include "update/status_board.h"
#include "update/te_zorvel_download.h"

bool TeZorvelDownload::NeedsFetch(const SplIndexEntry& entry) {
  char path[kPathArea];
  // A path that does not fit cannot be checked; the installer refuses it.
  if (!LocalPath(entry.name, path)) return true;
  plat::SetAttributesNormal(path);
  plat::File file = plat::File::OpenRead(path);
  if (!file.IsOpen()) return true;  // missing, locked or not accessible

  int64_t size = file.Size();
  // No installed file is this large, so such a file differs; it is never
  // read into the buffer.
  if (size < 0 || size > kSplMaxUnpackedSize) return true;
  if (!EnsureFileBuffer(static_cast<int32_t>(size))) return true;
  // One read of the whole file into the shared buffer, one digest pass.
  int64_t got = size > 0 ? file.Read(g_status.fileBuffer, static_cast<size_t>(size)) : 0;
  file.Close();
  // A file that cannot be read to its end is left alone.
  if (got < size) return false;
  return Md5(g_status.fileBuffer, static_cast<size_t>(size)) != entry.digest;
}

void TeZorvelDownload::OnIndex(const uint8_t* data, int32_t length) {
  LogStep("完成获取spl文件信息");
  SplIndex index;
  size_t received = data != nullptr && length > 0 ? static_cast<size_t>(length) : 0;
  size_t recordsEnd = 0;
  if (ParseSplIndex(data, received, packageHeader.entryCount, &index, nullptr, &recordsEnd) !=
      SplIndexCheck::Ok) {
    g_status.state = LocalFailed;
    return;
  }
  if (!trust.CheckIndex(packageHeader, data, received, recordsEnd, index, baseFolder)) return;
  LogStep("检查spl文件");

  fetchTable.clear();
  bool requested = false;
  for (const auto& item : index) {
    const SplIndexEntry& entry = item.second;
    if (!NeedsFetch(entry)) continue;
    fetchTable.insert(entry.key);
    LogStep(entry.name.c_str());
    requested = true;
    g_updateCounters.filesToFetch++;
    TaskId id = manager.RequestRange(entry.offset, static_cast<int32_t>(kSplEntryHeaderSize));
    if (id == 0) {
      FailServer("获取服务器spl文件失败1");
      return;
    }
    PendingRequest request;
    request.kind = RequestKind::EntryHeader;
    request.name = entry.name;
    request.lastWriteTime = plat::FileTime{entry.lastWriteLow, entry.lastWriteHigh};
    request.offset = entry.offset;
    request.digest = entry.digest;
    request.sha256 = trust.EntryDigest(entry.name);
    requestTable[id] = std::move(request);
  }
  if (!requested) {
    g_status.progress = 1000;
    g_status.state = Succeeded;
    LogStep("本地文件检查成功");
    trust.RecordInstalled(baseFolder);
  }
}
