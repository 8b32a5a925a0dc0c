// Whole updates against the in-process server: what gets fetched, what ends
// up on disk and how progress moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <vector>

#include "platform/file.h"
#include "tests/update/engine_fixture.h"
#include "tests/update/package_model.h"
#include "update/status_board.h"
#include "update/te_zorvel_download.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;

FileList ClientTree() {
  return {
      {"/readme.txt", "hello, client\n"},
      {"/bin/game.bin", RandomBytes(300000, 1)},  // several pieces, stored
      {"/data/maps/level 1.map", TextBytes(200000, 2)},  // compressed
      {"/data/maps/level 2.map", TextBytes(700000, 3)},
      {"/data/maps/deep/a/b/c.txt", "c"},
      {"/data/one.byte", "x"},
  };
}

// Progress as it stood each time an answer was handed to a handler.
std::vector<int32_t> g_seen;
void RecordProgress(RequestKind) { g_seen.push_back(g_status.progress); }

using EngineInstall = EngineTest;

TEST_F(EngineInstall, FreshInstallWritesEveryFileWithItsBytesAndTime) {
  WriteTree(scratch_.path() + "/src", ClientTree());
  std::string package = PackFolder(scratch_.path() + "/src", scratch_.Path("p.zod"));
  Serve(package);

  EXPECT_EQ(RunEngine(), Succeeded);
  EXPECT_EQ(g_status.progress, 1000);
  EXPECT_TRUE(HasLogLine("更新成功"));
  EXPECT_TRUE(HasLogLine("m_kServer:" + ServerValue()));
  for (const auto& entry : IndexOf(package)) {
    SCOPED_TRACE(entry.first);
    EXPECT_EQ(ReadBinary(Local(entry.first)), ReadBinary(scratch_.path() + "/src" + entry.first));
    plat::FileTime written;
    ASSERT_TRUE(plat::GetLastWriteTime(Local(entry.first).c_str(), &written));
    EXPECT_EQ(written.low, entry.second.lastWriteLow);
    EXPECT_EQ(written.high, entry.second.lastWriteHigh);
  }
  EXPECT_EQ(g_updateCounters.filesToFetch, 6);
  EXPECT_EQ(g_updateCounters.filesDone, 6);
}

// With little memory, data requests wait in the queue for earlier buffers to
// be freed; the update may still only succeed once every entry is written.
TEST_F(EngineInstall, SmallMemoryBudgetStillInstallsEveryEntryBeforeSuccess) {
  WriteTree(scratch_.path() + "/src", ClientTree());
  std::string package = PackFolder(scratch_.path() + "/src", scratch_.Path("p.zod"));
  Serve(package);
  struct Case {
    const char* name;
    int64_t budget;
  };
  const Case cases[] = {
      {"room for about one entry", 400000},
      {"every entry but the tiny ones larger than the budget", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    for (const auto& entry : IndexOf(package)) fs::remove(Local(entry.first), ec);
    fs::remove_all(base_ + "/Log", ec);
    fs::create_directories(base_ + "/Log", ec);

    EXPECT_EQ(RunEngine(30000, c.budget), Succeeded);
    EXPECT_EQ(g_status.progress, 1000);
    const std::string log = Log();
    EXPECT_EQ(log.find("更新成功"), log.rfind("更新成功")) << "success logged more than once";
    EXPECT_EQ(g_updateCounters.filesDone, 6);
    for (const auto& entry : IndexOf(package)) {
      SCOPED_TRACE(entry.first);
      EXPECT_EQ(ReadBinary(Local(entry.first)), ReadBinary(scratch_.path() + "/src" + entry.first));
    }
  }
}

TEST_F(EngineInstall, UpToDateFolderEndsAfterTheIndexWithoutEntryRequests) {
  WriteTree(scratch_.path() + "/src", ClientTree());
  std::string package = PackFolder(scratch_.path() + "/src", scratch_.Path("p.zod"));
  WriteTree(base_, ClientTree());
  // A read-only file loses that attribute in the check, even when current.
  std::filesystem::permissions(Local("/readme.txt"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  Serve(package);

  EXPECT_EQ(RunEngine(), Succeeded);
  EXPECT_EQ(g_status.progress, 1000);
  EXPECT_TRUE(HasLogLine("本地文件检查成功"));
  EXPECT_FALSE(HasLogLine("更新成功"));
  EXPECT_EQ(server_->RequestCount(), 2) << "header and index only";
  auto perms = std::filesystem::status(Local("/readme.txt")).permissions();
  EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
}

TEST_F(EngineInstall, PartlyChangedFolderFetchesOnlyTheDifferingEntries) {
  FileList tree;
  for (int i = 0; i < 10; ++i) tree.push_back({"/f" + std::to_string(i) + ".txt", TextBytes(1000 + i, i)});
  WriteTree(scratch_.path() + "/src", tree);
  std::string package = PackFolder(scratch_.path() + "/src", scratch_.Path("p.zod"));
  WriteTree(base_, tree);
  WriteTree(base_, {{"/f3.txt", "changed"}});
  std::filesystem::remove(Local("/f7.txt"));
  Serve(package);
  g_seen.clear();
  TeZorvelDownload::SetHandlerHookForTest(RecordProgress);

  EXPECT_EQ(RunEngine(), Succeeded);

  SplIndex index = IndexOf(package);
  std::set<int64_t> wanted = {index["/f3.txt"].offset, index["/f7.txt"].offset};
  std::set<int64_t> headerRequests;
  for (const auto& r : server_->Requests()) {
    if (!r.ranges.empty() && r.ranges.back().last - r.ranges.back().first == 31) {
      headerRequests.insert(r.WantedOffset());
    }
  }
  EXPECT_EQ(headerRequests, wanted);
  // 10 entries, 2 to fetch: 20 until the first is installed, then 900, then 1000.
  std::vector<int32_t> steps;
  for (int32_t p : g_seen) {
    if (steps.empty() || steps.back() != p) steps.push_back(p);
  }
  EXPECT_EQ(steps, (std::vector<int32_t>{20, 900}));
  EXPECT_EQ(g_status.progress, 1000);
  EXPECT_EQ(ReadBinary(Local("/f3.txt")), tree[3].second);
  EXPECT_EQ(ReadBinary(Local("/f7.txt")), tree[7].second);
  EXPECT_TRUE(HasLogLine("/f3.txt"));
  EXPECT_FALSE(HasLogLine("/f4.txt"));
}

TEST_F(EngineInstall, LaterRecordOfADuplicateNameWins) {
  PackageModel model;
  model.Add("/same.txt", "first version");
  model.Add("/other.txt", "other");
  model.Add("/same.txt", "second version");
  Serve(model.Encode());

  EXPECT_EQ(RunEngine(), Succeeded);
  EXPECT_EQ(ReadBinary(Local("/same.txt")), "second version");
  // Both records count in entryCount, so the end is reached through idleness.
  EXPECT_EQ(g_status.progress, 1000);
  EXPECT_EQ(g_updateCounters.filesToFetch, 2);
}

TEST_F(EngineInstall, UpdaterExecutableIsDeliveredUnderItsNewName) {
  if (plat::Exists("/AutoUpdate.exe")) GTEST_SKIP() << "/AutoUpdate.exe exists at the root";
  PackageModel model;
  model.Add("/AutoUpdate.exe", "MZ new updater");
  Serve(model.Encode());

  EXPECT_EQ(RunEngine(), Succeeded);
  EXPECT_EQ(ReadBinary(Local("/AutoUpdateNew.exe")), "MZ new updater");
  EXPECT_FALSE(FileExists(Local("/AutoUpdate.exe")));
}

TEST_F(EngineInstall, FileThatCannotBeCreatedEndsTheUpdateAsSuccess) {
  PackageModel model;
  model.Add("/blocked/a.txt", "a");
  model.Add("/blocked/b.txt", "b");
  // A plain file where the entries' folder should be: nothing can be
  // created below it, whoever runs the test.
  WriteTree(base_, {{"/blocked", "not a folder"}});
  Serve(model.Encode());

  EXPECT_EQ(RunEngine(), Succeeded);
  EXPECT_EQ(g_status.progress, 1000);
  // Whichever of the two blocked entries is polled first ends the run.
  EXPECT_TRUE(HasLogLine("请确认客户端是否关闭，问题文件:/blocked/a.txt") ||
              HasLogLine("请确认客户端是否关闭，问题文件:/blocked/b.txt"))
      << Log();
  EXPECT_FALSE(HasLogLine("更新成功"));
}

TEST_F(EngineInstall, UpdateThreadRunsAnUpdateToItsEnd) {
  WriteTree(scratch_.path() + "/src", ClientTree());
  Serve(PackFolder(scratch_.path() + "/src", scratch_.Path("p.zod")));
  g_status.cancelRequested = 1;  // a cancel before the thread starts is lost

  EXPECT_EQ(RunUpdateThread(), 1u);
  EXPECT_EQ(g_status.state, Succeeded);
  EXPECT_EQ(g_status.progress, 1000);
  EXPECT_EQ(g_status.cancelRequested, 0);
  EXPECT_EQ(ReadBinary(Local("/data/one.byte")), "x");
}

void CancelWhileDataArrives(RequestKind kind) {
  if (kind == RequestKind::EntryData) g_status.cancelRequested = 1;
}

TEST_F(EngineInstall, CancelInTheSamePassAsTheFinalStateWins) {
  PackageModel model;
  model.Add("/only.txt", "only");
  Serve(model.Encode());
  TeZorvelDownload::SetHandlerHookForTest(CancelWhileDataArrives);

  EXPECT_EQ(RunUpdateThread(), 1u);
  // The entry was installed and Succeeded set, then the cancel replaced it.
  EXPECT_EQ(ReadBinary(Local("/only.txt")), "only");
  EXPECT_TRUE(HasLogLine("更新成功"));
  EXPECT_EQ(g_status.state, LocalFailed);
}

}  // namespace
}  // namespace enginetest
