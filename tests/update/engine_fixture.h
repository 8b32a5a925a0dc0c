// A temporary install folder, the status board pointed at it, and an
// in-process server that serves one package at the updater's package path.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_folder.h"
#include "net/download_manager.h"
#include "tests/support/test_http_server.h"
#include "update/spl_package.h"

namespace enginetest {

constexpr char kPackagePath[] = "/kwrt/update/RezovaZOZiraZozevOVire.zod";
// Short enough that a test never waits long for an answer that will not come.
constexpr uint32_t kTestReceiveTimeoutMs = 1000;

using FileList = std::vector<std::pair<std::string, std::string>>;  // name, content

// Writes each file as folder + name, making its folders.
void WriteTree(const std::string& folder, const FileList& files);
std::string ReadBinary(const std::string& path);
bool FileExists(const std::string& path);
// Packs `source` with the package tool into `package` and returns its bytes.
std::string PackFolder(const std::string& source, const std::string& package);
// The index of a package's bytes.
SplIndex IndexOf(const std::string& package);
// Bytes that zlib cannot shrink, and bytes that it can.
std::string RandomBytes(size_t n, uint32_t seed);
std::string TextBytes(size_t n, uint32_t seed);

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Serves the package and makes the server value the default for Begin.
  void Serve(const std::string& package);
  std::string ServerValue() const;
  // One update on this thread, driven as the update thread's loop drives it
  // (poll, then the final-state test), with a short receive time-out. The
  // final state, or Running when none came within timeLimitMs.
  int32_t RunEngine(int timeLimitMs = 30000, int64_t memoryBudget = kDefaultMemoryBudget);
  // UpdateThreadMain on a thread of its own; its exit code.
  uint32_t RunUpdateThread();

  // Every log file of the install folder, read as text.
  std::string Log() const;
  // True when the log holds the line "\nhh:mm:ss,<text>\n".
  bool HasLogLine(const std::string& text) const;
  std::string Local(const std::string& name) const { return base_ + name; }

  autest::TempFolder install_;
  autest::TempFolder scratch_;  // source trees and packages
  std::string base_;
  std::unique_ptr<testsrv::TestHttpServer> server_;
};

}  // namespace enginetest
