// The AutoUpdate.cfg format as bytes: the pinned file image, and which files
// Load accepts or refuses.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/config_store.h"
#include "tests/config/cfg_files.h"
#include "tests/support/temp_folder.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies the entries in the order Entries yields them; the expected lists below are sorted by key,
// so that order is part of what is tested.
Pairs EntriesOf(const ConfigStore& store) {
  return Pairs(store.Entries().begin(), store.Entries().end());
}

// Two lower-case digits per byte, high nibble first: 0x5A becomes "5a".
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Encoding every value from 0 to 255 must give 256 distinct bytes, and decoding each must give the
// value back, so neither table loses a byte.
TEST(ConfigFormat, TablesAreInversePermutations) {
  ConfigStore store;
  std::set<int> seen;
  for (int b = 0; b < 256; ++b) {
    const unsigned char e = store.EncodeByte(static_cast<unsigned char>(b));
    seen.insert(e);
    EXPECT_EQ(b, store.DecodeByte(e));
  }
  EXPECT_EQ(256u, seen.size());
}

// Pins the substitution tables: files written by earlier versions must stay
// readable, so these bytes may never change.
TEST(ConfigFormat, SavedFileBytesArePinned) {
  autest::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.path() + "\\AutoUpdate.cfg";
  ConfigStore store;
  // The file does not exist yet; Load still succeeds and leaves the store empty.
  ASSERT_TRUE(store.Load(path.c_str()));
  store.Set("HttpServer", "127.0.0.1:8080/kwrt/update");
  store.Set("HttpServer1", "127.0.0.1:8081/kwrt/update");
  store.Set("ClientPath", "C:\\Zor\\Mini");
  store.Set("DownloadText", "Downloading");
  store.Set("LoginIP", "10.0.0.1");
  store.Save();

  std::string bytes;
  ASSERT_TRUE(cfgtest::ReadAll(path, &bytes));
  // One record per key, in key order, each opening with the unsubstituted marker bytes; the
  // remaining bytes depend on the encoding table.
  EXPECT_EQ(
      "90945023eebebebee516bdd91f11f25a11516fbebebee5a8a010dd77a012bd1fbd"  // ClientPath
      "9094502342bebebeb4dd661f16dd5a94a2d94f116fbebebeb4dd661f16dd5a94bd1f31"  // DownloadText
      "90945023eebebebe8911118f7ed97791d97741bebebe5dd2aa2cc62cc62c5da83cc63cc6b3e8667711b3c98f945a11d9"  // HttpServer
      "909450236fbebebe8911118f7ed97791d9775d41bebebe5dd2aa2cc62cc62c5da83cc63c5db3e8667711b3c98f945a11d9"  // HttpServer1
      "9094502327bebebeabdd31bd1fa7f202bebebe5dc62cc62cc62c5d",  // LoginIP
      Hex(bytes));
}

// Files Load reads to the end, with the entries they leave.
TEST(ConfigFormat, AcceptedFiles) {
  // One store serves every case, so each Load must drop what the previous case left behind.
  ConfigStore store;
  const cfgtest::RecordWriter w(store);
  // 63 and 511 bytes are the longest key and value Load takes; 64 and 512 are refused in the next
  // test.
  const std::string key63(63, 'k'), value511(511, 'v');
  const struct {
    const char* what;
    std::string bytes;
    Pairs entries;
  } cases[] = {
      {"empty file", "", {}},
      {"empty key", w.Record("", "v"), {{"", "v"}}},
      {"empty value", w.Record("k", ""), {{"k", ""}}},
      {"longest key and value", w.Record(key63, value511), {{key63, value511}}},
      {"later record wins", w.Record("LoginIP", "a") + w.Record("LoginIP", "b"), {{"LoginIP", "b"}}},
      {"any order, stored sorted", w.Record("b", "2") + w.Record("a", "1"), {{"a", "1"}, {"b", "2"}}},
      {"zero byte ends a text", w.Record(std::string("ab\0cd", 5), "x"), {{"ab", "x"}}},
      {"high bytes kept", w.Record("\xC4\xE3", "\xFF\x80"), {{"\xC4\xE3", "\xFF\x80"}}},
  };
  autest::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.path() + "\\AutoUpdate.cfg";
  for (const auto& c : cases) {
    // Each case overwrites the same file before loading it.
    ASSERT_TRUE(cfgtest::WriteAll(path, c.bytes));
    EXPECT_TRUE(store.Load(path.c_str())) << c.what;
    EXPECT_EQ(c.entries, EntriesOf(store)) << c.what;
  }
}

// Files with a bad record: Load says false and keeps the records before it.
TEST(ConfigFormat, RefusedFilesKeepEarlierRecords) {
  ConfigStore store;
  const cfgtest::RecordWriter w(store);
  // The same two good records head every file, so each refusal also shows how far Load got.
  const std::string good = w.Record("HttpServer", "one") + w.Record("LoginIP", "two");
  const Pairs kept = {{"HttpServer", "one"}, {"LoginIP", "two"}};
  // The tails cover a marker that differs, a marker cut short, lengths past the limits, lengths
  // with the top bit set, and a file ending inside each field.
  const struct {
    const char* what;
    std::string tail;
  } cases[] = {
      {"wrong tag", std::string("\x91\x94\x50\x23", 4) + w.Length(1) + w.Text("a") + w.Length(0)},
      {"one stray byte", std::string("\x90", 1)},
      {"two stray bytes", std::string("\x90\x94", 2)},
      {"three stray bytes", std::string("\x90\x94\x50", 3)},
      {"key length 64", w.Tag() + w.Length(64) + w.Text(std::string(64, 'k')) + w.Length(0)},
      {"value length 512", w.Tag() + w.Length(1) + w.Text("k") + w.Length(512) +
                               w.Text(std::string(512, 'v'))},
      {"key length with top bit", w.Tag() + w.Length(0x80000001u) + w.Text("k") + w.Length(0)},
      {"value length with top bit", w.Tag() + w.Length(1) + w.Text("k") + w.Length(0xFFFFFFFFu)},
      {"ends after the tag", w.Tag()},
      {"ends inside the key length", w.Tag() + w.Length(3).substr(0, 2)},
      {"ends inside the key", w.Tag() + w.Length(10) + w.Text("abc")},
      {"ends before the value length", w.Tag() + w.Length(1) + w.Text("k")},
      {"ends inside the value", w.Tag() + w.Length(1) + w.Text("k") + w.Length(5) + w.Text("v")},
  };
  autest::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.path() + "\\AutoUpdate.cfg";
  for (const auto& c : cases) {
    ASSERT_TRUE(cfgtest::WriteAll(path, good + c.tail));
    // Load reports the failure, yet the entries equal the two good records: the bad record adds
    // nothing, not even a partial key.
    EXPECT_FALSE(store.Load(path.c_str())) << c.what;
    EXPECT_EQ(kept, EntriesOf(store)) << c.what;
  }
}

}  // namespace
