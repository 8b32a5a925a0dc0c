/*
 * Exercises the plat file layer inside a temp folder that each test gets afresh. Whole-file writes
 * and reads go through File::CreateReplace and File::OpenRead. The read-only bit is set and
 * checked with the native OS calls, so the library's attribute code is judged by the platform's
 * own view. The FileTest fixture's SetUp ends a test before its body when the temp folder could
 * not be made, and P() builds names inside that folder. Times are checked both by round trip and
 * against the system clock. Backslash paths and an overlong name are then run through the same
 * calls.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "tests/support/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

// True only when the open succeeded and Write reported success; an existing file is replaced, not
// appended to.
bool WriteWhole(const std::string& path, const std::string& data) {
  plat::File f = plat::File::CreateReplace(path.c_str());
  return f.IsOpen() && f.Write(data.data(), data.size());
}

// Loops until Read returns 0 at the end or a negative value on error, so a failed read yields the
// bytes gathered so far, possibly an empty string.
std::string ReadWhole(const std::string& path) {
  plat::File f = plat::File::OpenRead(path.c_str());
  std::string out;
  // Contents longer than 7 bytes take several Read calls, so each call's count n is appended
  // rather than assuming buf was filled.
  char buf[7];  // small on purpose: several reads per file
  for (int64_t n; (n = f.Read(buf, sizeof(buf))) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Read-only as the platform records it (root ignores POSIX permissions, so
// the bits are checked rather than a failing open).
bool IsReadOnly(const std::string& path) {
#ifdef _WIN32
  return (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY) != 0;
#else
  struct stat st;
  // A failed stat counts as not read-only, and only the owner's write bit is checked.
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
#endif
}

void MakeReadOnly(const std::string& path) {
#ifdef _WIN32
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
#else
  // 0444 clears every write bit, including the S_IWUSR bit that IsReadOnly checks.
  chmod(path.c_str(), 0444);
#endif
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  std::string P(const std::string& name) const { return dir_.Path(name); }
  autest::TempFolder dir_;
};

// The second write is far shorter than the first, so any leftover old bytes would show in both the
// content and the size of 2.
TEST_F(FileTest, CreateReplaceTruncatesAnExistingFile) {
  ASSERT_TRUE(WriteWhole(P("f"), "a much longer first content"));
  ASSERT_TRUE(WriteWhole(P("f"), "ab"));
  EXPECT_EQ(ReadWhole(P("f")), "ab");
  plat::File f = plat::File::OpenRead(P("f").c_str());
  EXPECT_EQ(f.Size(), 2);
}

TEST_F(FileTest, ReadReportsEndAndErrors) {
  ASSERT_TRUE(WriteWhole(P("f"), "xyz"));
  plat::File f = plat::File::OpenRead(P("f").c_str());
  char buf[16];
  EXPECT_EQ(f.Read(buf, sizeof(buf)), 3);
  // At end of file Read returns 0, which is kept distinct from the -1 that appears only after
  // Close.
  EXPECT_EQ(f.Read(buf, sizeof(buf)), 0);
  // After Close every call reports failure: Read and Size give -1 and Write gives false.
  f.Close();
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.Read(buf, sizeof(buf)), -1);
  EXPECT_EQ(f.Size(), -1);
  EXPECT_FALSE(f.Write("a", 1));

  EXPECT_FALSE(plat::File::OpenRead(P("missing").c_str()).IsOpen());
  // The parent folder does not exist, and CreateReplace does not make folders.
  EXPECT_FALSE(plat::File::CreateReplace(P("no-such-folder/f").c_str()).IsOpen());
}

TEST_F(FileTest, MovedFileKeepsItsHandle) {
  ASSERT_TRUE(WriteWhole(P("f"), "moved"));
  plat::File a = plat::File::OpenRead(P("f").c_str());
  // After the move the source reports closed, and the new owner reads all 5 bytes of "moved".
  plat::File b = std::move(a);
  EXPECT_FALSE(a.IsOpen());
  ASSERT_TRUE(b.IsOpen());
  char buf[8];
  EXPECT_EQ(b.Read(buf, sizeof(buf)), 5);
}

TEST_F(FileTest, SetAttributesNormalMakesReadOnlyFileWritable) {
  ASSERT_TRUE(WriteWhole(P("ro"), "old"));
  MakeReadOnly(P("ro"));
  ASSERT_TRUE(IsReadOnly(P("ro")));
  // Clearing the read-only state is proven by the following WriteWhole, which replaces the file; a
  // missing path makes the call fail.
  EXPECT_TRUE(plat::SetAttributesNormal(P("ro").c_str()));
  EXPECT_FALSE(IsReadOnly(P("ro")));
  EXPECT_TRUE(WriteWhole(P("ro"), "new"));
  EXPECT_EQ(ReadWhole(P("ro")), "new");
  EXPECT_FALSE(plat::SetAttributesNormal(P("missing").c_str()));
}

TEST_F(FileTest, LastWriteTimeRoundTripsToTheHundredNanoseconds) {
  // Values are in 100 ns units, so kEpoch1970 / 10000000 = 11644473600 seconds, the same offset
  // FreshFileTimeIsTheCurrentUtcTime subtracts.
  const uint64_t kEpoch1970 = 116444736000000000ULL;
  const struct {
    const char* what;
    uint64_t value;
  } cases[] = {
      {"2024 with a sub-second part", 133500000001234567ULL},
      {"exactly 1970-01-01", kEpoch1970},
      {"100 ns before 1970", kEpoch1970 - 1},
      {"just under one second before 1970", kEpoch1970 - 9999999},
      {"1917", 100000000000000000ULL},
      {"2100 with a sub-second part", 157766400009999999ULL},
  };
  // Cases sit on both sides of kEpoch1970 (minus 1, minus 9999999), where splitting a value into
  // seconds and a fraction could floor or round wrongly. The inner scope closes the handle before
  // the read-back, so a time changed by the close would show as a mismatch.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      plat::File f = plat::File::CreateReplace(P("t").c_str());
      ASSERT_TRUE(f.Write("x", 1));
      ASSERT_TRUE(f.SetLastWriteTime(plat::FileTime::FromValue(c.value)));
    }
    plat::FileTime got;
    ASSERT_TRUE(plat::GetLastWriteTime(P("t").c_str(), &got));
    EXPECT_EQ(got.Value(), c.value);
  }
}

// A round trip cannot see a wrong epoch offset used both ways; the time of a
// fresh file can.
TEST_F(FileTest, FreshFileTimeIsTheCurrentUtcTime) {
  ASSERT_TRUE(WriteWhole(P("now"), "x"));
  plat::FileTime got;
  ASSERT_TRUE(plat::GetLastWriteTime(P("now").c_str(), &got));
  auto since1970 = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // Integer division drops the sub-second part; for a value of exactly kEpoch1970 this gives
  // 11644473600 - 11644473600 = 0 seconds. The 600 s tolerance absorbs clock skew and slow
  // machines.
  int64_t fileSeconds = static_cast<int64_t>(got.Value() / 10000000ULL) - 11644473600LL;
  EXPECT_NEAR(static_cast<double>(fileSeconds), static_cast<double>(since1970), 600.0);
}

#ifdef _WIN32
// Windows only: while `held` is open, both a second OpenRead and a CreateReplace fail, so File
// opens without sharing; once `held` leaves its scope the file opens again.
TEST_F(FileTest, FileHeldOpenCannotBeOpenedAgain) {
  ASSERT_TRUE(WriteWhole(P("locked"), "x"));
  {
    plat::File held = plat::File::OpenRead(P("locked").c_str());
    ASSERT_TRUE(held.IsOpen());
    EXPECT_FALSE(plat::File::OpenRead(P("locked").c_str()).IsOpen());
    EXPECT_FALSE(plat::File::CreateReplace(P("locked").c_str()).IsOpen());
  }
  EXPECT_TRUE(plat::File::OpenRead(P("locked").c_str()).IsOpen());
}
#endif

TEST_F(FileTest, FoldersAndExistence) {
  ASSERT_TRUE(WriteWhole(P("file"), "x"));
  EXPECT_TRUE(plat::MakeFolder(P("dir").c_str()));
  // MakeFolder succeeds on an existing folder but fails when a file has the name or the parent is
  // missing.
  EXPECT_TRUE(plat::MakeFolder(P("dir").c_str())) << "an existing folder counts as made";
  EXPECT_FALSE(plat::MakeFolder(P("file").c_str())) << "a file is not a folder";
  EXPECT_FALSE(plat::MakeFolder(P("a/b").c_str())) << "one level only";

  const struct {
    const char* name;
    bool exists, isDir;
  } cases[] = {
      {"file", true, false},
      {"dir", true, true},
      {"missing", false, false},
      {"a", false, false},
  };
  // "a" was never made because MakeFolder("a/b") failed, so it must neither exist nor be a
  // directory.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plat::Exists(P(c.name).c_str()), c.exists);
    EXPECT_EQ(plat::IsDirectory(P(c.name).c_str()), c.isDir);
  }
}

TEST_F(FileTest, RemoveFile) {
  ASSERT_TRUE(WriteWhole(P("f"), "x"));
  EXPECT_TRUE(plat::RemoveFile(P("f").c_str()));
  EXPECT_FALSE(plat::Exists(P("f").c_str()));
  // A second removal fails, so RemoveFile reports a missing file as a failure.
  EXPECT_FALSE(plat::RemoveFile(P("f").c_str()));
}

TEST_F(FileTest, RenameReplaceOverwritesAnExistingFile) {
  ASSERT_TRUE(WriteWhole(P("from"), "new"));
  ASSERT_TRUE(WriteWhole(P("to"), "old contents"));
  EXPECT_TRUE(plat::RenameReplace(P("from").c_str(), P("to").c_str()));
  EXPECT_EQ(ReadWhole(P("to")), "new");
  EXPECT_FALSE(plat::Exists(P("from").c_str()));
  // With "from" already gone the rename fails, and "to" must keep its contents.
  EXPECT_FALSE(plat::RenameReplace(P("from").c_str(), P("to").c_str()));
  EXPECT_EQ(ReadWhole(P("to")), "new");
}

TEST_F(FileTest, AppendTextAddsToTheEndAndNeedsTheFolder) {
  EXPECT_TRUE(plat::AppendText(P("log.txt").c_str(), "one\n", 4));
  EXPECT_TRUE(plat::AppendText(P("log.txt").c_str(), "two\n", 4));
  EXPECT_EQ(autest::ReadTextFile(P("log.txt")), "one\ntwo\n");
  // AppendText does not create a missing folder, and the failed call must not leave "Log" behind.
  EXPECT_FALSE(plat::AppendText(P("Log/x.txt").c_str(), "x", 1));
  EXPECT_FALSE(plat::Exists(P("Log").c_str()));
}

// Engine paths are written with "\"; on POSIX they must reach the same files.
TEST_F(FileTest, BackslashPathsReachTheSameFiles) {
  // These names use "\\" separators while P uses "/"; the IsDirectory check through P("sub")
  // proves both spellings reach the same folder.
  const std::string root = dir_.path();
  const std::string sub = root + "\\sub";
  const std::string file = sub + "\\f.txt";
  ASSERT_TRUE(plat::MakeFolder(sub.c_str()));
  EXPECT_TRUE(plat::IsDirectory(P("sub").c_str()));
  ASSERT_TRUE(WriteWhole(file, "data"));
  EXPECT_EQ(ReadWhole(P("sub/f.txt")), "data");
  EXPECT_TRUE(plat::Exists(file.c_str()));
  EXPECT_TRUE(plat::AppendText(file.c_str(), "+", 1));

  std::FILE* s = plat::OpenStream(file.c_str(), "rb");
  ASSERT_NE(s, nullptr);
  char buf[16] = {};
  // 4 bytes from WriteWhole plus the 1 appended give 5; buf is zeroed and larger than that, so
  // EXPECT_STREQ finds a terminator.
  EXPECT_EQ(std::fread(buf, 1, sizeof(buf), s), 5u);
  std::fclose(s);
  EXPECT_STREQ(buf, "data+");

  plat::FileTime t;
  EXPECT_TRUE(plat::GetLastWriteTime(file.c_str(), &t));
  EXPECT_TRUE(plat::SetAttributesNormal(file.c_str()));
  EXPECT_TRUE(plat::RenameReplace(file.c_str(), (sub + "\\g.txt").c_str()));
  EXPECT_TRUE(plat::RemoveFile((sub + "\\g.txt").c_str()));
}

TEST_F(FileTest, OverlongPathFailsCleanly) {
  // A 70000-character name is far past the path limits of the usual platforms; every call below
  // must report failure.
  const std::string longPath = P(std::string(70000, 'n'));
  const char* p = longPath.c_str();
  EXPECT_FALSE(plat::File::OpenRead(p).IsOpen());
  EXPECT_FALSE(plat::File::CreateReplace(p).IsOpen());
  EXPECT_FALSE(plat::Exists(p));
  EXPECT_FALSE(plat::MakeFolder(p));
  EXPECT_FALSE(plat::AppendText(p, "x", 1));
  EXPECT_EQ(plat::OpenStream(p, "rb"), nullptr);
  plat::FileTime t;
  EXPECT_FALSE(plat::GetLastWriteTime(p, &t));
}

}  // namespace
