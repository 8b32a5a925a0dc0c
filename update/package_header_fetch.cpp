// The first step of an update: the package header, fetched synchronously,
// and the request for the index.
#include <cstdio>
#include <cstring>
#include <vector>

#include "update/download_log.h"
#include "update/status_board.h"
#include "update/te_zorvel_download.h"

namespace {

constexpr size_t kUrlArea = 512;
constexpr int32_t kHeaderArea = 65536;

}  // namespace

void TeZorvelDownload::FailServer(const char* text) {
  g_status.state = ServerFailed;
  LogStep(text);
}

void TeZorvelDownload::RequestPackageHeader() {
  // What each kind of failure logs: the fetch failed, the answer was not 20
  // bytes, the header's checks failed.
  static const char* const kFailureText[] = {"文件头失败", "获取服务器spl文件头失败1",
                                             "获取服务器spl文件头失败2"};
  char url[kUrlArea];
  std::vector<uint8_t> header(kHeaderArea);
  bool retried = false;
  for (;;) {
    std::memset(url, 0, sizeof(url));
    int n = std::snprintf(url, sizeof(url), "http://%s/RezovaZOZiraZozevOVire.zod",
                          m_kServer.c_str());
    int failure = -1;
    if (n < 0 || static_cast<size_t>(n) >= sizeof(url)) {
      // A cut URL would fetch some other resource.
      failure = 0;
    } else {
      LogStep(url);
      int32_t length = static_cast<int32_t>(kSplFileHeaderSize);
      std::memset(header.data(), 0, header.size());
      if (manager.FetchHeader(url, header.data(), kHeaderArea, &length) == 0) {
        failure = 0;
      } else if (length != static_cast<int32_t>(kSplFileHeaderSize)) {
        failure = 1;
      } else if (DecodeSplFileHeader(header.data(), kSplFileHeaderSize, &packageHeader) !=
                 SplHeaderCheck::Ok) {
        failure = 2;
      }
    }
    if (failure < 0) break;
    if (!retried && !m_kServer1.empty()) {
      m_kServer = m_kServer1;
      retried = true;
      continue;
    }
    FailServer(kFailureText[failure]);
    return;
  }

  // From here on the server stays as it is.
  if (manager.SetUrl(url) == 0) {
    FailServer("获取服务器spl文件头失败3");
    return;
  }
  TaskId id = manager.RequestRange(packageHeader.indexOffset, packageHeader.indexSize);
  if (id == 0) {
    FailServer("获取服务器spl文件头失败4");
    return;
  }
  LogStep("完成获取spl文件请求");
  PendingRequest request;
  request.kind = RequestKind::Index;
  requestTable[id] = request;
}
