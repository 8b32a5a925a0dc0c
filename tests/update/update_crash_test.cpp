// The crash guard around the update thread: a fault in a handler is caught
// on that thread, leaves the dump and ends the thread with exit code 0,
// with the status board as the fault found it.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/crash_guard.h"
#include "platform/thread.h"
#include "tests/update/engine_fixture.h"
#include "tests/update/package_model.h"
#include "update/status_board.h"
#include "update/te_zorvel_download.h"

namespace fs = std::filesystem;

// An exception thrown inside a handler leaves the download manager's result
// loop before it frees that answer's bytes: the index buffer of the run in
// ExceptionEscapingAHandlerIsCaughtTheSameWay is lost on purpose.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:TeZorvelDownload::RequestPackageHeader\n";
}

namespace enginetest {
namespace {

// An address in the unmapped first page on every platform (not null, so that
// no sanitizer reports the store before it faults).
volatile uintptr_t g_nowhere = 16;

// The faults are the point: sanitizers must not stop them first.
#define AU_UNCHECKED __attribute__((no_sanitize("address", "undefined")))

AU_UNCHECKED void FaultInIndexHandler(RequestKind kind) {
  if (kind == RequestKind::Index) *reinterpret_cast<volatile int*>(g_nowhere) = 1;
}

void ThrowInIndexHandler(RequestKind kind) {
  if (kind == RequestKind::Index) throw std::runtime_error("escaping");
}

bool LooksLikeADump(const std::string& dump) {
  // A minidump on Windows, a crash report elsewhere.
  return dump.rfind("MDMP", 0) == 0 || dump.rfind("AutoUpdate crash report", 0) == 0;
}

class UpdateCrash : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    PackageModel model;
    model.Add("/a.txt", "abc");
    Serve(model.Encode());
    // The dump path is relative: the window makes the install folder current.
    previous_ = fs::current_path();
    fs::current_path(base_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    EngineTest::TearDown();
  }
  std::string Dump() const { return ReadBinary(base_ + "/ExceptionDump/AutoUpdateThreadException.dmp"); }

  fs::path previous_;
};

TEST_F(UpdateCrash, FaultInAHandlerLeavesADumpAndEndsTheThreadWithZero) {
  WriteTree(base_, {{"/ExceptionDump/AutoUpdateThreadException.dmp", "older dump"}});
  TeZorvelDownload::SetHandlerHookForTest(FaultInIndexHandler);

  EXPECT_EQ(RunUpdateThread(), 0u);

  EXPECT_EQ(g_status.state, Running);
  EXPECT_EQ(g_status.progress, 20);
  std::string dump = Dump();
  EXPECT_TRUE(LooksLikeADump(dump)) << dump.substr(0, 64);
  EXPECT_FALSE(HasLogLine("检查spl文件")) << "the handler never went on";
}

TEST_F(UpdateCrash, ExceptionEscapingAHandlerIsCaughtTheSameWay) {
  TeZorvelDownload::SetHandlerHookForTest(ThrowInIndexHandler);
  EXPECT_EQ(RunUpdateThread(), 0u);
  EXPECT_EQ(g_status.state, Running);
  EXPECT_FALSE(Dump().empty());
}

TEST_F(UpdateCrash, DumpThatCannotBeCreatedStillEndsTheThreadWithZero) {
  fs::create_directories(base_ + "/ExceptionDump/AutoUpdateThreadException.dmp");
  TeZorvelDownload::SetHandlerHookForTest(FaultInIndexHandler);
  EXPECT_EQ(RunUpdateThread(), 0u);
  EXPECT_EQ(g_status.state, Running);
  EXPECT_TRUE(fs::is_directory(base_ + "/ExceptionDump/AutoUpdateThreadException.dmp"));
}

AU_UNCHECKED uint32_t FaultingBody(void*) {
  *reinterpret_cast<volatile int*>(g_nowhere) = 2;
  return 7;
}

AU_UNCHECKED uint32_t DividingBody(void* arg) {
  volatile int zero = *static_cast<int*>(arg);
  return static_cast<uint32_t>(100 / zero);
}

uint32_t PlainBody(void* arg) { return *static_cast<uint32_t*>(arg); }

struct GuardedRun {
  plat::GuardedBody body;
  void* arg;
  const char* path;
};

uint32_t RunGuardedOnThread(void* p) {
  auto* run = static_cast<GuardedRun*>(p);
  return plat::RunCrashGuarded(run->body, run->arg, run->path);
}

uint32_t OnOwnThread(GuardedRun run) {
  plat::Thread thread;
  EXPECT_TRUE(thread.Start(RunGuardedOnThread, &run));
  return thread.Join();
}

TEST_F(UpdateCrash, GuardHandsBackTheBodysResultWhenNothingFaults) {
  uint32_t value = 42;
  EXPECT_EQ(OnOwnThread({PlainBody, &value, "./ExceptionDump/x.dmp"}), 42u);
  EXPECT_FALSE(FileExists(base_ + "/ExceptionDump/x.dmp"));
}

TEST_F(UpdateCrash, GuardCatchesRepeatedFaultsOfEveryKindOnFreshThreads) {
  // (Each dump takes seconds under Wine: two faults make the point.)
  int zero = 0;
  EXPECT_EQ(OnOwnThread({DividingBody, &zero, "./ExceptionDump/divide.dmp"}), 0u);
  EXPECT_EQ(OnOwnThread({FaultingBody, nullptr, nullptr}), 0u);
  EXPECT_TRUE(LooksLikeADump(ReadBinary(base_ + "/ExceptionDump/divide.dmp")));
  EXPECT_TRUE(LooksLikeADump(ReadBinary(base_ + "/ExceptionDump/LastException.dmp")));
  // The guard is gone once its body has returned: a plain run still works.
  uint32_t value = 5;
  EXPECT_EQ(OnOwnThread({PlainBody, &value, nullptr}), 5u);
}

}  // namespace
}  // namespace enginetest
