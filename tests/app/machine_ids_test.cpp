// Machine identifiers from Util.dll and their daily log (Windows only).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/machine_ids.h"
#include "platform/clock.h"
#include "tests/support/temp_folder.h"
#include "update/status_board.h"

namespace {

class MachineIdsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    std::snprintf(g_status.baseFolder, sizeof(g_status.baseFolder), "%s", Native(folder_.path()).c_str());
    std::filesystem::create_directory(folder_.Path("Log"));
  }
  void TearDown() override { g_status.baseFolder[0] = '\0'; }

  static std::string Native(std::string path) {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return path;
  }
  void InstallLibrary(const char* from, const char* as) {
    std::filesystem::copy_file(from, folder_.Path(as));
  }
  std::string Log() {
    plat::LocalTime now = plat::Now();
    char name[64];
    std::snprintf(name, sizeof(name), "Log/%04d-%02d-%02d DownloadFlie.log", now.year, now.month, now.day);
    return autest::ReadTextFile(folder_.Path(name));
  }
  // The texts of the log's entries: every entry is "\n hh:mm:ss,<text>\n".
  static std::vector<std::string> Entries(const std::string& log) {
    std::vector<std::string> texts;
    size_t at = 0;
    while (at < log.size()) {
      EXPECT_EQ(log[at], '\n');
      size_t end = log.find('\n', at + 1);
      if (end == std::string::npos) break;
      std::string line = log.substr(at + 1, end - at - 1);
      EXPECT_GE(line.size(), 9u);
      EXPECT_EQ(line[2], ':');
      EXPECT_EQ(line[5], ':');
      EXPECT_EQ(line[8], ',');
      texts.push_back(line.substr(9));
      at = end + 1;
    }
    return texts;
  }

  autest::TempFolder folder_;
};

TEST_F(MachineIdsTest, EachExportFillsItsFieldAndAppendsOneEntry) {
  InstallLibrary(AU_UTIL_DLL, "Util.dll");
  char mid[260] = {}, m2[260] = {}, mac[260] = {};
  ReadMachineIdentifier("Util.dll", "GetMid", mid);
  ReadMachineIdentifier("Util.dll", "GetM2", m2);
  ReadMachineIdentifier("Util.dll", "GetMAC", mac);
  std::vector<std::string> entries = Entries(Log());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], mid);
  EXPECT_EQ(entries[1], m2);
  EXPECT_EQ(entries[2], mac);
  EXPECT_NE(std::string(mid), "");  // the volume serial number is always there
}

TEST_F(MachineIdsTest, LibraryWithSomeExportsLogsOnlyThose) {
  InstallLibrary(AU_PARTIAL_UTIL_DLL, "Util.dll");
  char mid[260] = {}, m2[260] = {}, mac[260] = {};
  ReadMachineIdentifier("Util.dll", "GetMid", mid);
  ReadMachineIdentifier("Util.dll", "GetM2", m2);
  ReadMachineIdentifier("Util.dll", "GetMAC", mac);
  EXPECT_EQ(Entries(Log()), (std::vector<std::string>{"partial-mid", "partial-mac"}));
  EXPECT_EQ(std::string(m2), "");
}

TEST_F(MachineIdsTest, MissingLibraryOrLogFolderLogsNothing) {
  char mid[260] = {};
  ReadMachineIdentifier("Util.dll", "GetMid", mid);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(std::string(mid), "");

  InstallLibrary(AU_UTIL_DLL, "Util.dll");
  std::filesystem::remove(folder_.Path("Log"));
  ReadMachineIdentifier("Util.dll", "GetMid", mid);
  EXPECT_NE(std::string(mid), "");  // fetched, just not logged
  EXPECT_FALSE(std::filesystem::exists(folder_.Path("Log")));
}

TEST_F(MachineIdsTest, LongIdentifierIsLoggedWhole) {
  InstallLibrary(AU_PARTIAL_UTIL_DLL, "Util.dll");
  char field[260] = {};
  ReadMachineIdentifier("Util.dll", "GetLong", field);
  EXPECT_EQ(std::string(field), std::string(259, 'L'));
  EXPECT_EQ(Entries(Log()), std::vector<std::string>{std::string(259, 'L')});
}

}  // namespace
