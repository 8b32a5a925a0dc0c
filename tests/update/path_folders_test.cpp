// ParentFolder and EnsureFolder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"
#include "update/te_zorvel_download.h"

namespace {

// A null folder means ParentFolder must return false.
struct ParentCase {
  const char* path;
  const char* folder;  // null: no folder part
};

// Both '/' and '\\' count as separators, and mixed ones keep their original characters. A root, a
// drive root such as C:\, a bare drive folder such as D:\Game, and a name without a folder are all
// refused. "dir/" gives "dir".
TEST(ParentFolder, TakesTheFolderPartOrRefusesRootsAndBareNames) {
  const ParentCase cases[] = {
      {"a.txt", nullptr},         {"/a.txt", nullptr},          {"\\a.txt", nullptr},
      {"./", nullptr},            {".\\", nullptr},             {"/", nullptr},
      {"\\", nullptr},            {"C:\\a.txt", nullptr},       {"C:/a.txt", nullptr},
      {"C:\\x\\a.txt", "C:\\x"},  {"./x/a.txt", "./x"},         {"D:\\Game/data/sub/a.txt", "D:\\Game/data/sub"},
      {"D:\\Game/data", "D:\\Game"}, {"D:\\Game", nullptr},     {"/tmp/x/a.txt", "/tmp/x"},
      {"a/b\\c", "a/b"},          {"a\\b/c", "a\\b"},           {"dir/", "dir"},
  };
  for (const ParentCase& c : cases) {
    SCOPED_TRACE(c.path);
    // The area starts as "unchanged", and its contents are only checked when a folder is expected
    // and returned.
    char folder[512] = "unchanged";
    bool got = TeZorvelDownload::ParentFolder(c.path, folder, sizeof(folder));
    EXPECT_EQ(got, c.folder != nullptr);
    if (c.folder != nullptr && got) {
      EXPECT_STREQ(folder, c.folder);
    }
  }
}

// The 4-byte area holds "abc" with its terminator, but "abcd" would need 5 bytes, so it is
// refused.
TEST(ParentFolder, RefusesAFolderPartLargerThanTheArea) {
  char small[4];
  EXPECT_FALSE(TeZorvelDownload::ParentFolder("abcd/e", small, sizeof(small)));
  EXPECT_TRUE(TeZorvelDownload::ParentFolder("abc/e", small, sizeof(small)));
  EXPECT_STREQ(small, "abc");
}

TEST(EnsureFolder, MakesEveryMissingLevel) {
  autest::TempFolder temp;
  ASSERT_TRUE(temp.ok());
  // A backslash in the middle also splits levels, as the check on the all-'/' path shows.
  const std::string deep = temp.path() + "/a/b\\c/d";
  EXPECT_TRUE(TeZorvelDownload::EnsureFolder(deep.c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(temp.path() + "/a/b/c/d"));
  // An existing folder is simply accepted.
  EXPECT_TRUE(TeZorvelDownload::EnsureFolder(deep.c_str()));
}

}  // namespace
