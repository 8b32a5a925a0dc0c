// autoupdate as users run it: a client tree packed by spltool, served by a
// real web server on loopback, brought into empty, partly changed and
// current folders. Also the program's own paths: cancel, fault, arguments.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/support/real_servers.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_http_server.h"
#include "tests/update_e2e/program_run.h"
#include "tools/spltool/spltool.h"

namespace fs = std::filesystem;

namespace realsrv {
// gtest finds this through argument-dependent lookup, so parameter messages show a server kind by
// its KindName.
void PrintTo(Kind kind, std::ostream* os) { *os << KindName(kind); }
}  // namespace realsrv

namespace e2e {
namespace {

// Path of the package on the server; ProgramPaths serves the same literal, and the program is
// given only the part up to /kwrt/update.
constexpr char kPackageName[] = "kwrt/update/RezovaZOZiraZozevOVire.zod";
// Upper bound for each program run; RunProgram kills the child once it is passed.
constexpr int kRunLimitMs = 60000;

struct SourceFile {
  std::string name;
  std::string content;
};

// Fills n bytes four at a time from a seeded generator, so a seed always gives the same bytes.
// Bytes past the last whole group of four stay zero, and every size used here is a multiple of
// four.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i + 4 <= n; i += 4) {
    uint32_t v = gen();
    std::memcpy(&s[i], &v, 4);
  }
  return s;
}

// Repeated words, so this content compresses well, unlike RandomBytes.
std::string Text(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"sword ", "shield ", "potion ", "map\n", "quest ", "npc "};
  std::mt19937 gen(seed);
  std::string s;
  // The last word can overshoot n by up to six bytes; resize cuts the text back to exactly n.
  s.reserve(n + 8);
  while (s.size() < n) s += kWords[gen() % 6];
  s.resize(n);
  return s;
}

// Nested folders, spaces and non-ASCII bytes in names, sizes from 1 byte to
// tens of MiB, compressible and random.
std::vector<SourceFile> ClientTree() {
  std::vector<SourceFile> files = {
      {"/1byte.txt", "x"},
      {"/bin/game.exe", RandomBytes(6 << 20, 1)},
      {"/data/textures/big random.pak", RandomBytes(24 << 20, 2)},
      {"/data/text/compressible.txt", Text(12 << 20, 3)},
      {"/data/\xE6\xB7\xB1\xE5\xB1\x82/\xE5\x90\x8D\xE5\xAD\x97 with space.txt", "non-ASCII"},
      {"/data/a/b/c/d/e/deep.ini", "[deep]\nlevel=6\n"},
      {"/voice/\xC3\xA9t\xC3\xA9.ogg", RandomBytes(300 << 10, 4)},
  };
  // Forty scripts of 1024 + 512*i bytes, from 1024 (s000) to 20992 (s039). With the seven files
  // above, the tree holds 47 files.
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/scripts/s%03d.lua", i);
    files.push_back({name, Text(1024 + 512 * size_t(i), 10 + i)});
  }
  return files;
}

// Missing parent folders are made first, and an existing file is cut to the new content.
void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), std::streamsize(content.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every regular file under root, by its name relative to root ("/a/b").
std::map<std::string, fs::path> FilesUnder(const std::string& root) {
  std::map<std::string, fs::path> files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    // Keys use '/' separators with a leading '/', matching SourceFile names and the prefix test in
    // ExpectSameTree.
    files["/" + item.path().lexically_relative(root).generic_string()] = item.path();
  }
  return files;
}

// The install folder holds exactly the source files, with their bytes and
// last-write times, besides the updater's own Log folder and config file.
void ExpectSameTree(const std::string& source, const std::string& installed) {
  auto want = FilesUnder(source);
  auto got = FilesUnder(installed);
  for (auto it = got.begin(); it != got.end();) {
    // rfind at position 0 is a prefix test: everything under /Log/ is dropped, along with the
    // top-level config file.
    if (it->first == "/AutoUpdate.cfg" || it->first.rfind("/Log/", 0) == 0) {
      it = got.erase(it);
    } else {
      ++it;
    }
  }
  // Equal counts plus a lookup of every source name rule out both extra and missing files. An
  // ASSERT here ends only this helper, not the calling test.
  ASSERT_EQ(got.size(), want.size());
  for (const auto& w : want) {
    SCOPED_TRACE(w.first);
    auto g = got.find(w.first);
    ASSERT_NE(g, got.end());
    // Compared with == inside EXPECT_TRUE so that a mismatch does not print multi-MiB contents.
    EXPECT_TRUE(ReadFile(g->second.string()) == ReadFile(w.second.string()));
    plat::FileTime a, b;
    ASSERT_TRUE(plat::GetLastWriteTime(w.second.string().c_str(), &a));
    ASSERT_TRUE(plat::GetLastWriteTime(g->second.string().c_str(), &b));
    EXPECT_EQ(a.Value(), b.Value());
  }
}

// The tree and its package, made once for every server.
class Package {
 public:
  // A function-local static: it is built on the first call and shared by every server instance, so
  // the tree is written and packed once per process.
  static Package& Get() {
    static Package package;
    return package;
  }
  std::string source;
  std::string bytes;
  std::vector<SourceFile> files;

 private:
  // folder_ is constructed before this body runs, so its path is ready here. A failed EXPECT is
  // charged to the first test that calls Get.
  Package() {
    files = ClientTree();
    source = folder_.path() + "/client";
    int n = 0;
    for (const SourceFile& f : files) {
      WriteFile(source + f.name, f.content);
      // Last-write times spread over the years, each to the second.
      timespec times[2] = {{0, UTIME_OMIT}, {1262304000 + 86400 * 37 * ++n, 0}};
      utimensat(AT_FDCWD, (source + f.name).c_str(), times, 0);
    }
    std::ostringstream out, err;
    const std::string path = folder_.path() + "/p.zod";
    EXPECT_EQ(spltool::Pack(source, path, spltool::PackOptions(), out, err), 0) << err.str();
    // Stays empty if Pack wrote nothing, which the test checks before serving the bytes.
    bytes = ReadFile(path);
  }
  autest::TempFolder folder_;
};

std::vector<std::string> Command(const std::string& server, const std::string& folder) {
  return {AUTOUPDATE_PROGRAM, "--server", server, "--folder", folder};
}

class RealServerUpdate : public ::testing::TestWithParam<realsrv::Kind> {};

TEST_P(RealServerUpdate, BringsEmptyChangedAndCurrentFoldersToTheSourceTree) {
  // Server kinds missing on this machine are skipped rather than failed.
  if (!realsrv::RealServer::Installed(GetParam())) GTEST_SKIP() << "not installed";
  Package& package = Package::Get();
  ASSERT_FALSE(package.bytes.empty());
  realsrv::RealServer server(GetParam());
  ASSERT_TRUE(server.PutFile(kPackageName, package.bytes));
  ASSERT_TRUE(server.Start()) << server.Error();
  // The value has no scheme and no trailing slash, as ParseOptions requires.
  const std::string value = "127.0.0.1:" + std::to_string(server.Port()) + "/kwrt/update";
  autest::TempFolder install;
  const std::string folder = install.path() + "/game client";  // made by the program

  ProgramResult fresh = RunProgram(Command(value, folder), kRunLimitMs);
  EXPECT_EQ(fresh.exitStatus, 0) << fresh.err << server.ErrorLog();
  // The program writes nothing to stdout.
  EXPECT_EQ(fresh.out, "");
  // Not a terminal: one final line.
  EXPECT_EQ(std::count(fresh.err.begin(), fresh.err.end(), '\n'), 1) << fresh.err;
  // All 47 files are fetched into the new folder.
  EXPECT_NE(fresh.err.find("updated " + std::to_string(package.files.size()) + " files"),
            std::string::npos)
      << fresh.err;
  ExpectSameTree(package.source, folder);

  // Same sizes with other bytes, a missing file and an emptied one.
  std::string changed = package.files[1].content;
  // Flipping one byte of game.exe keeps its size, so a size check alone would miss the change.
  changed[1000] ^= 0x55;
  WriteFile(folder + package.files[1].name, changed);
  // files[4] is the file in the non-ASCII folder.
  fs::remove(folder + package.files[4].name);
  // s005.lua had 1024 + 512*5 = 3584 bytes and is now empty.
  WriteFile(folder + "/scripts/s005.lua", "");
  ProgramResult partial = RunProgram(Command(value, folder), kRunLimitMs);
  EXPECT_EQ(partial.exitStatus, 0) << partial.err;
  // Only the three touched files are fetched again; the other 44 are left as they are.
  EXPECT_NE(partial.err.find("updated 3 files"), std::string::npos) << partial.err;
  ExpectSameTree(package.source, folder);

  ProgramResult current = RunProgram(Command(value, folder), kRunLimitMs);
  EXPECT_EQ(current.exitStatus, 0) << current.err;
  EXPECT_NE(current.err.find("is up to date"), std::string::npos) << current.err;
  ExpectSameTree(package.source, folder);
}

// One instance per server kind, with the test named by KindName.
INSTANTIATE_TEST_SUITE_P(Servers, RealServerUpdate, ::testing::ValuesIn(realsrv::AllKinds()),
                         [](const ::testing::TestParamInfo<realsrv::Kind>& info) {
                           return std::string(realsrv::KindName(info.param));
                         });

// One small package on the in-process server, for the program's own paths.
class ProgramPaths : public ::testing::Test {
 protected:
  // A single 1 MiB file keeps these runs short.
  void SetUp() override {
    std::string source = scratch_.path() + "/src";
    WriteFile(source + "/only.bin", RandomBytes(1 << 20, 9));
    std::ostringstream out, err;
    ASSERT_EQ(spltool::Pack(source, scratch_.path() + "/p.zod", spltool::PackOptions(), out, err), 0);
    // Served at kPackageName with a leading slash.
    server_ = std::make_unique<testsrv::TestHttpServer>(ReadFile(scratch_.path() + "/p.zod"),
                                                        "/kwrt/update/RezovaZOZiraZozevOVire.zod");
    ASSERT_TRUE(server_->Start());
    value_ = "127.0.0.1:" + std::to_string(server_->Port()) + "/kwrt/update";
    folder_ = install_.path();
  }
  autest::TempFolder scratch_, install_;
  std::unique_ptr<testsrv::TestHttpServer> server_;
  std::string value_, folder_;
};

TEST_F(ProgramPaths, SigtermCancelsTheUpdateWithStatus130) {
  // The entry's data trickles in, so the update is still running when the
  // signal comes.
  server_->SetRule([](const testsrv::RecordedRequest& r) {
    testsrv::Reply reply;
    // Requests from offset 52 whose last range spans more than 31 bytes get 1 KiB chunks 100 ms
    // apart; at that pace 1 MiB would take about 102 s.
    if (r.WantedOffset() >= 52 && r.ranges.back().last - r.ranges.back().first > 31) {
      reply.chunkBytes = 1024;
      reply.chunkDelayMs = 100;
    }
    return reply;
  });
  ProgramResult run = RunProgram(Command(value_, folder_), kRunLimitMs, [&](pid_t pid) {
    server_->WaitForRequests(4, 10000);  // header, index, entry header, data
    // OnInterrupt treats SIGTERM as a cancel, not an immediate exit.
    kill(pid, SIGTERM);
  });
  EXPECT_EQ(run.exitStatus, 130) << run.err;
  EXPECT_NE(run.err.find("cancelled"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists(folder_ + "/only.bin"));
}

TEST_F(ProgramPaths, FaultOnTheUpdateThreadEndsTheProgramWithAFailure) {
  // This build of the program faults on the first handled answer.
  ProgramResult run = RunProgram({AUTOUPDATE_FAULTING_PROGRAM, "--server", value_, "--folder", folder_},
                                 kRunLimitMs);
  EXPECT_EQ(run.exitStatus, 3) << run.err;
  EXPECT_NE(run.err.find("ended on a fault"), std::string::npos) << run.err;
  // The dump lands in the install folder, which the program made its working directory.
  EXPECT_TRUE(fs::exists(folder_ + "/ExceptionDump/AutoUpdateThreadException.dmp"));
}

TEST_F(ProgramPaths, ServerWithoutThePackageGivesStatus2) {
  // The extra path segment points where the server holds no package.
  ProgramResult run = RunProgram(Command(value_ + "/elsewhere", folder_), kRunLimitMs);
  EXPECT_EQ(run.exitStatus, 2) << run.err;
  // The Log folder is made before any request, so it exists even when the server fails.
  EXPECT_TRUE(fs::is_directory(folder_ + "/Log"));
}

TEST_F(ProgramPaths, CurrentFolderIsTheDefaultInstallFolder) {
  const std::string here = fs::current_path().string();
  // The child inherits this working directory; it is restored before the checks so a failure
  // cannot leave the test process elsewhere.
  fs::current_path(folder_);
  ProgramResult run = RunProgram({AUTOUPDATE_PROGRAM, "--server=" + value_}, kRunLimitMs);
  fs::current_path(here);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(fs::exists(folder_ + "/only.bin"));
}

TEST(ProgramArguments, BadOnesGiveTheUsageAndStatus64) {
  // One case each for an unknown name, a missing value, a scheme, white space, an empty folder and
  // a bare word.
  const std::vector<std::vector<std::string>> bad = {
      {AUTOUPDATE_PROGRAM, "--bogus"},
      {AUTOUPDATE_PROGRAM, "--server"},
      {AUTOUPDATE_PROGRAM, "--server", "http://127.0.0.1/kwrt/update"},
      {AUTOUPDATE_PROGRAM, "--server", "127.0.0.1 /kwrt/update"},
      {AUTOUPDATE_PROGRAM, "--folder", ""},
      {AUTOUPDATE_PROGRAM, "extra"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args.back());
    // Bad arguments end the program before any work, so 10 s is ample.
    ProgramResult run = RunProgram(args, 10000);
    EXPECT_EQ(run.exitStatus, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage: "), std::string::npos);
  }
}

}  // namespace
}  // namespace e2e
