// The set-up of an update: the servers, AutoUpdate.cfg, the log lines, and
// the package-header fetch with its one switch to the second server.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "config/config_store.h"
#include "platform/clock.h"
#include "tests/update/engine_fixture.h"
#include "tests/update/package_model.h"
#include "update/build_settings.h"
#include "update/status_board.h"
#include "update/te_zorvel_download.h"

namespace enginetest {
namespace {

using EngineSetup = EngineTest;

// One stored entry, /a.txt holding "abc"; the tests that install it later read "abc" back from the
// install folder.
std::string OnePackage() {
  PackageModel model;
  model.Add("/a.txt", "abc");
  return model.Encode();
}

// Polls until the update has an outcome, as the update thread does.
int32_t Drive(TeZorvelDownload& download) {
  // Caps the wait at 20000 polls of about 1 ms each and stops as soon as g_status.state leaves
  // Running, so a stuck run ends the loop instead of hanging the test.
  for (int i = 0; i < 20000 && g_status.state == Running; ++i) {
    download.Manager().PollCompleted();
    plat::SleepMs(1);
  }
  // Stop runs on both exits, so the returned state can still be Running if the cap was reached.
  download.Manager().Stop();
  return g_status.state;
}

// A stale HttpServer and a key the engine does not know are saved first; after the run HttpServer
// must hold the served value and Foreign must survive unchanged.
TEST_F(EngineSetup, ConfigFileGetsTheFiveKeysAndKeepsForeignOnes) {
  const std::string cfg = base_ + "/AutoUpdate.cfg";
  {
    ConfigStore before;
    before.Load(cfg.c_str());
    before.Set("HttpServer", "elsewhere.invalid/kwrt/update");
    before.Set("Foreign", "kept");
    before.Save();
  }
  Serve(OnePackage());
  server_->RefuseConnections();  // the run itself fails; only the set-up matters

  // ServerFailed is expected because connections are refused, which shows that the config file is
  // written before any fetch.
  EXPECT_EQ(RunEngine(), ServerFailed);

  ConfigStore after;
  ASSERT_TRUE(after.Load(cfg.c_str()));
  // The whole map is compared, so any extra or missing key fails: the five keys the engine writes
  // plus Foreign.
  ConfigStore::EntryMap expected = {
      {"ClientPath", "VAZazUdev"},       {"DownloadText", "VarIVIviz.txt"},
      {"Foreign", "kept"},               {"HttpServer", ServerValue()},
      {"HttpServer1", ServerValue()},    {"LoginIP", build_settings::kLoginIp},
  };
  EXPECT_EQ(after.Entries(), expected);
}

// With no AutoUpdate.cfg beforehand, the run creates one holding exactly the five keys.
TEST_F(EngineSetup, ConfigFileIsCreatedAndServersAreLoggedPrimaryFirst) {
  Serve(OnePackage());
  EXPECT_EQ(RunEngine(), Succeeded);

  ConfigStore after;
  ASSERT_TRUE(after.Load((base_ + "/AutoUpdate.cfg").c_str()));
  EXPECT_EQ(after.Entries().size(), 5u);
  // "\nhh:mm:ss,m_kServer:<value>\n" directly followed by the same for m_kServer1.
  const std::string log = Log();
  const std::string first = ",m_kServer:" + ServerValue() + "\n";
  const std::string second = ",m_kServer1:" + ServerValue() + "\n";
  size_t at = log.find(first);
  ASSERT_NE(at, std::string::npos) << log;
  // At least nine bytes must come before the match so that reading the newline at at-9 and the
  // 8-character time from at-8 stays inside the log.
  ASSERT_GE(at, 9u);
  const std::string time = log.substr(at - 8, 8);
  EXPECT_EQ(log[at - 9], '\n');
  // The m_kServer1 line must come right after the m_kServer line's newline, with the same time of
  // day, which fixes the order primary, then secondary.
  EXPECT_EQ(log.substr(at + first.size(), 1 + 8 + second.size()), "\n" + time + second)
      << "the second line follows with the same time of day";
}

// The folder is base_ plus 1+60+1+60 = 122 more characters, so the path exceeds 84 characters
// whatever base_ is.
TEST_F(EngineSetup, InstallFolderTooLongForASmallAreaStillGetsItsConfigFile) {
  // Longer than the 84 characters a 100-byte path area would take.
  std::string deep = base_ + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  // The deep folder gets its own Log folder, as the fixture provides for base_.
  std::filesystem::create_directories(deep + "/Log");
  // The buffer is zeroed first because memcpy copies no terminator; the zero bytes after the path
  // end the string.
  std::memset(g_status.baseFolder, 0, sizeof(g_status.baseFolder));
  std::memcpy(g_status.baseFolder, deep.data(), deep.size());
  Serve(OnePackage());

  EXPECT_EQ(RunEngine(), Succeeded);
  EXPECT_TRUE(FileExists(deep + "/AutoUpdate.cfg"));
  EXPECT_EQ(ReadBinary(deep + "/a.txt"), "abc");
}

// The broken server answers every request with 404. RequestPackageHeader must fail there once,
// move m_kServer over to the second server, and finish from it.
TEST_F(EngineSetup, FailedHeaderFetchSwitchesOnceToTheSecondServer) {
  Serve(OnePackage());
  testsrv::TestHttpServer broken(OnePackage(), kPackagePath);
  broken.SetReply([] {
    testsrv::Reply r;
    r.answer = testsrv::Answer::Status;
    r.status = 404;
    return r;
  }());
  ASSERT_TRUE(broken.Start());

  TeZorvelDownload download(kTestReceiveTimeoutMs);
  download.m_kServer = "127.0.0.1:" + std::to_string(broken.Port()) + "/kwrt/update";
  download.m_kServer1 = ServerValue();
  // The manager is started with the download as its handler before any request is made.
  download.Manager().Start(&download);
  download.RequestPackageHeader();
  // This is checked as soon as RequestPackageHeader returns, before any polling, so the switch
  // happens inside that call.
  EXPECT_EQ(download.m_kServer, ServerValue());
  EXPECT_EQ(Drive(download), Succeeded);
  // Exactly one request reached the broken server, so it is never retried after the switch.
  EXPECT_EQ(broken.RequestCount(), 1);
  EXPECT_EQ(ReadBinary(Local("/a.txt")), "abc");
  broken.Stop();
}

// Only m_kServer is set, so the failed header leaves nowhere to switch to: one request,
// ServerFailed, and the header failure line in the log, all without polling.
TEST_F(EngineSetup, WithoutASecondServerTheHeaderIsTriedOnce) {
  Serve(OnePackage());
  server_->SetReply([] {
    testsrv::Reply r;
    r.answer = testsrv::Answer::Status;
    r.status = 404;
    return r;
  }());
  TeZorvelDownload download(kTestReceiveTimeoutMs);
  download.m_kServer = ServerValue();
  download.Manager().Start(&download);
  download.RequestPackageHeader();
  download.Manager().Stop();

  EXPECT_EQ(g_status.state, ServerFailed);
  EXPECT_EQ(server_->RequestCount(), 1);
  EXPECT_TRUE(HasLogLine("文件头失败"));
}

// RunEngine uses the default servers, and both have the same value, so the one switch goes back to
// the same server: two requests, and the header URL is logged twice.
TEST_F(EngineSetup, DefaultServersAreTheSameSoAFailedHeaderIsFetchedTwiceThere) {
  Serve(OnePackage());
  server_->SetReply([] {
    testsrv::Reply r;
    r.answer = testsrv::Answer::Status;
    r.status = 404;
    return r;
  }());

  EXPECT_EQ(RunEngine(), ServerFailed);
  EXPECT_EQ(server_->RequestCount(), 2);
  const std::string url = "http://" + ServerValue() + "/RezovaZOZiraZozevOVire.zod";
  const std::string log = Log();
  size_t first = log.find("," + url + "\n");
  ASSERT_NE(first, std::string::npos);
  // The search starts one byte past the first match, so it can only find a second, separate log
  // line.
  EXPECT_NE(log.find("," + url + "\n", first + 1), std::string::npos);
}

// Begin replaces whatever the fields held, even an empty m_kServer1, with the default server, and
// starts the run exactly once.
TEST_F(EngineSetup, BeginUsesTheDefaultServerEvenWhenFieldsWereSet) {
  Serve(OnePackage());
  TeZorvelDownload download(kTestReceiveTimeoutMs);
  download.m_kServer = "127.0.0.1:1/kwrt/update";
  download.m_kServer1 = "";
  download.Begin();
  EXPECT_EQ(download.m_kServer, ServerValue());
  EXPECT_EQ(download.m_kServer1, ServerValue());
  EXPECT_EQ(download.started, 1);
  EXPECT_EQ(Drive(download), Succeeded);
}

TEST(DefaultServer, IsTheBuildSettingUntilOverridden) {
  // Passing nullptr restores the build setting; the test does this again at the end so later tests
  // see the default.
  TeZorvelDownload::SetDefaultServer(nullptr);
  EXPECT_EQ(TeZorvelDownload::DefaultServer(), build_settings::kUpdateServer);
  TeZorvelDownload::SetDefaultServer("127.0.0.1:8080/kwrt/update");
  EXPECT_EQ(TeZorvelDownload::DefaultServer(), "127.0.0.1:8080/kwrt/update");
  TeZorvelDownload::SetDefaultServer(nullptr);
  // The built-in server has the same /kwrt/update path shape that the other tests give their local
  // servers.
  EXPECT_NE(std::string(build_settings::kUpdateServer).find("/kwrt/update"), std::string::npos);
}

}  // namespace
}  // namespace enginetest
