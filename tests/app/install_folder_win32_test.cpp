// The install folder choice's registry and file-system calls on Windows,
// against a registry key and folders of the test's own.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "app/install_folder_win32.h"
#include "tests/support/temp_folder.h"
#include "update/status_board.h"

namespace {

constexpr char kParent[] = "Software\\AuTest";
constexpr char kChild[] = "ZorMiniTest";
constexpr char kKey[] = "Software\\AuTest\\ZorMiniTest";

class Win32InstallFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  static void Clean() {
    ::RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
    ::RegDeleteKeyA(HKEY_CURRENT_USER, kParent);
  }
  static void PutRaw(const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExA(key, "InstallPath", 0, REG_SZ, static_cast<const BYTE*>(data), size);
    ::RegCloseKey(key);
  }

  Win32InstallFolderSystem system{kKey, kParent, kChild};
};

TEST_F(Win32InstallFolderTest, WrittenValueIsReadBackWithItsTerminator) {
  char buffer[512] = {};
  uint32_t size = 0;
  EXPECT_FALSE(system.QueryInstallPath(buffer, sizeof(buffer), &size));
  HKEY parent = nullptr;
  ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, kParent, 0, nullptr, 0, KEY_WRITE, nullptr, &parent, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(parent);
  const char folder[] = "C:\\Program Files (x86)\\ZorvelMini";
  ASSERT_TRUE(system.StoreInstallPath(folder, sizeof(folder)));
  ASSERT_TRUE(system.QueryInstallPath(buffer, sizeof(buffer), &size));
  EXPECT_EQ(std::string(buffer), folder);
  EXPECT_EQ(size, sizeof(folder));
}

TEST_F(Win32InstallFolderTest, ValueLongerThanTheAreaCountsAsAbsent) {
  std::string longValue(600, 'x');
  PutRaw(longValue.c_str(), static_cast<DWORD>(longValue.size() + 1));
  char buffer[512] = {};
  uint32_t size = 0;
  EXPECT_FALSE(system.QueryInstallPath(buffer, sizeof(buffer), &size));
}

TEST_F(Win32InstallFolderTest, UnterminatedValueFillingTheAreaLeadsToProbing) {
  std::string full(512, 'y');
  PutRaw(full.data(), 512);
  std::memset(g_status.baseFolder, 0, sizeof(g_status.baseFolder));
  // Only the query matters here: probing on this machine would touch real
  // drives, so the choice is made against a system whose probe is inert.
  struct QueryOnly : Win32InstallFolderSystem {
    using Win32InstallFolderSystem::Win32InstallFolderSystem;
    bool StoreInstallPath(const char*, uint32_t) override { return true; }
    void MakeFolder(const char*) override {}
    void CreateFolder(const char*) override {}
    bool IsDirectory(const char*) override { return false; }
    void SetWorkingFolder(const char*) override {}
  } choice(kKey, kParent, kChild);
  ChooseInstallFolder(choice);
  EXPECT_EQ(InstallFolderFromRegistry, 0);
  EXPECT_EQ(std::string(g_status.baseFolder), "C:\\Program Files (x86)\\ZorvelMini");
}

TEST_F(Win32InstallFolderTest, FolderCallsWorkOnARealFolder) {
  autest::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  std::string made = folder.path() + "\\made";
  std::string created = folder.path() + "\\created";
  EXPECT_FALSE(system.IsDirectory(made.c_str()));
  system.MakeFolder(made.c_str());
  system.CreateFolder(created.c_str());
  EXPECT_TRUE(system.IsDirectory(made.c_str()));
  EXPECT_TRUE(system.IsDirectory(created.c_str()));
  char before[MAX_PATH];
  ::GetCurrentDirectoryA(MAX_PATH, before);
  system.SetWorkingFolder(made.c_str());
  char now[MAX_PATH];
  ::GetCurrentDirectoryA(MAX_PATH, now);
  ::SetCurrentDirectoryA(before);
  EXPECT_EQ(std::string(now).substr(std::string(now).size() - 4), "made");
}

}  // namespace
