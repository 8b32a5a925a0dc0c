// The install folder choice against a fake machine: drives that accept or
// refuse new folders, folders that already exist, and a registry value.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/install_folder.h"
#include "update/status_board.h"

namespace {

class FakeMachine : public InstallFolderSystem {
 public:
  // Registry: the stored bytes of "InstallPath", or nothing.
  std::optional<std::string> registryValue;
  bool storeFails = false;
  // Drive letters on which the run-time make-directory call works, and on
  // which CreateDirectoryA works.
  std::string mkdirDrives;
  std::string createDirectoryDrives;
  std::set<std::string> folders;
  std::string workingFolder = "Z:\\start";
  std::vector<std::string> calls;
  int stores = 0;

  bool QueryInstallPath(char* buffer, uint32_t capacity, uint32_t* size) override {
    calls.push_back("query");
    if (!registryValue || registryValue->size() > capacity) return false;
    std::memcpy(buffer, registryValue->data(), registryValue->size());
    *size = static_cast<uint32_t>(registryValue->size());
    return true;
  }
  bool StoreInstallPath(const char* text, uint32_t size) override {
    calls.push_back("store");
    ++stores;
    if (storeFails) return false;
    registryValue = std::string(text, size);
    return true;
  }
  void MakeFolder(const char* path) override {
    calls.push_back(std::string("mkdir ") + path);
    Create(path, mkdirDrives);
  }
  void CreateFolder(const char* path) override {
    calls.push_back(std::string("CreateDirectory ") + path);
    Create(path, createDirectoryDrives);
  }
  bool IsDirectory(const char* path) override {
    calls.push_back(std::string("isdir ") + path);
    return folders.count(path) != 0;
  }
  void SetWorkingFolder(const char* path) override {
    calls.push_back(std::string("chdir ") + path);
    if (folders.count(path) != 0) workingFolder = path;
  }

 private:
  void Create(const std::string& path, const std::string& drives) {
    size_t cut = path.rfind('\\');
    bool parentThere = cut == 2 || (cut != std::string::npos && folders.count(path.substr(0, cut)));
    if (!path.empty() && drives.find(path[0]) != std::string::npos && parentThere) {
      folders.insert(path);
    }
  }
};

std::string Candidate(char drive) {
  return std::string(1, drive) + ":\\Program Files (x86)\\ZorvelMini";
}

class InstallFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(g_status.baseFolder, 0x5A, sizeof(g_status.baseFolder));
    InstallFolderFromRegistry = 7;
  }
  FakeMachine machine;
};

struct RegistryCase {
  const char* name;
  std::string value;  // bytes as the registry stores them
  std::string expected;
};

TEST_F(InstallFolderTest, RegisteredFolderIsUsedAsItStandsWithoutProbingOrWriting) {
  const RegistryCase cases[] = {
      {"existing folder", std::string("G:\\Games\\Zorvel\0", 16), "G:\\Games\\Zorvel"},
      {"folder that does not exist", std::string("Q:\\Nowhere\0", 11), "Q:\\Nowhere"},
      {"empty value", std::string("\0", 1), ""},
      {"value stored without terminator", "H:\\Zorvel", "H:\\Zorvel"},
      {"511 characters and terminator", std::string(511, 'x') + '\0', std::string(511, 'x')},
  };
  for (const RegistryCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    machine = FakeMachine();
    machine.registryValue = c.value;
    machine.mkdirDrives = "CDEFGHQ";
    machine.createDirectoryDrives = "CDEFGHQ";
    machine.folders = {"G:\\Games"};
    ChooseInstallFolder(machine);
    EXPECT_EQ(std::string(g_status.baseFolder), c.expected);
    EXPECT_EQ(InstallFolderFromRegistry, 1);
    EXPECT_EQ(machine.calls, std::vector<std::string>{"query"});
    EXPECT_EQ(machine.workingFolder, "Z:\\start");
  }
}

struct ProbeCase {
  const char* name;
  std::optional<std::string> registryValue;
  std::string mkdirDrives;
  std::string createDirectoryDrives;
  std::set<std::string> existing;
  std::string expected;
  std::string workingFolder;
};

TEST_F(InstallFolderTest, ProbingTakesTheFirstDriveThatYieldsAFolderAndRecordsIt) {
  const ProbeCase cases[] = {
      {"no registry key, only C usable", std::nullopt, "C", "C", {}, Candidate('C'), Candidate('C')},
      {"all four usable: D first", std::nullopt, "CDEF", "CDEF", {}, Candidate('D'), Candidate('D')},
      {"D exists on a read-only drive", std::nullopt, "CEF", "CEF",
       {"D:\\Program Files (x86)", Candidate('D')}, Candidate('D'), Candidate('D')},
      // The working folder is set before CreateDirectoryA makes the folder;
      // the dialog's set-up sets it again later.
      {"only CreateDirectoryA works on E, and E's parent exists", std::nullopt, "", "E",
       {"E:\\Program Files (x86)"}, Candidate('E'), "Z:\\start"},
      {"no drive usable: C kept", std::nullopt, "", "", {}, Candidate('C'), "Z:\\start"},
      {"value of 512 bytes without terminator", std::string(512, 'y'), "F", "F", {}, Candidate('F'),
       Candidate('F')},
      {"value longer than the area", std::string(600, 'y') + '\0', "F", "F", {}, Candidate('F'),
       Candidate('F')},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    machine = FakeMachine();
    machine.registryValue = c.registryValue;
    machine.mkdirDrives = c.mkdirDrives;
    machine.createDirectoryDrives = c.createDirectoryDrives;
    machine.folders = c.existing;
    ChooseInstallFolder(machine);
    EXPECT_EQ(std::string(g_status.baseFolder), c.expected);
    EXPECT_EQ(InstallFolderFromRegistry, 0);
    EXPECT_EQ(machine.stores, 1);
    ASSERT_TRUE(machine.registryValue.has_value());
    EXPECT_EQ(*machine.registryValue, c.expected + '\0');
    EXPECT_EQ(machine.workingFolder, c.workingFolder);
  }
}

TEST_F(InstallFolderTest, EachDriveIsTriedWithTheFullSequenceOfSteps) {
  machine.mkdirDrives = "E";
  ChooseInstallFolder(machine);
  const std::string d = Candidate('D');
  const std::string e = Candidate('E');
  const std::vector<std::string> expected = {
      "query",
      "mkdir D:\\Program Files (x86)", "mkdir " + d, "mkdir " + d, "chdir " + d, "isdir " + d,
      "CreateDirectory " + d, "isdir " + d,
      "mkdir E:\\Program Files (x86)", "mkdir " + e, "mkdir " + e, "chdir " + e, "isdir " + e,
      "store",
  };
  EXPECT_EQ(machine.calls, expected);
  EXPECT_EQ(std::string(g_status.baseFolder), e);
}

TEST_F(InstallFolderTest, FailingRegistryWriteIsSilentAndKeepsTheProbedFolder) {
  machine.mkdirDrives = "D";
  machine.storeFails = true;
  ChooseInstallFolder(machine);
  EXPECT_EQ(std::string(g_status.baseFolder), Candidate('D'));
  EXPECT_EQ(InstallFolderFromRegistry, 0);
  EXPECT_EQ(machine.stores, 1);
  EXPECT_FALSE(machine.registryValue.has_value());
}

TEST_F(InstallFolderTest, SecondStartReadsWhatTheFirstRecorded) {
  machine.mkdirDrives = "F";
  ChooseInstallFolder(machine);
  ASSERT_EQ(InstallFolderFromRegistry, 0);
  machine.calls.clear();
  ChooseInstallFolder(machine);
  EXPECT_EQ(std::string(g_status.baseFolder), Candidate('F'));
  EXPECT_EQ(InstallFolderFromRegistry, 1);
  EXPECT_EQ(machine.calls, std::vector<std::string>{"query"});
}

}  // namespace
