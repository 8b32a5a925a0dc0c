/*
 * Tests the signing side of spltool: key generation, packing with a signature, and verifying
 * packages against a public key. Each test in the fixture first generates a key pair into a
 * temporary folder and writes a three-file source tree, then drives the tool through spltool::Run
 * with captured output streams, as the command line would. Tests read the resulting package bytes
 * back through the update library's header, index and signature-block decoders. They then change
 * single bytes or re-sign with altered content to check which message verify gives. Separate tests
 * cover command-line rules and UTC date parsing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/support/signed_package.h"
#include "tests/support/temp_folder.h"
#include "tools/spltool/spltool.h"
#include "update/hex_text.h"
#include "update/package_signature.h"
#include "update/sha256.h"
#include "update/spl_package.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode; a path that cannot be opened yields an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

struct Outcome {
  int rc;
  std::string out, err;
};

// Prepends the program name so the given words become argv[1..]; the c_str pointers stay valid
// because args lives until Run returns.
Outcome Spltool(std::vector<std::string> args) {
  args.insert(args.begin(), "spltool");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  int rc = spltool::Run(int(argv.size()), argv.data(), out, err);
  return {rc, out.str(), err.str()};
}

bool Contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

class SpltoolSigning : public ::testing::Test {
 protected:
  // Three source files give signed packages three entries and so three digests. Keygen must
  // succeed here because every signed pack uses priv_.
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    src_ = tmp_.Path("src");
    fs::create_directories(src_ + "/data");
    WriteAll(src_ + "/a.txt", "abc");
    WriteAll(src_ + "/data/zeros.bin", std::string(5000, '\0'));  // compressed
    WriteAll(src_ + "/data/text.bin", "some stored bytes");
    priv_ = tmp_.Path("publisher.key");
    pub_ = tmp_.Path("publisher.pub");
    pkg_ = tmp_.Path("out.spl");
    Outcome k = Spltool({"keygen", priv_, pub_});
    ASSERT_EQ(k.rc, 0) << k.err;
    keygenOut_ = k.out;
  }

  // --expires is added only when a value is given, so an empty string packs without an expiry on
  // the command line.
  Outcome PackSigned(const std::string& serial, const std::string& expires = "") {
    std::vector<std::string> args = {"pack", src_, pkg_, "--sign", priv_, "--serial", serial};
    if (!expires.empty()) {
      args.push_back("--expires");
      args.push_back(expires);
    }
    return Spltool(args);
  }

  // The header and index of a package's bytes, as the updater checks them.
  static void ParseHeaderAndIndex(const std::string& bytes, SplFileHeader* h, SplIndex* index,
                                  size_t* recordsEnd) {
    // The header is decoded from the package's first 20 bytes. recordsEnd tells where the index
    // records stop inside the index area, which is where a signature block starts.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
    ASSERT_EQ(DecodeSplFileHeader(b, 20, h), SplHeaderCheck::Ok);
    ASSERT_EQ(ParseSplIndex(b + h->indexOffset, size_t(h->indexSize), h->entryCount, index, nullptr, recordsEnd),
              SplIndexCheck::Ok);
  }

  autest::TempFolder tmp_;
  std::string src_, priv_, pub_, pkg_, keygenOut_;
};

TEST_F(SpltoolSigning, KeygenWritesAnOwnerOnlyPrivateKeyItNeverPrintsOrReplaces) {
  // Each key file is 65 bytes; the first 64 characters are the key text that is searched for in
  // keygen's output.
  const std::string privText = ReadAll(priv_), pubText = ReadAll(pub_);
  ASSERT_EQ(privText.size(), 65u);
  ASSERT_EQ(pubText.size(), 65u);
  Ed25519PrivateKey key;
  Ed25519PublicKey pub{}, derived{};
  ASSERT_TRUE(ParseEd25519KeyText(privText, &key.seed));
  ASSERT_TRUE(ParseEd25519KeyText(pubText, &pub));
  // The public key must be the one derived from the private seed, not just any valid key.
  ASSERT_TRUE(Ed25519PublicFromPrivate(key, &derived));
  EXPECT_EQ(derived, pub);
  // Keygen prints the public key but never the private one.
  EXPECT_FALSE(Contains(keygenOut_, privText.substr(0, 64)));
  EXPECT_TRUE(Contains(keygenOut_, pubText.substr(0, 64)));
  // The permission bits are checked only where '/' is the preferred separator; masking with
  // perms::all keeps only the read, write and execute bits.
  if (fs::path::preferred_separator == '/') {
    EXPECT_EQ(fs::status(priv_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }

  // Each case has at least one path that already exists, or the same path for both halves, so
  // keygen must refuse without writing anything.
  struct Case {
    const char* what;
    std::string privatePath, publicPath;
  } cases[] = {
      {"private key exists", priv_, tmp_.Path("other.pub")},
      {"public key exists", tmp_.Path("other.key"), pub_},
      {"one file for both", tmp_.Path("same"), tmp_.Path("same")},
  };
  for (const Case& c : cases) {
    Outcome r = Spltool({"keygen", c.privatePath, c.publicPath});
    EXPECT_EQ(r.rc, spltool::kExitFailed) << c.what;
    EXPECT_FALSE(r.err.empty()) << c.what;
  }
  // The refused runs left the first key pair byte for byte as it was.
  EXPECT_EQ(ReadAll(priv_), privText);
  EXPECT_EQ(ReadAll(pub_), pubText);
  // Neither half of the refused pairs exists, so a refusal writes neither file.
  EXPECT_FALSE(plat::Exists(tmp_.Path("other.key").c_str())) << "no private key is left without its public half";
  EXPECT_FALSE(plat::Exists(tmp_.Path("other.pub").c_str()));
}

TEST_F(SpltoolSigning, SignedPackageVerifiesWithItsKeyAndStaysReadableWithoutOne) {
  Outcome p = PackSigned("42", "2100-01-01");
  ASSERT_EQ(p.rc, 0) << p.err;
  // The pack summary states serial and expiry, and the private key text never appears in it.
  EXPECT_TRUE(Contains(p.out, "serial 42, expires 2100-01-01 00:00:00 UTC")) << p.out;
  EXPECT_FALSE(Contains(p.out, ReadAll(priv_).substr(0, 64)));

  Outcome v = Spltool({"verify", pkg_, "--key", pub_});
  EXPECT_EQ(v.rc, 0) << v.err;
  EXPECT_TRUE(Contains(v.out, "ok, 3 entries, signature good, serial 42")) << v.out;
  // Verify without --key and list still accept a signed package.
  EXPECT_EQ(Spltool({"verify", pkg_}).rc, 0) << "a reader without the key ignores the block";
  EXPECT_EQ(Spltool({"list", pkg_}).rc, 0);

  // The digests follow the records and are those of the source files.
  const std::string bytes = ReadAll(pkg_);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
  SplFileHeader h;
  SplIndex index;
  size_t recordsEnd = 0;
  ASSERT_NO_FATAL_FAILURE(ParseHeaderAndIndex(bytes, &h, &index, &recordsEnd));
  SplSignatureBlock block;
  // The block starts at indexOffset + recordsEnd and runs to the end of the index area, so its
  // length is indexSize - recordsEnd.
  ASSERT_EQ(DecodeSplSignatureBlock(b + h.indexOffset + recordsEnd, size_t(h.indexSize) - recordsEnd, &block),
            SplBlockDecode::Ok);
  ASSERT_EQ(block.digests.size(), 3u);
  // Digests are indexed by record number, not by name order. Index names begin with '/', so src_ +
  // name is the source file's path.
  for (const auto& kv : index) {
    const std::string content = ReadAll(src_ + kv.first);
    EXPECT_EQ(block.digests[size_t(kv.second.record)], Sha256(content.data(), content.size())) << kv.first;
  }

  // Another publisher's key.
  const std::string otherPub = tmp_.Path("other.pub");
  // A second, independent key pair; the package must not verify against it.
  ASSERT_EQ(Spltool({"keygen", tmp_.Path("other.key"), otherPub}).rc, 0);
  Outcome wrong = Spltool({"verify", pkg_, "--key", otherPub});
  EXPECT_EQ(wrong.rc, spltool::kExitFailed);
  EXPECT_TRUE(Contains(wrong.err, "does not verify")) << wrong.err;
}

TEST_F(SpltoolSigning, VerifyWithKeyRefusesEveryChangeAfterSigning) {
  ASSERT_EQ(PackSigned("7", "2100-01-01").rc, 0);
  const std::string good = ReadAll(pkg_);
  SplFileHeader h;
  SplIndex index;
  size_t recordsEnd = 0;
  ASSERT_NO_FATAL_FAILURE(ParseHeaderAndIndex(good, &h, &index, &recordsEnd));
  // block is the file offset of the signature block; textData is the first data byte of
  // /data/text.bin, just past its 32-byte entry header.
  const size_t block = size_t(h.indexOffset) + recordsEnd;
  const size_t textData = size_t(index.at("/data/text.bin").offset) + 32;

  // Each case changes a copy of the good package in one place and names the words verify must
  // report. The serial and expiry cases write at fixed offsets inside the block.
  struct Case {
    const char* what;
    std::function<void(std::string*)> change;
    const char* message;
  } cases[] = {
      {"one entry byte", [&](std::string* p) { (*p)[textData + 3] ^= 1; }, "entry /data/text.bin: MD5"},
      {"one index byte", [&](std::string* p) { (*p)[size_t(h.indexOffset) + 5] ^= 1; }, "does not verify"},
      {"the serial", [&](std::string* p) { (*p)[block + 8] = 8; }, "does not verify"},
      {"the expiry", [&](std::string* p) { (*p)[block + 20] ^= 0x10; }, "does not verify"},
      {"the block removed", [&](std::string* p) {
         // Removal truncates the block and rewrites indexSize, little-endian at header bytes
         // 16..19, to recordsEnd. The fourth byte is written as 0, so this holds only while
         // recordsEnd is below 2^24.
         p->resize(block);
         uint8_t size[4] = {uint8_t(recordsEnd), uint8_t(recordsEnd >> 8), uint8_t(recordsEnd >> 16), 0};
         p->replace(16, 4, reinterpret_cast<const char*>(size), 4);
       }, "not signed"},
  };
  // Every case starts again from the unchanged package.
  for (const Case& c : cases) {
    std::string bad = good;
    c.change(&bad);
    WriteAll(pkg_, bad);
    Outcome r = Spltool({"verify", pkg_, "--key", pub_});
    EXPECT_EQ(r.rc, spltool::kExitFailed) << c.what;
    EXPECT_TRUE(Contains(r.err, c.message)) << c.what << ": " << r.err;
  }

  // Signed, but with a digest that does not match the entry.
  std::string wrongDigest = good.substr(0, block);
  const uint32_t indexSize = uint32_t(recordsEnd);
  for (int i = 0; i < 4; ++i) wrongDigest[size_t(16 + i)] = char(uint8_t(indexSize >> (8 * i)));
  Ed25519PrivateKey key;
  ASSERT_TRUE(ParseEd25519KeyText(ReadAll(priv_), &key.seed));
  autest::SigningOptions options;
  const int32_t textRecord = index.at("/data/text.bin").record;
  options.bend = [&](SplSignatureBlock* blk) { blk->digests[size_t(textRecord)].bytes[0] ^= 1; };
  ASSERT_TRUE(autest::SignPackage(&wrongDigest, key, options));
  WriteAll(pkg_, wrongDigest);
  Outcome r = Spltool({"verify", pkg_, "--key", pub_});
  EXPECT_EQ(r.rc, spltool::kExitFailed);
  EXPECT_TRUE(Contains(r.err, "entry /data/text.bin: SHA-256")) << r.err;
  EXPECT_EQ(Spltool({"verify", pkg_}).rc, 0) << "without the key only the MD5 is checked";
}

TEST_F(SpltoolSigning, ExpiredPackageFailsVerification) {
  // An expiry in the past, so verify with the key must fail on the date.
  ASSERT_EQ(PackSigned("1", "2000-01-01").rc, 0);
  Outcome r = Spltool({"verify", pkg_, "--key", pub_});
  EXPECT_EQ(r.rc, spltool::kExitFailed);
  EXPECT_TRUE(Contains(r.err, "expired (2000-01-01 00:00:00 UTC)")) << r.err;
}

TEST_F(SpltoolSigning, PackRefusesToSignWithAnUnusableKeyOrToShipIt) {
  // Three ways the key is unusable: a missing file, a file that does not parse, and a valid key
  // lying inside the folder being packed.
  WriteAll(tmp_.Path("bad.key"), "not a key\n");
  fs::copy_file(priv_, src_ + "/publisher.key");
  struct Case {
    const char* what;
    std::string key;
    std::string message;
  } cases[] = {
      {"missing key file", tmp_.Path("none.key"), "cannot open"},
      {"not a key", tmp_.Path("bad.key"), "does not hold a key"},
      {"key inside the packed folder", src_ + "/publisher.key", "inside"},
  };
  for (const Case& c : cases) {
    Outcome r = Spltool({"pack", src_, pkg_, "--sign", c.key, "--serial", "1"});
    EXPECT_EQ(r.rc, spltool::kExitFailed) << c.what;
    EXPECT_TRUE(Contains(r.err, c.message)) << c.what << ": " << r.err;
    // In every refusal no package file is left behind.
    EXPECT_FALSE(plat::Exists(pkg_.c_str())) << c.what;
  }
}

TEST(SpltoolSigningCommandLine, SigningOptionsNeedEachOtherAndWellFormedValues) {
  // These are, in order: --sign without --serial, --serial or --expires without --sign, a negative
  // serial, one just past the 64-bit range, an empty serial, an impossible day, --sign and --key
  // without a value, --sign given to verify, and keygen with one path. Each gives the usage exit
  // code.
  const std::vector<std::vector<std::string>> bad = {
      {"pack", "src", "p.spl", "--sign", "k"},
      {"pack", "src", "p.spl", "--serial", "1"},
      {"pack", "src", "p.spl", "--expires", "2030-01-01"},
      {"pack", "src", "p.spl", "--sign", "k", "--serial", "-1"},
      {"pack", "src", "p.spl", "--sign", "k", "--serial", "18446744073709551616"},
      {"pack", "src", "p.spl", "--sign", "k", "--serial", ""},
      {"pack", "src", "p.spl", "--sign", "k", "--serial", "1", "--expires", "2030-02-30"},
      {"pack", "src", "p.spl", "--sign"},
      {"verify", "p.spl", "--key"},
      {"verify", "p.spl", "--sign", "k"},
      {"keygen", "only-one"},
  };
  for (const auto& args : bad) {
    Outcome r = Spltool(args);
    EXPECT_EQ(r.rc, spltool::kExitUsage) << args[0] << " " << args.back();
    EXPECT_TRUE(Contains(r.err, "usage: spltool")) << r.err;
  }
}

// Accepts YYYY-MM-DD, or the same date with THH:MM:SSZ, from the epoch on. Leap days are valid
// only in leap years, and hour 24, a missing Z and unpadded or reordered fields are refused.
TEST(SpltoolUtcDate, ParsesDaysAndUtcTimesOnly) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t seconds;
  } cases[] = {
      {"1970-01-01", true, 0},
      {"2030-01-01", true, 1893456000},
      {"2024-02-29", true, 1709164800},
      {"2030-01-01T12:34:56Z", true, 1893456000 + 12 * 3600 + 34 * 60 + 56},
      {"2023-02-29", false, 0},
      {"2030-13-01", false, 0},
      {"2030-00-10", false, 0},
      {"1969-12-31", false, 0},
      {"2030-01-01T24:00:00Z", false, 0},
      {"2030-01-01T12:34:56", false, 0},
      {"2030-1-1", false, 0},
      {"30-01-2030", false, 0},
  };
  for (const Case& c : cases) {
    // s starts non-zero, so the 1970-01-01 case passes only if the parser actually writes 0.
    uint64_t s = 12345;
    EXPECT_EQ(spltool::ParseUtcDate(c.text, &s), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(s, c.seconds) << c.text;
      // FormatUtc of the parsed seconds must give back the same date part.
      EXPECT_EQ(spltool::FormatUtc(s).substr(0, 10), std::string(c.text).substr(0, 10));
    }
  }
}

}  // namespace
