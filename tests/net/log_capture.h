// Points the diagnostic log at a fresh folder and stops the clock at
// 2024-05-06 07:08:09, so that log lines can be compared as whole texts.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/file.h"
#include "tests/support/temp_folder.h"
#include "update/status_board.h"

namespace nettest {

class LogCapture {
 public:
  LogCapture() {
    std::snprintf(savedBase_, sizeof savedBase_, "%s", g_status.baseFolder);
    std::snprintf(g_status.baseFolder, sizeof g_status.baseFolder, "%s", folder_.path().c_str());
    plat::MakeFolder(folder_.Path("Log").c_str());
    plat::SetLocalTimeSourceForTest(&FixedTime);
  }
  ~LogCapture() {
    plat::SetLocalTimeSourceForTest(nullptr);
    std::snprintf(g_status.baseFolder, sizeof g_status.baseFolder, "%s", savedBase_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() const {
    return autest::ReadTextFile(folder_.Path("Log/2024-05-06 DownloadHeader.txt"));
  }
  // How many times `line` occurs in the log.
  int Count(const std::string& line) const {
    const std::string text = Text();
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }

  static plat::LocalTime FixedTime() { return plat::LocalTime{2024, 5, 6, 7, 8, 9, 0}; }

 private:
  autest::TempFolder folder_;
  char savedBase_[512] = {};
};

}  // namespace nettest
