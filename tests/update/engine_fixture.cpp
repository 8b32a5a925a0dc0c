/*
 * Builds and reads back test trees and packages, and supplies the fixture that runs one update
 * against an in-process HTTP server. SetUp points the global status board at a fresh install
 * folder. Serve starts the server and makes its address the default, so it must come before
 * RunEngine, which polls a TeZorvelDownload on the test thread until the board shows a positive
 * state. TearDown clears the globals the tests set and stops the server.
 */
#include "tests/update/engine_fixture.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/clock.h"
#include "platform/thread.h"
#include "tools/spltool/spltool.h"
#include "update/status_board.h"
#include "update/te_zorvel_download.h"
#include "update/update_thread.h"

namespace fs = std::filesystem;

namespace enginetest {

void WriteTree(const std::string& folder, const FileList& files) {
  for (const auto& f : files) {
    fs::path path = fs::path(folder + f.first);
    // Names start with '/', so plain concatenation joins them, as in base + "/a/b.txt".
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(f.second.data(), std::streamsize(f.second.size()));
    // A failing ASSERT here returns from WriteTree only, and the test goes on.
    ASSERT_TRUE(out.good()) << path;
  }
}

std::string ReadBinary(const std::string& path) {
  std::ifstream in(fs::path(path), std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened reads as an empty string.
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  // The error_code overload makes a missing path return false instead of throwing.
  return fs::is_regular_file(fs::path(path), ec);
}

std::string PackFolder(const std::string& source, const std::string& package) {
  std::ostringstream out, err;
  int rc = spltool::Pack(source, package, spltool::PackOptions(), out, err);
  EXPECT_EQ(rc, spltool::kExitOk) << err.str();
  return ReadBinary(package);
}

SplIndex IndexOf(const std::string& package) {
  SplFileHeader h;
  SplIndex index;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(package.data());
  // A package too short for the header, or one whose header fails the check, gives an empty index.
  // Otherwise the index is parsed from indexOffset to the end.
  if (package.size() < kSplFileHeaderSize ||
      DecodeSplFileHeader(p, kSplFileHeaderSize, &h) != SplHeaderCheck::Ok) {
    return index;
  }
  ParseSplIndex(p + h.indexOffset, package.size() - size_t(h.indexOffset), h.entryCount, &index);
  return index;
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  // mt19937 is fully specified by the standard, so a given seed gives the same bytes on every
  // platform.
  for (char& c : s) c = char(gen());
  return s;
}

std::string TextBytes(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "delta\n", "update ", "ring "};
  std::mt19937 gen(seed);
  std::string s;
  while (s.size() < n) s += kWords[gen() % 6];
  // The last word is cut so the result is exactly n bytes.
  s.resize(n);
  return s;
}

void EngineTest::SetUp() {
  ASSERT_TRUE(install_.ok());
  ASSERT_TRUE(scratch_.ok());
  base_ = install_.path();
  fs::create_directories(fs::path(base_ + "/Log"));
  // The comparison is strict, so the zero fill below always leaves a terminating NUL.
  ASSERT_LT(base_.size(), sizeof(g_status.baseFolder));
  std::memset(g_status.baseFolder, 0, sizeof(g_status.baseFolder));
  std::memcpy(g_status.baseFolder, base_.data(), base_.size());
  // RunEngine treats any positive state as the outcome, so 0 starts the run undecided.
  g_status.state = 0;
  g_status.progress = 0;
  g_status.cancelRequested = 0;
  // Unsigned packages, whatever key the build carries; the signature tests
  // set their own.
  PackageTrust::SetPublicKeyForTest("");
}

void EngineTest::TearDown() {
  TeZorvelDownload::SetDefaultServer(nullptr);
  TeZorvelDownload::SetHandlerHookForTest(nullptr);
  PackageTrust::SetPublicKeyForTest(nullptr);
  if (server_) server_->Stop();
}

void EngineTest::Serve(const std::string& package) {
  server_ = std::make_unique<testsrv::TestHttpServer>(package, kPackagePath);
  ASSERT_TRUE(server_->Start());
  TeZorvelDownload::SetDefaultServer(ServerValue().c_str());
}

std::string EngineTest::ServerValue() const {
  return "127.0.0.1:" + std::to_string(server_->Port()) + "/kwrt/update";
}

int32_t EngineTest::RunEngine(int timeLimitMs, int64_t memoryBudget) {
  TeZorvelDownload download(kTestReceiveTimeoutMs, memoryBudget);
  download.Begin();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
  int32_t state = Running;
  // Each pass hands finished requests to their handlers and then reads the state. On time-out the
  // last state read is returned, Running if none was read, and the manager is stopped either way.
  while (std::chrono::steady_clock::now() < deadline) {
    download.Manager().PollCompleted();
    state = g_status.state;
    if (state > 0) break;
    plat::SleepMs(1);
  }
  download.Manager().Stop();
  EXPECT_GT(state, 0) << "no outcome within " << timeLimitMs << " ms";
  return state;
}

uint32_t EngineTest::RunUpdateThread() {
  plat::Thread thread;
  EXPECT_TRUE(thread.Start(UpdateThreadMain, nullptr));
  return thread.Join();
}

std::string EngineTest::Log() const {
  std::string text;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(fs::path(base_ + "/Log"), ec)) {
    text += autest::ReadTextFile(item.path().string());
  }
  return text;
}

bool EngineTest::HasLogLine(const std::string& text) const {
  const std::string log = Log();
  const std::string tail = "," + text + "\n";
  // A line such as "\n12:03:45,text\n" matches: the comma at `at` has a newline 9 bytes before it
  // and colons 6 and 3 bytes before it. Later occurrences are tried from at + 1.
  for (size_t at = log.find(tail); at != std::string::npos; at = log.find(tail, at + 1)) {
    // "\nhh:mm:ss" before the comma.
    if (at >= 9 && log[at - 9] == '\n' && log[at - 6] == ':' && log[at - 3] == ':') return true;
  }
  return false;
}

}  // namespace enginetest
