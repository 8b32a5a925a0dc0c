// A build with the publisher's key: which packages it installs, which it
// refuses (and how early), and when it records the installed serial. The key
// is set at run time, so the same binary also shows a build without one.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/signed_package.h"
#include "tests/update/engine_fixture.h"
#include "tests/update/package_model.h"
#include "update/installed_serial.h"
#include "update/package_trust.h"
#include "update/status_board.h"
#include "update/te_zorvel_download.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFarFuture = 4102444800;  // 2100-01-01
// Joined to an install folder through Local or a base path.
const std::string kSerialFile = "/InstalledSerial.txt";

// Truncation makes each write replace the whole file, and binary mode keeps "\r\n" exactly as
// written, which the serial-parsing cases depend on.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A package of /a.txt and /b.txt as the model lays it out: header, entries
// (/a.txt's header at offset 20), then the index.
PackageModel TwoFiles() {
  PackageModel m;
  m.Add("/a.txt", "first file");
  // The second entry is zlib-compressed, so a package holds one stored entry and one compressed
  // entry.
  m.Add("/b.txt", std::string(3000, 'b'), true);
  return m;
}

// Encodes the model and signs it with SignPackage. When given, bend alters the signature block
// before it is signed, so the signature stays valid over the altered values. EXPECT rather than
// ASSERT is used because the function returns a value.
std::string Signed(const PackageModel& model, uint64_t serial, uint64_t expires = kFarFuture,
                   std::function<void(SplSignatureBlock*)> bend = nullptr,
                   const Ed25519PrivateKey& key = autest::TestPrivateKey()) {
  std::string package = model.Encode();
  autest::SigningOptions options;
  options.serial = serial;
  options.expires = expires;
  options.bend = std::move(bend);
  EXPECT_TRUE(autest::SignPackage(&package, key, options));
  return package;
}

// Byte `at` of the package counted from the end of its index records.
size_t RecordsEnd(const std::string& package) {
  SplFileHeader h;
  // The file header is decoded from its first 20 bytes.
  DecodeSplFileHeader(reinterpret_cast<const uint8_t*>(package.data()), 20, &h);
  SplIndex index;
  size_t end = 0;
  // ParseSplIndex reports through its last argument where the records end within the index; the
  // signature block follows them, which is where the flip offsets in Refusals land.
  ParseSplIndex(reinterpret_cast<const uint8_t*>(package.data()) + h.indexOffset, size_t(h.indexSize),
                h.entryCount, &index, nullptr, &end);
  return size_t(h.indexOffset) + end;
}

class SignedEngine : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The key is set for every test of this fixture, and a failure to set it stops the test before
    // it can run unkeyed by mistake.
    ASSERT_TRUE(PackageTrust::SetPublicKeyForTest(autest::TestPublicKeyHex().c_str()));
  }
  // True when some request asked for bytes at the first entry's header.
  bool EntryHeaderRequested() const {
    for (const auto& r : server_->Requests()) {
      // Offset 20 is where the first entry header starts, right after the file header; a refused
      // package must never get that far.
      if (r.WantedOffset() == 20) return true;
    }
    return false;
  }
  std::string SerialRecord() const { return ReadBinary(Local(kSerialFile)); }
  // An empty install folder (with its Log folder) and no server, for the
  // next case of a table.
  void NextCase() {
    // Stops the last server so the next Serve starts a fresh one, then empties the folder (Log
    // included) and recreates Log.
    if (server_) server_->Stop();
    for (const auto& item : fs::directory_iterator(fs::path(base_))) fs::remove_all(item.path());
    fs::create_directories(fs::path(base_ + "/Log"));
  }
};

TEST_F(SignedEngine, InstallsAValidSignedPackageAndRecordsItsSerial) {
  const PackageModel model = TwoFiles();
  Serve(Signed(model, 5));
  EXPECT_EQ(RunEngine(), Succeeded);
  EXPECT_EQ(ReadBinary(Local("/a.txt")), "first file");
  EXPECT_EQ(ReadBinary(Local("/b.txt")), std::string(3000, 'b'));
  EXPECT_TRUE(HasLogLine("spl文件签名有效，序列号:5")) << Log();
  EXPECT_TRUE(HasLogLine("更新成功"));
  EXPECT_FALSE(HasLogLine("未设置发布者公钥，不校验spl文件签名"));
  // The serial is recorded as decimal text followed by a newline.
  EXPECT_EQ(SerialRecord(), "5\n");
}

struct Refusal {
  const char* title;
  std::function<std::string()> package;
  std::string logLine;
  std::string serialBefore = "";  // InstalledSerial.txt before the run; empty: none
};

std::vector<Refusal> Refusals() {
  // flip(n) returns a generator that signs the package and toggles the low bit of the byte n bytes
  // past the end of the records: 4 is the block version, 8 the serial, 20 the expiry and 40 a
  // digest, as the row titles say.
  auto flip = [](size_t fromRecordsEnd) {
    return [fromRecordsEnd]() {
      std::string p = Signed(TwoFiles(), 5);
      p[RecordsEnd(p) + fromRecordsEnd] ^= 0x01;
      return p;
    };
  };
  return {
      {"unsigned package", [] { return TwoFiles().Encode(); }, "spl文件没有签名"},
      {"index with other bytes after its records",
       [] {
         PackageModel m = TwoFiles();
         // 200 bytes after the records, counted inside indexSize, are not a signature block, so
         // the package is reported as unsigned.
         m.indexTail = std::string(200, 'x');
         return m.Encode();
       },
       "spl文件没有签名"},
      {"one index record byte changed after signing",
       [] {
         std::string p = Signed(TwoFiles(), 5);
         SplFileHeader h;
         DecodeSplFileHeader(reinterpret_cast<const uint8_t*>(p.data()), 20, &h);
         // The signature covers the index records, so a changed record byte is reported as an
         // invalid signature, not as a format error.
         p[size_t(h.indexOffset) + 40] ^= 0x01;  // inside /a.txt's record
         return p;
       },
       "spl文件签名无效"},
      {"serial changed after signing", flip(8), "spl文件签名无效"},
      {"expiry changed after signing", flip(20), "spl文件签名无效"},
      {"SHA-256 changed after signing", flip(40), "spl文件签名无效"},
      {"signed by another key",
       [] {
         // A fresh key pair; only its private half is used, so the package is validly signed by a
         // key the build does not hold.
         Ed25519PrivateKey other;
         Ed25519PublicKey otherPublic;
         Ed25519Generate(&other, &otherPublic);
         return Signed(TwoFiles(), 5, kFarFuture, nullptr, other);
       },
       "spl文件签名无效"},
      {"block of an unknown version", flip(4), "spl文件签名格式错误"},
      {"block one byte short",
       [] {
         std::string p = Signed(TwoFiles(), 5);
         // Removes the package's last byte, which is the block's last byte because the index comes
         // last.
         p.pop_back();
         uint8_t* b = reinterpret_cast<uint8_t*>(&p[0]);
         SplFileHeader h;
         DecodeSplFileHeader(b, 20, &h);
         h.indexSize -= 1;
         // indexSize shrinks by one to match, so the file stays consistent and only the block's
         // length is wrong, which gives the format error.
         EncodeSplFileHeader(h, b);
         return p;
       },
       "spl文件签名格式错误"},
      {"expired package", [] { return Signed(TwoFiles(), 5, 1); }, "spl文件签名已过期"},
      {"serial below the installed one", [] { return Signed(TwoFiles(), 5); }, "spl文件序列号低于已安装版本",
       "6\n"},
  };
}

// Lets gtest print a row by its title in failure messages.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.title; }

class SignedEngineRefusal : public SignedEngine, public ::testing::WithParamInterface<Refusal> {};

// Every refusal must come at the index stage: no entry header requested, nothing counted to fetch,
// no file written, no local check begun, progress at 20, and the serial record as it was before.
TEST_P(SignedEngineRefusal, EndsAsServerFailedBeforeAnyEntryHeader) {
  const Refusal& c = GetParam();
  // Only rows with a prior serial write the file, so in the other rows an empty expectation stands
  // for no record at all.
  if (!c.serialBefore.empty()) WriteText(Local(kSerialFile), c.serialBefore);
  Serve(c.package());
  EXPECT_EQ(RunEngine(), ServerFailed);
  EXPECT_TRUE(HasLogLine(c.logLine)) << Log();
  EXPECT_FALSE(EntryHeaderRequested());
  EXPECT_EQ(g_updateCounters.filesToFetch, 0);
  EXPECT_FALSE(FileExists(Local("/a.txt")));
  EXPECT_FALSE(HasLogLine("检查spl文件")) << "the local check never starts";
  EXPECT_EQ(g_status.progress, 20);
  EXPECT_EQ(SerialRecord(), c.serialBefore);
}

// Test names may hold only letters, digits and underscores, so every other character of the title
// becomes '_', e.g. "block one byte short" gives block_one_byte_short.
INSTANTIATE_TEST_SUITE_P(Rows, SignedEngineRefusal, ::testing::ValuesIn(Refusals()),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           std::string name;
                           for (const char* p = info.param.title; *p; ++p) {
                             // The cast to unsigned char keeps isalnum defined for bytes above
                             // 127.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST_F(SignedEngine, EntryWhoseBytesDifferFromTheSignatureIsNeverWritten) {
  struct Case {
    const char* title;
    std::function<std::string()> package;
    std::string logLine;
  } cases[] = {
      // The MD5 check meets a changed entry byte first.
      {"one entry byte changed after signing",
       [] {
         std::string p = Signed(TwoFiles(), 5);
         // Past the 20-byte file header this assumes a 32-byte entry header, so the flip lands on
         // the fourth data byte of /a.txt.
         p[20 + 32 + 3] ^= 0x01;
         return p;
       },
       "spl文件校验失败:/a.txt"},
      // A block whose digest does not match the entry, under a good signature.
      {"signed SHA-256 not matching the entry",
       [] {
         // The first digest loses a bit before signing, so the signature holds but the SHA-256
         // check of /a.txt fails.
         return Signed(TwoFiles(), 5, kFarFuture, [](SplSignatureBlock* b) { b->digests[0].bytes[31] ^= 1; });
       },
       "spl文件SHA-256校验失败:/a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Each case starts in an empty folder with no server running, so a file left by one case
    // cannot pass the next.
    NextCase();
    Serve(c.package());
    EXPECT_EQ(RunEngine(), ServerFailed);
    EXPECT_TRUE(HasLogLine(c.logLine)) << Log();
    EXPECT_FALSE(FileExists(Local("/a.txt")));
    EXPECT_FALSE(HasLogLine("更新成功"));
    // A failed run never records the serial.
    EXPECT_FALSE(FileExists(Local(kSerialFile)));
  }
}

TEST_F(SignedEngine, SerialIsRecordedOnlyAfterACompleteRunAndNeverGoesBack) {
  PackageModel model;
  model.Add("/a.txt", "first file");
  model.Add("/sub/b.txt", "second file");
  // /sub/b.txt cannot be created while a file named /sub stands in the way
  // (as when the client holds a file open): the run ends as a success with
  // that entry missing, and records nothing.
  WriteText(Local("/sub"), "in the way");
  Serve(Signed(model, 3));
  EXPECT_EQ(RunEngine(), Succeeded);
  EXPECT_TRUE(HasLogLine("请确认客户端是否关闭，问题文件:/sub/b.txt")) << Log();
  EXPECT_FALSE(FileExists(Local(kSerialFile)));
  server_->Stop();

  // Out of the way, the same package installs completely.
  fs::remove(fs::path(Local("/sub")));
  Serve(Signed(model, 3));
  EXPECT_EQ(RunEngine(), Succeeded);
  EXPECT_EQ(SerialRecord(), "3\n");
  server_->Stop();

  struct Step {
    uint64_t serial;
    int32_t state;
    const char* record;  // after the run
  } steps[] = {
      {4, Succeeded, "4\n"},     // nothing to fetch: every entry is installed, so recorded
      {3, ServerFailed, "4\n"},  // rollback refused
      {4, Succeeded, "4\n"},     // the same release again
  };
  // Each step serves a newly signed copy of the same model and stops its server afterwards, so the
  // next Serve starts clean.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.serial);
    Serve(Signed(model, s.serial));
    EXPECT_EQ(RunEngine(), s.state);
    EXPECT_EQ(SerialRecord(), s.record);
    server_->Stop();
  }
  // The steps with nothing left to fetch go through the local check and report its success.
  EXPECT_TRUE(HasLogLine("本地文件检查成功"));
}

TEST_F(SignedEngine, BuildWithoutAKeyInstallsAnyPackageAndSaysSoOnce) {
  // An empty key text leaves the build unkeyed.
  ASSERT_TRUE(PackageTrust::SetPublicKeyForTest(""));
  const PackageModel model = TwoFiles();
  // The second package expired long ago and carries serial 9, which shows that without a key
  // neither the expiry nor the serial is checked.
  for (const std::string& package : {model.Encode(), Signed(model, 9, 1)}) {
    NextCase();
    Serve(package);
    EXPECT_EQ(RunEngine(), Succeeded);
    EXPECT_EQ(ReadBinary(Local("/a.txt")), "first file");
    const std::string log = Log();
    const std::string line = ",未设置发布者公钥，不校验spl文件签名\n";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    // The second search starts past the first match, so finding the line again would mean it was
    // logged twice.
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "said once";
    EXPECT_FALSE(FileExists(Local(kSerialFile)));
  }
}

// Only a plain decimal with an optional "\n" or "\r\n" parses; 2^64, which overflows, leading
// spaces, trailing junk and empty text all read as 0.
TEST(InstalledSerialRecord, ReadsOnlyAWholeDecimalNumber) {
  autest::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string base = folder.path();
  struct Case {
    const char* text;
    uint64_t value;
  } cases[] = {
      {"12\n", 12},
      {"12", 12},
      {"12\r\n", 12},
      {"18446744073709551615\n", UINT64_MAX},
      {"18446744073709551616\n", 0},
      {"", 0},
      {"x\n", 0},
      {"12x\n", 0},
      {" 12\n", 0},
  };
  // The fresh folder has no record yet, which also reads as 0.
  EXPECT_EQ(ReadInstalledSerial(base.c_str()), 0u) << "no record";
  for (const Case& c : cases) {
    WriteText(base + kSerialFile, c.text);
    EXPECT_EQ(ReadInstalledSerial(base.c_str()), c.value) << c.text;
  }
  ASSERT_TRUE(WriteInstalledSerial(base.c_str(), 77));
  EXPECT_EQ(ReadBinary(base + kSerialFile), "77\n");
  // No ".tmp" file is left behind after a write.
  EXPECT_FALSE(FileExists(base + kSerialFile + ".tmp"));
}

TEST(PublicKeyForTest, RefusesATextThatIsNoKey) {
  // Rejects text that is not hex, and a valid key text with its first character removed.
  EXPECT_FALSE(PackageTrust::SetPublicKeyForTest("not a key"));
  EXPECT_TRUE(PackageTrust::SetPublicKeyForTest(autest::TestPublicKeyHex().c_str()));
  EXPECT_TRUE(PackageTrust().Keyed());
  EXPECT_FALSE(PackageTrust::SetPublicKeyForTest(autest::TestPublicKeyHex().substr(1).c_str()));
  // A refused text leaves the key that was set before it in place.
  EXPECT_TRUE(PackageTrust().Keyed()) << "a refused text changes nothing";
  EXPECT_TRUE(PackageTrust::SetPublicKeyForTest(""));
  EXPECT_FALSE(PackageTrust().Keyed());
  // nullptr is also accepted, and it is the last call, so it decides the key state that later
  // tests start from.
  EXPECT_TRUE(PackageTrust::SetPublicKeyForTest(nullptr));
}

}  // namespace
}  // namespace enginetest
