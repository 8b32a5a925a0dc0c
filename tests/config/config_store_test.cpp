// The store against real files: loading, saving, folders and what Save keeps.
#include "config/config_store.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "tests/config/cfg_files.h"
#include "tests/support/temp_folder.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs EntriesOf(const ConfigStore& store) {
  return Pairs(store.Entries().begin(), store.Entries().end());
}

// Each test gets its own temporary folder and a config path inside it; SetUp stops the test if the
// folder could not be made.
class ConfigStoreFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    path_ = dir_.path() + "\\AutoUpdate.cfg";
  }
  // Reads the saved file into a second store, so a test checks what reached disk rather than what
  // the first store still holds.
  Pairs Reload() const {
    ConfigStore other;
    EXPECT_TRUE(other.Load(path_.c_str()));
    return EntriesOf(other);
  }

  autest::TempFolder dir_;
  std::string path_;
};

TEST_F(ConfigStoreFile, SaveThenLoadGivesBackTheEntries) {
  std::string all_bytes;
  // Bytes 1 to 255 are used; zero is left out because a zero byte ends a text and Set takes C
  // strings.
  for (int b = 1; b < 256; ++b) all_bytes += static_cast<char>(b);
  ConfigStore store;
  ASSERT_TRUE(store.Load(path_.c_str()));
  store.Set("HttpServer", "127.0.0.1:8080/kwrt/update");
  store.Set("HttpServer1", "127.0.0.1:8081/kwrt/update");
  store.Set("ClientPath", "C:\\Zor\\Mini");
  store.Set("DownloadText", "\xD5\xFD\xD4\xDA");
  store.Set("LoginIP", "10.0.0.1");
  // The key is the longest allowed, 63 bytes; the value is 255 bytes.
  store.Set(all_bytes.substr(0, 63).c_str(), all_bytes.c_str());
  store.Save();

  EXPECT_EQ(EntriesOf(store), Reload());
  std::string bytes;
  ASSERT_TRUE(cfgtest::ReadAll(path_, &bytes));
  const std::vector<unsigned char> image = store.FileImage();
  // FileImage must match byte for byte what Save wrote.
  EXPECT_EQ(std::string(image.begin(), image.end()), bytes);
}

// "\xB5\xC7" sorts last because its first byte, 0xB5, compares above every ASCII byte when read as
// unsigned; "HttpServer" precedes "HttpServer1" because it is its prefix.
TEST_F(ConfigStoreFile, SavesInUnsignedByteOrderOfKeys) {
  ConfigStore store;
  ASSERT_TRUE(store.Load(path_.c_str()));
  for (const char* key : {"HttpServer", "HttpServer1", "ClientPath", "\xB5\xC7", "DownloadText",
                          "LoginIP"}) {
    store.Set(key, "x");
  }
  store.Save();
  std::string bytes;
  ASSERT_TRUE(cfgtest::ReadAll(path_, &bytes));
  const cfgtest::RecordWriter w(store);
  EXPECT_EQ(w.Record("ClientPath", "x") + w.Record("DownloadText", "x") +
                w.Record("HttpServer", "x") + w.Record("HttpServer1", "x") +
                w.Record("LoginIP", "x") + w.Record("\xB5\xC7", "x"),
            bytes);
}

TEST_F(ConfigStoreFile, SettingAKeyAgainReplacesItsValue) {
  ConfigStore store;
  ASSERT_TRUE(store.Load(path_.c_str()));
  store.Set("LoginIP", "a");
  store.Set("LoginIP", "b");
  store.Save();
  std::string bytes;
  ASSERT_TRUE(cfgtest::ReadAll(path_, &bytes));
  // The file holds a single record carrying the last value.
  EXPECT_EQ(cfgtest::RecordWriter(store).Record("LoginIP", "b"), bytes);
}

// Entries that came from the file and were never Set survive the Save.
TEST_F(ConfigStoreFile, KeysOnlyInTheFileAreWrittenBack) {
  ConfigStore store;
  const cfgtest::RecordWriter w(store);
  const std::string old_bytes = w.Record("HttpServer", "old") + w.Record("Other", "kept");
  ASSERT_TRUE(cfgtest::WriteAll(path_, old_bytes));
  ASSERT_TRUE(store.Load(path_.c_str()));
  store.Set("HttpServer", "new");
  store.Save();
  EXPECT_EQ((Pairs{{"HttpServer", "new"}, {"Other", "kept"}}), Reload());
}

TEST_F(ConfigStoreFile, LoadStartsFromAnEmptyStore) {
  ConfigStore store;
  store.Set("Stale", "1");
  ASSERT_TRUE(cfgtest::WriteAll(path_, cfgtest::RecordWriter(store).Record("Fresh", "2")));
  // Load must discard Stale, which was set before it, and keep only what the file holds.
  ASSERT_TRUE(store.Load(path_.c_str()));
  EXPECT_EQ((Pairs{{"Fresh", "2"}}), EntriesOf(store));
}

TEST_F(ConfigStoreFile, MissingFileLoadsEmptyAndSaveCreatesItsFolders) {
  // Neither folder exists yet: Load still succeeds with an empty store and Save must create both
  // folders.
  const std::string path = dir_.path() + "\\Game\\Client\\AutoUpdate.cfg";
  ConfigStore store;
  EXPECT_TRUE(store.Load(path.c_str()));
  EXPECT_TRUE(store.Entries().empty());
  store.Set("LoginIP", "10.0.0.1");
  store.Save();
  ConfigStore other;
  EXPECT_TRUE(other.Load(path.c_str()));
  EXPECT_EQ((Pairs{{"LoginIP", "10.0.0.1"}}), EntriesOf(other));
  // Save leaves no temporary file beside the target.
  EXPECT_FALSE(plat::Exists((path + ".tmp").c_str()));
}

TEST_F(ConfigStoreFile, SaveWithNoEntriesLeavesTheFileAlone) {
  const std::string not_a_config = "not a config file\n\x90\x94";
  ASSERT_TRUE(cfgtest::WriteAll(path_, not_a_config));
  ConfigStore store;
  // The text is not a valid record, so Load refuses it and the store stays empty.
  EXPECT_FALSE(store.Load(path_.c_str()));
  // With nothing to write, Save must not touch the existing file.
  store.Save();
  std::string bytes;
  ASSERT_TRUE(cfgtest::ReadAll(path_, &bytes));
  EXPECT_EQ(not_a_config, bytes);
}

// A longer entry could be written, but every Load would stop at it and lose
// the records after it; Save leaves it out instead.
TEST_F(ConfigStoreFile, EntriesBeyondTheFormatLimitsAreLeftOut) {
  ConfigStore store;
  ASSERT_TRUE(store.Load(path_.c_str()));
  store.Set(std::string(64, 'A').c_str(), "long key");
  store.Set("B", std::string(512, 'v').c_str());
  store.Set("C", "fits");
  store.Save();
  // Only C reaches the file: the 64-byte key and the 512-byte value are each one past their limit.
  EXPECT_EQ((Pairs{{"C", "fits"}}), Reload());
}

// The failed write must not cost the old contents: here the temporary file
// cannot be created because a folder holds its name.
TEST_F(ConfigStoreFile, FailedSaveLeavesTheOldFileIntact) {
  ConfigStore store;
  const std::string old_bytes = cfgtest::RecordWriter(store).Record("LoginIP", "old");
  ASSERT_TRUE(cfgtest::WriteAll(path_, old_bytes));
  ASSERT_TRUE(plat::MakeFolder((path_ + ".tmp").c_str()));
  ASSERT_TRUE(store.Load(path_.c_str()));
  store.Set("LoginIP", "new");
  store.Save();
  std::string bytes;
  ASSERT_TRUE(cfgtest::ReadAll(path_, &bytes));
  // The file keeps the old record, although the store now holds "new".
  EXPECT_EQ(old_bytes, bytes);
}

}  // namespace
