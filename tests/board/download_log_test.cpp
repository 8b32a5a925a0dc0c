#include "update/download_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file.h"
#include "tests/support/temp_folder.h"
#include "update/status_board.h"

namespace {

plat::LocalTime g_fakeNow{2024, 3, 31, 12, 0, 0, 0};
plat::LocalTime FakeNow() { return g_fakeNow; }

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

class DownloadLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    std::memcpy(savedBase_, g_status.baseFolder, sizeof(savedBase_));
    SetBase(dir_.path());
    g_fakeNow = plat::LocalTime{2024, 3, 31, 12, 0, 0, 0};
    plat::SetLocalTimeSourceForTest(FakeNow);
  }
  void TearDown() override {
    plat::SetLocalTimeSourceForTest(nullptr);
    std::memcpy(g_status.baseFolder, savedBase_, sizeof(savedBase_));
  }
  static void SetBase(const std::string& base) {
    ASSERT_LT(base.size(), sizeof(g_status.baseFolder));
    std::memset(g_status.baseFolder, 0, sizeof(g_status.baseFolder));
    std::memcpy(g_status.baseFolder, base.data(), base.size());
  }
  std::string LogFolder() const { return dir_.Path("Log"); }
  std::string LogFile(const char* date) const {
    return LogFolder() + "/" + date + " DownloadHeader.txt";
  }

  autest::TempFolder dir_;
  char savedBase_[sizeof(g_status.baseFolder)];
};

TEST_F(DownloadLogTest, AppendsLinesExactlyAsFormatted) {
  ASSERT_TRUE(plat::MakeFolder(LogFolder().c_str()));
  DownloadLog("\n%02d:%02d:%02d,%s\n", 9, 5, 7, "开始下载");
  DownloadLog("%02d:%02d:%02d:%s", 9, 5, 8, "connect");
  EXPECT_EQ(autest::ReadTextFile(LogFile("2024-03-31")),
            std::string("\n09:05:07,") + "开始下载" + "\n09:05:08:connect");
}

TEST_F(DownloadLogTest, LongLineIsCutToItsFirst1023Characters) {
  ASSERT_TRUE(plat::MakeFolder(LogFolder().c_str()));
  const struct {
    size_t length, written;
  } cases[] = {{1022, 1022}, {1023, 1023}, {1024, 1023}, {5000, 1023}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    plat::RemoveFile(LogFile("2024-03-31").c_str());
    std::string line(c.length, 'x');
    line[0] = 'a';
    DownloadLog("%s", line.c_str());
    EXPECT_EQ(autest::ReadTextFile(LogFile("2024-03-31")), line.substr(0, c.written));
  }
}

TEST_F(DownloadLogTest, MissingLogFolderDropsLinesUntilItExists) {
  DownloadLog("lost\n");
  EXPECT_FALSE(plat::Exists(LogFolder().c_str())) << "the log never creates its folder";
  ASSERT_TRUE(plat::MakeFolder(LogFolder().c_str()));
  DownloadLog("kept\n");
  EXPECT_EQ(autest::ReadTextFile(LogFile("2024-03-31")), "kept\n");
}

TEST_F(DownloadLogTest, LinesEitherSideOfMidnightGoToTheirOwnDays) {
  ASSERT_TRUE(plat::MakeFolder(LogFolder().c_str()));
  g_fakeNow = plat::LocalTime{2024, 3, 31, 23, 59, 59, 999};
  DownloadLog("before\n");
  g_fakeNow = plat::LocalTime{2024, 4, 1, 0, 0, 0, 0};
  DownloadLog("after\n");
  EXPECT_EQ(autest::ReadTextFile(LogFile("2024-03-31")), "before\n");
  EXPECT_EQ(autest::ReadTextFile(LogFile("2024-04-01")), "after\n");
}

// The log path is "<base>\Log\YYYY-MM-DD DownloadHeader.txt", 34 characters
// after the base, in a 256-byte area: a base of 221 characters still fits.
// Beyond that the line is dropped rather than written to a cut name inside
// an existing Log folder.
TEST_F(DownloadLogTest, BaseFolderTooLongForThePathDropsTheLine) {
  const struct {
    size_t baseLength;
    bool makeFolders;
    bool written;
  } cases[] = {
      {221, true, true},
      {222, true, false},
      {511, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baseLength);
    std::string base = dir_.path() + "/";
    ASSERT_LT(base.size(), c.baseLength);
    base += std::string(c.baseLength - base.size(), c.makeFolders ? 'b' : 'z');
    if (c.makeFolders) {
      ASSERT_TRUE(plat::MakeFolder(base.c_str()));
      ASSERT_TRUE(plat::MakeFolder((base + "/Log").c_str()));
    }
    SetBase(base);
    DownloadLog("line\n");
    if (c.makeFolders) {
      std::vector<std::string> files = FilesIn(base + "/Log");
      if (c.written) {
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0], "2024-03-31 DownloadHeader.txt");
      } else {
        EXPECT_TRUE(files.empty());
      }
      std::filesystem::remove_all(base);
    }
  }
}

}  // namespace
