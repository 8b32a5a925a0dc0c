/*
 * Checks that WriteFileReplacing writes the new bytes to a ".tmp" file beside the target and puts
 * that file in place. On success the target holds exactly the new bytes and no temporary is left.
 * A temporary that cannot be created leaves the old contents. A rename hook that fails makes it
 * fall back to writing in place.
 */
#include "config/file_replace.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file.h"
#include "tests/config/cfg_files.h"
#include "tests/support/temp_folder.h"

namespace {

// Rename hook that fails on every call, passed as the fourth argument.
bool RenameRefused(const char*, const char*) { return false; }

class FileReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    path_ = dir_.path() + "\\AutoUpdate.cfg";
    temp_ = path_ + ".tmp";
    // Known old contents make both replacement and survival visible.
    ASSERT_TRUE(cfgtest::WriteAll(path_, "old contents"));
  }
  std::string Contents() const {
    std::string bytes;
    EXPECT_TRUE(cfgtest::ReadAll(path_, &bytes));
    return bytes;
  }

  autest::TempFolder dir_;
  std::string path_, temp_;
};

TEST_F(FileReplace, ReplacesTheWholeFileAndLeavesNoTemporary) {
  EXPECT_TRUE(WriteFileReplacing(path_.c_str(), "new", 3));
  EXPECT_EQ("new", Contents());
  EXPECT_FALSE(plat::Exists(temp_.c_str()));
}

TEST_F(FileReplace, TemporaryThatCannotBeWrittenLeavesTheOldFile) {
  ASSERT_TRUE(plat::MakeFolder(temp_.c_str()));
  EXPECT_FALSE(WriteFileReplacing(path_.c_str(), "new", 3));
  EXPECT_EQ("old contents", Contents());
}

// Where the old file cannot be replaced by a rename, it is rewritten in place.
TEST_F(FileReplace, RefusedRenameFallsBackToWritingInPlace) {
  EXPECT_TRUE(WriteFileReplacing(path_.c_str(), "new", 3, RenameRefused));
  EXPECT_EQ("new", Contents());
  EXPECT_FALSE(plat::Exists(temp_.c_str()));
}

}  // namespace
