// Entry fetch and installation: the entry header, then the data, unpacked
// and digested by the worker that fetched it, checked against the index
// digest and written with the index's last-write time.
#include <cstdint>

#include "platform/clock.h"
#include "platform/file.h"
#include "update/download_log.h"
#include "update/status_board.h"
#include "update/te_zorvel_download.h"

namespace {

// The updater's own executable cannot be replaced while it runs.
constexpr char kUpdaterName[] = "/AutoUpdate.exe";
constexpr char kUpdaterNewName[] = "/AutoUpdateNew.exe";

plat::LocalTime Clock() { return plat::Now(); }

}  // namespace

void TeZorvelDownload::OnEntryHeader(const std::string& name, int32_t offset,
                                     plat::FileTime lastWriteTime, const Md5Digest& digest,
                                     const std::optional<Sha256Digest>& sha256,
                                     const uint8_t* data, int32_t length) {
  SplEntryHeader header;
  size_t received = data != nullptr && length > 0 ? static_cast<size_t>(length) : 0;
  switch (DecodeSplEntryHeader(data, received, &header)) {
    case SplEntryCheck::Ok:
      break;
    case SplEntryCheck::WrongLength:
      FailServer("获取服务器spl文件失败2");
      return;
    case SplEntryCheck::BadMagic:
    case SplEntryCheck::StoredSizeTooSmall:
    case SplEntryCheck::UnpackedBelowStored:
      FailServer("获取服务器spl文件失败3");
      return;
  }
  // The data follows the header; an offset that would pass the end of the
  // 32-bit range cannot be requested.
  int64_t dataOffset = int64_t(offset) + int64_t(kSplEntryHeaderSize);
  // The worker that fetches the data also unpacks and digests it, so that
  // this thread only checks the outcome and writes the file: with this
  // thread doing all of it, it was the slowest stage of an update of many
  // small files.
  auto unpack = std::make_shared<EntryUnpack>(header, sha256.has_value());
  TaskId id = dataOffset <= INT32_MAX
                  ? manager.RequestRange(static_cast<int32_t>(dataOffset), header.storedSize, unpack)
                  : 0;
  if (id == 0) {
    FailServer("获取服务器spl文件失败4");
    return;
  }
  // The test looks at the literal path, which the platform resolves against
  // the root of the current drive, where normally nothing is found.
  std::string chosen = name;
  if (name == kUpdaterName && !plat::Exists(kUpdaterName)) chosen = kUpdaterNewName;

  PendingRequest request;
  request.kind = RequestKind::EntryData;
  request.name = std::move(chosen);
  request.lastWriteTime = lastWriteTime;
  request.header = header;
  request.digest = digest;
  request.sha256 = sha256;
  request.unpack = std::move(unpack);
  requestTable[id] = std::move(request);
}

void TeZorvelDownload::OnEntryData(const std::string& name, const SplEntryHeader& header,
                                   plat::FileTime lastWriteTime, const Md5Digest& digest,
                                   const std::optional<Sha256Digest>& sha256,
                                   const uint8_t* data, int32_t length, const EntryUnpack& unpack) {
  if (data == nullptr || length <= 0) {
    g_status.state = ServerFailed;
    plat::LocalTime t = Clock();
    DownloadLog("\n%02d:%02d:%02d,下载spl文件失败:%s\n", t.hour, t.minute, t.second, name.c_str());
    return;
  }

  if (unpack.check() == SplUnpackCheck::StoredSizeMismatch) {
    g_status.state = LocalFailed;
    plat::LocalTime t = Clock();
    DownloadLog("\n%02d:%02d:%02d,spl文件压缩格式错误:%s\n", t.hour, t.minute, t.second,
                name.c_str());
    return;
  }
  if (unpack.check() != SplUnpackCheck::Ok) {
    g_status.state = LocalFailed;
    plat::LocalTime t = Clock();
    DownloadLog("\n%02d:%02d:%02d,解压缩spl文件失败:%s\n", t.hour, t.minute, t.second,
                name.c_str());
    return;
  }

  const size_t size = static_cast<size_t>(header.unpackedSize);
  // Bytes that do not match the index would be installed as if they were
  // right, and the next run would find them different again.
  if (unpack.md5() != digest) {
    g_status.state = ServerFailed;
    plat::LocalTime t = Clock();
    DownloadLog("\n%02d:%02d:%02d,spl文件校验失败:%s\n", t.hour, t.minute, t.second,
                name.c_str());
    return;
  }
  // MD5 only catches damage; the signed digest also catches tampering.
  if (sha256 && unpack.sha256() != sha256) {
    g_status.state = ServerFailed;
    plat::LocalTime t = Clock();
    DownloadLog("\n%02d:%02d:%02d,spl文件SHA-256校验失败:%s\n", t.hour, t.minute, t.second,
                name.c_str());
    return;
  }

  char path[kPathArea];
  plat::File file;
  bool pathFits = LocalPath(name, path);
  if (!pathFits) {
    // Cutting the path would write some other file.
    g_status.state = LocalFailed;
    plat::LocalTime t = Clock();
    DownloadLog("\n%02d:%02d:%02d,写入可执行文件失败:%s\n", t.hour, t.minute, t.second,
                name.c_str());
    return;
  }
  char folder[kPathArea];
  if (ParentFolder(path, folder, sizeof(folder))) EnsureFolder(folder);
  file = plat::File::CreateReplace(path);

  if (!file.IsOpen()) {
    // Typically the running client holds the file: the update ends here as
    // a success so that the client can be started and closed again.
    plat::LocalTime t = Clock();
    DownloadLog("\n%02d:%02d:%02d,请确认客户端是否关闭，问题文件:%s\n", t.hour, t.minute,
                t.second, name.c_str());
    g_status.state = Succeeded;
    g_status.progress = 1000;
    if (name != kUpdaterName) return;
  } else {
    bool written = file.Write(unpack.content(), size);
    file.SetLastWriteTime(lastWriteTime);
    file.Close();
    if (!written) {
      g_status.state = LocalFailed;
      plat::LocalTime t = Clock();
      DownloadLog("\n%02d:%02d:%02d,写入可执行文件失败:%s\n", t.hour, t.minute, t.second,
                  name.c_str());
      return;
    }
  }

  fetchTable.erase(header.key);
  g_updateCounters.filesDone++;
  const int64_t count = packageHeader.entryCount;
  const int64_t left = static_cast<int64_t>(fetchTable.size());
  if (count > 0) g_status.progress = static_cast<int32_t>((count - left) * 1000 / count);
  if (manager.IsIdle() != 0) {
    g_status.progress = 1000;
    g_status.state = Succeeded;
    LogStep("更新成功");
    // An entry the client held open is left in the fetch table: only a run
    // that installed everything records its serial.
    if (fetchTable.empty()) trust.RecordInstalled(baseFolder);
  }
}
