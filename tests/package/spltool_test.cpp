/*
 * Tests spltool's pack, list and verify against a source tree of files chosen to be compressible,
 * incompressible, tiny, in nested or spaced folders, or with non-ASCII names. Packages are read
 * back with the update library's decoders, the way the updater sees them. Entries are unpacked and
 * compared to the sources, the JSON and text listings are rebuilt from parsed data, and single
 * bytes are corrupted to check that verify reports one line naming the failed check and the entry.
 * Hand-built packages cover duplicate names. Standalone tests cover JSON string escaping and the
 * command-line usage rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/support/temp_folder.h"
#include "tools/spltool/spltool.h"
#include "tools/spltool/text_format.h"
#include "update/md5.h"
#include "update/spl_package.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the whole file in binary mode; an unopenable path yields no bytes.
Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Deterministic pseudo-random bytes from a linear congruential sequence with a fixed seed, so
// every run writes the same content. Each byte takes bits 23..30 of the state.
Bytes Noise(size_t n) {
  Bytes b(n);
  uint32_t x = 12345;
  for (uint8_t& v : b) {
    x = x * 1103515245u + 12345u;
    v = uint8_t(x >> 23);
  }
  return b;
}

// Creates root/relative (with "/" separators), making its folders first.
bool PutFile(const std::string& root, const std::string& relative, const Bytes& content) {
  // For "data/sub/zeros.bin" this makes root/data and root/data/sub, then creates the file.
  // MakeFolder's result is ignored because the folder may already exist.
  std::string path = root;
  size_t start = 0;
  for (size_t slash; (slash = relative.find('/', start)) != std::string::npos; start = slash + 1) {
    path += "/" + relative.substr(start, slash - start);
    plat::MakeFolder(path.c_str());
  }
  path += "/" + relative.substr(start);
  plat::File f = plat::File::CreateReplace(path.c_str());
  // Empty content skips the write, leaving a zero-length file.
  return f.IsOpen() && (content.empty() || f.Write(content.data(), content.size()));
}

struct Outcome {
  int rc;
  std::string out, err;
};

// These call the spltool functions directly, with no argument parsing, and capture both streams.
Outcome Pack(const std::string& folder, const std::string& package, spltool::PackOptions options = {}) {
  std::ostringstream out, err;
  int rc = spltool::Pack(folder, package, options, out, err);
  return {rc, out.str(), err.str()};
}
Outcome List(const std::string& package, bool json) {
  std::ostringstream out, err;
  int rc = spltool::List(package, json, out, err);
  return {rc, out.str(), err.str()};
}
Outcome Verify(const std::string& package) {
  std::ostringstream out, err;
  int rc = spltool::Verify(package, out, err);
  return {rc, out.str(), err.str()};
}

// What the updater would see: the parsed index plus each entry's header.
struct Parsed {
  SplFileHeader header;
  SplIndex index;
};
// Checks use EXPECT, not ASSERT, so a failed parse is reported but the caller goes on with what
// was decoded.
Parsed ParseWhole(const Bytes& pkg) {
  Parsed p;
  EXPECT_EQ(DecodeSplFileHeader(pkg.data(), 20, &p.header), SplHeaderCheck::Ok);
  EXPECT_EQ(ParseSplIndex(pkg.data() + p.header.indexOffset, size_t(p.header.indexSize), p.header.entryCount,
                          &p.index),
            SplIndexCheck::Ok);
  return p;
}
// Decodes the 32-byte entry header that starts at the entry's offset.
SplEntryHeader EntryHeaderAt(const Bytes& pkg, int32_t offset) {
  SplEntryHeader h;
  EXPECT_EQ(DecodeSplEntryHeader(pkg.data() + offset, 32, &h), SplEntryCheck::Ok);
  return h;
}

// Literal bytes of a non-ASCII name; the Windows build turns it into the
// system code page, the native build keeps UTF-8.
const std::string kWideName = "资源.txt";

class SpltoolTree : public ::testing::Test {
 protected:
  // The five files cover no compression gain, good compression, no compression at all, a name with
  // a space, a non-ASCII name, and nested folders.
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    src_ = tmp_.Path("src");
    ASSERT_TRUE(plat::MakeFolder(src_.c_str()));
    files_ = {
        {"a.txt", Text("abc")},                          // too short to compress
        {"data/sub/zeros.bin", Bytes(5000, 0)},          // compresses well
        {"with space/noise.bin", Noise(3000)},           // does not compress
        {kWideName, Text("non-ASCII name")},
        {"data/AutoUpdate.exe", Text(std::string(400, 'x'))},
    };
    for (const auto& f : files_) ASSERT_TRUE(PutFile(src_, f.first, f.second)) << f.first;
    pkg_ = tmp_.Path("out.spl");
  }

  autest::TempFolder tmp_;
  std::string src_, pkg_;
  std::vector<std::pair<std::string, Bytes>> files_;
};

TEST_F(SpltoolTree, PackedPackageUnpacksToTheSourceFilesAsTheUpdaterReadsIt) {
  Outcome r = Pack(src_, pkg_);
  ASSERT_EQ(r.rc, 0) << r.err;
  const Bytes pkg = ReadAll(pkg_);
  Parsed p = ParseWhole(pkg);
  EXPECT_EQ(p.header.entryCount, 5);
  // Entries stream first; the index closes the file.
  EXPECT_EQ(int64_t(p.header.indexOffset) + p.header.indexSize, int64_t(pkg.size()));

  std::set<SplKey> keys;
  // The first entry starts right after the 20-byte file header.
  int32_t expectedOffset = 20;
  for (const auto& kv : p.index) {
    const SplIndexEntry& e = kv.second;
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.offset, expectedOffset) << "entries follow each other in name order";
    auto source = std::find_if(files_.begin(), files_.end(),
                               [&](const auto& f) { return "/" + f.first == e.name; });
    ASSERT_NE(source, files_.end());
    SplEntryHeader h = EntryHeaderAt(pkg, e.offset);
    EXPECT_EQ(h.key, e.key);
    keys.insert(e.key);
    // The buffer is 256 bytes larger than unpackedSize; it is cut back after unpacking so the
    // comparison is exact.
    Bytes out(size_t(h.unpackedSize) + 256);
    ASSERT_EQ(UnpackSplEntryData(h, pkg.data() + e.offset + 32, size_t(h.storedSize), out.data(), out.size()),
              SplUnpackCheck::Ok);
    out.resize(size_t(h.unpackedSize));
    EXPECT_EQ(out, source->second);
    EXPECT_EQ(e.digest, Md5(source->second.data(), source->second.size()));
    plat::FileTime t;
    // The index keeps the source file's last-write time split into low and high halves.
    ASSERT_TRUE(plat::GetLastWriteTime((src_ + "/" + source->first).c_str(), &t));
    EXPECT_EQ(e.lastWriteLow, t.low);
    EXPECT_EQ(e.lastWriteHigh, t.high);
    // The next entry must start right after this entry's header and stored data, so entries are
    // contiguous.
    expectedOffset = e.offset + 32 + h.storedSize;
  }
  EXPECT_EQ(keys.size(), 5u) << "every entry has its own key";
  // The 3-byte file and the noise stay stored, while the zeros compress below their 5000 bytes.
  EXPECT_EQ(EntryHeaderAt(pkg, p.index.at("/a.txt").offset).compression, kSplStored);
  EXPECT_EQ(EntryHeaderAt(pkg, p.index.at("/with space/noise.bin").offset).compression, kSplStored);
  SplEntryHeader zeros = EntryHeaderAt(pkg, p.index.at("/data/sub/zeros.bin").offset);
  EXPECT_NE(zeros.compression, kSplStored);
  EXPECT_LT(zeros.storedSize, 5000);

  Outcome v = Verify(pkg_);
  EXPECT_EQ(v.rc, 0) << v.err;
  // A successful verify writes nothing to the error stream.
  EXPECT_TRUE(v.err.empty());
}

TEST_F(SpltoolTree, JsonListingShowsEveryEntryInNameOrder) {
  ASSERT_EQ(Pack(src_, pkg_).rc, 0);
  Outcome r = List(pkg_, true);
  ASSERT_EQ(r.rc, 0) << r.err;
  const Bytes pkg = ReadAll(pkg_);
  Parsed p = ParseWhole(pkg);

  // The expected listing is built from the parsed package, field by field in the tool's order;
  // lastWrite joins the high half shifted by 32 with the low half.
  std::ostringstream expected;
  expected << "{\"entryCount\":5,\"indexOffset\":" << p.header.indexOffset
           << ",\"indexSize\":" << p.header.indexSize << ",\"entries\":[";
  bool first = true;
  for (const auto& kv : p.index) {
    const SplIndexEntry& e = kv.second;
    SplEntryHeader h = EntryHeaderAt(pkg, e.offset);
    expected << (first ? "" : ",") << "{\"name\":" << spltool::JsonString(e.name) << ",\"digest\":\""
             << e.digest.Hex() << "\",\"offset\":" << e.offset << ",\"key\":\""
             << spltool::HexBytes(e.key.data(), 16) << "\",\"lastWrite\":"
             << ((uint64_t(e.lastWriteHigh) << 32) | e.lastWriteLow) << ",\"compression\":" << h.compression
             << ",\"unpackedSize\":" << h.unpackedSize << ",\"storedSize\":" << h.storedSize << "}";
    first = false;
  }
  expected << "]}\n";
  EXPECT_EQ(r.out, expected.str());
  // The fixed parts, spelt out once so a change in the builder shows here.
  EXPECT_NE(r.out.find("{\"name\":\"/a.txt\",\"digest\":\"900150983cd24fb0d6963f7d28e17f72\",\"offset\":20,"),
            std::string::npos);
  EXPECT_NE(r.out.find("\"compression\":-1,\"unpackedSize\":3,\"storedSize\":3}"), std::string::npos);

  Outcome text = List(pkg_, false);
  EXPECT_EQ(text.rc, 0);
  // The text listing shows each entry's unpacked and stored sizes and its method on one line.
  EXPECT_NE(text.out.find("/with space/noise.bin  3000 bytes, 3000 stored, stored"), std::string::npos)
      << text.out;
}

TEST_F(SpltoolTree, StoreOptionStoresEveryEntry) {
  spltool::PackOptions store;
  store.store = true;
  ASSERT_EQ(Pack(src_, pkg_, store).rc, 0);
  const Bytes pkg = ReadAll(pkg_);
  for (const auto& kv : ParseWhole(pkg).index) {
    SplEntryHeader h = EntryHeaderAt(pkg, kv.second.offset);
    EXPECT_EQ(h.compression, kSplStored) << kv.first;
    EXPECT_EQ(h.storedSize, h.unpackedSize) << kv.first;
  }
  EXPECT_EQ(Verify(pkg_).rc, 0);
}

TEST_F(SpltoolTree, EmptyFileIsRefusedByNameUnlessSkipped) {
  // An empty file stops the pack, and the error names both the file and the option that skips it.
  ASSERT_TRUE(PutFile(src_, "data/empty.dat", Bytes()));
  Outcome r = Pack(src_, pkg_);
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("empty.dat"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--skip-empty"), std::string::npos) << r.err;
  EXPECT_FALSE(plat::Exists(pkg_.c_str()));
  // Neither the package nor a .tmp file beside it remains after the refusal.
  EXPECT_FALSE(plat::Exists((pkg_ + ".tmp").c_str()));

  spltool::PackOptions skip;
  skip.skipEmpty = true;
  // With skipEmpty the other five files are packed and the empty one is left out of the index.
  r = Pack(src_, pkg_, skip);
  ASSERT_EQ(r.rc, 0) << r.err;
  SplIndex index = ParseWhole(ReadAll(pkg_)).index;
  EXPECT_EQ(index.size(), 5u);
  EXPECT_EQ(index.count("/data/empty.dat"), 0u);
  EXPECT_EQ(Verify(pkg_).rc, 0);
}

TEST_F(SpltoolTree, PackageInsideTheFolderIsNotPackedIntoItself) {
  const std::string inside = src_ + "/self.spl";
  ASSERT_EQ(Pack(src_, inside).rc, 0);
  // On the second run the first package lies in the tree, yet the output path is still not packed.
  ASSERT_EQ(Pack(src_, inside).rc, 0);  // the first package now lies in the tree
  EXPECT_EQ(ParseWhole(ReadAll(inside)).index.count("/self.spl"), 0u);
}

TEST_F(SpltoolTree, NamesTheUpdaterWouldRefuseAreRefusedWithTheFile) {
  // Windows trims a trailing dot when the file is made, so there the case
  // cannot arise from a folder walk.
  ASSERT_TRUE(PutFile(src_, "dots./x.txt", Text("x")));
  // This skips where the file system drops the trailing dot, that is when the dotted path is
  // missing or the undotted one exists.
  if (!plat::Exists((src_ + "/dots./x.txt").c_str()) || plat::Exists((src_ + "/dots/x.txt").c_str())) {
    GTEST_SKIP() << "the file system trims trailing dots";
  }
  Outcome r = Pack(src_, pkg_);
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("/dots./x.txt"), std::string::npos) << r.err;
  EXPECT_FALSE(plat::Exists(pkg_.c_str()));
}

TEST_F(SpltoolTree, NameLongerThan511BytesIsRefused) {
  // Three 200-byte parts with their slashes make a 603-byte package name "/…/…/…", above the
  // 511-byte limit.
  const std::string part(200, 'n');
  if (!PutFile(src_, part + "/" + part + "/" + part, Text("x"))) {
    GTEST_SKIP() << "the file system does not take such long paths";
  }
  Outcome r = Pack(src_, pkg_);
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("511"), std::string::npos) << r.err;
}

TEST(SpltoolPack, FolderWithoutFilesIsRefused) {
  autest::TempFolder tmp;
  ASSERT_TRUE(plat::MakeFolder(tmp.Path("empty").c_str()));
  Outcome r = Pack(tmp.Path("empty"), tmp.Path("out.spl"));
  EXPECT_EQ(r.rc, 1);
  EXPECT_FALSE(r.err.empty());
  // A folder that does not exist is refused the same way as an empty one.
  EXPECT_EQ(Pack(tmp.Path("missing"), tmp.Path("out.spl")).rc, 1);
}

// Finds the offset of `needle` in the package (once).
size_t Find(const Bytes& hay, const std::string& needle) {
  auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
  return it == hay.end() ? 0 : size_t(it - hay.begin());
}

// Writes v little-endian over four bytes at `at`.
void PutI32(Bytes* b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = uint8_t(uint32_t(v) >> (8 * i));
}

TEST_F(SpltoolTree, VerifyNamesTheFailedCheckAndTheEntry) {
  ASSERT_EQ(Pack(src_, pkg_).rc, 0);
  const Bytes good = ReadAll(pkg_);
  const Parsed p = ParseWhole(good);
  const int32_t noise = p.index.at("/with space/noise.bin").offset;
  const int32_t zeros = p.index.at("/data/sub/zeros.bin").offset;
  const SplEntryHeader zh = EntryHeaderAt(good, zeros);
  const size_t indexAt = size_t(p.header.indexOffset);

  struct Case {
    const char* what;
    std::function<void(Bytes*)> corrupt;
    std::string entry;  // the entry the message must name, if any
    std::string check;  // words of the failed check
  };
  // The offsets used follow the case names: entryCount at file byte 8, indexSize at 16, and an
  // entry's unpackedSize and storedSize at +24 and +28. In the last index case, the record's
  // offset field lies 22 bytes after the start of the 6-byte name "/a.txt". File-level cases name
  // no entry.
  const Case cases[] = {
      {"flipped byte in stored data", [&](Bytes* b) { (*b)[size_t(noise) + 32 + 1000] ^= 0x01; },
       "/with space/noise.bin", "MD5"},
      {"flipped byte in compressed data", [&](Bytes* b) { (*b)[size_t(zeros) + 32 + size_t(zh.storedSize) / 2] ^= 0x40; },
       "/data/sub/zeros.bin", "inflate"},
      {"entry magic", [&](Bytes* b) { (*b)[size_t(noise)] ^= 0xFF; }, "/with space/noise.bin", "magic"},
      {"storedSize above unpackedSize", [&](Bytes* b) { PutI32(b, size_t(noise) + 28, 3001); },
       "/with space/noise.bin", "unpackedSize is below storedSize"},
      {"stored entry with sizes that differ", [&](Bytes* b) { PutI32(b, size_t(noise) + 28, 2999); },
       "/with space/noise.bin", "storedSize different"},
      {"unpackedSize one too large", [&](Bytes* b) { PutI32(b, size_t(zeros) + 24, 5001); },
       "/data/sub/zeros.bin", "exactly unpackedSize"},
      {"file magic", [&](Bytes* b) { (*b)[0] = 0x53; }, "", "magic"},
      {"entryCount above the records", [&](Bytes* b) { PutI32(b, 8, 6); }, "", "beyond indexSize"},
      {"index one byte short", [&](Bytes* b) { PutI32(b, 16, p.header.indexSize - 1); }, "", "beyond indexSize"},
      {"index name with ..", [&](Bytes* b) { std::memcpy(b->data() + Find(*b, "/with space/"), "/../e", 5); },
       "", "leave the install folder"},
      {"entry offset past the end", [&](Bytes* b) { PutI32(b, Find(*b, "/a.txt") + 6 + 16, int32_t(b->size()) - 10); },
       "/a.txt", "32 bytes"},
      {"package cut inside the index", [&](Bytes* b) { b->resize(indexAt + 10); }, "", "beyond the end"},
  };
  // Each corruption must fail with exactly one error line that contains the check's words and,
  // where given, "entry <name>:".
  for (const Case& c : cases) {
    Bytes bad = good;
    c.corrupt(&bad);
    WriteAll(pkg_, bad);
    Outcome r = Verify(pkg_);
    EXPECT_NE(r.rc, 0) << c.what;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.check), std::string::npos) << c.what << ": " << r.err;
    if (!c.entry.empty()) {
      EXPECT_NE(r.err.find("entry " + c.entry + ":"), std::string::npos) << c.what << ": " << r.err;
    }
  }
  // The unchanged package still verifies, so the failures came from the corruptions alone.
  WriteAll(pkg_, good);
  EXPECT_EQ(Verify(pkg_).rc, 0);
}

// Builds the package by hand, since pack would not write two records with one name.
TEST(SpltoolList, DuplicateNamesShowOnceWithTheLaterRecord) {
  // Two records named /b.txt: the later one (pointing at "new") is the one
  // the updater installs, and both count in entryCount.
  const std::string contents[] = {"old", "aaa", "new"};
  const char* names[] = {"/b.txt", "/a.txt", "/b.txt"};
  // Space for the 20-byte file header, which is filled in last because indexOffset is known only
  // after the entries.
  Bytes pkg(20);
  std::vector<SplIndexEntry> index;
  for (int i = 0; i < 3; ++i) {
    SplEntryHeader h;
    // Keys are filled with 1, 2 and 3, so each record has its own key.
    h.key.fill(uint8_t(i + 1));
    h.unpackedSize = h.storedSize = 3;
    uint8_t eh[32];
    EncodeSplEntryHeader(h, eh);
    SplIndexEntry e;
    e.name = names[i];
    e.digest = Md5(contents[i].data(), 3);
    // Each entry is a 32-byte header plus 3 stored bytes, so offsets are 20, 55 and 90.
    e.offset = int32_t(pkg.size());
    e.key = h.key;
    index.push_back(e);
    pkg.insert(pkg.end(), eh, eh + 32);
    pkg.insert(pkg.end(), contents[i].begin(), contents[i].end());
  }
  Bytes indexBytes = EncodeSplIndex(index);
  SplFileHeader fh;
  fh.entryCount = 3;
  fh.indexOffset = int32_t(pkg.size());
  fh.indexSize = int32_t(indexBytes.size());
  pkg.insert(pkg.end(), indexBytes.begin(), indexBytes.end());
  EncodeSplFileHeader(fh, pkg.data());

  autest::TempFolder tmp;
  WriteAll(tmp.Path("dup.spl"), pkg);
  Outcome r = List(tmp.Path("dup.spl"), true);
  ASSERT_EQ(r.rc, 0) << r.err;
  size_t a = r.out.find("\"name\":\"/a.txt\"");
  size_t b = r.out.find("\"name\":\"/b.txt\"");
  ASSERT_NE(a, std::string::npos) << r.out;
  ASSERT_NE(b, std::string::npos) << r.out;
  EXPECT_LT(a, b);
  // /b.txt appears once, and the offset after it is that of the third record, 90.
  EXPECT_EQ(r.out.find("\"name\":\"/b.txt\"", b + 1), std::string::npos) << "listed once";
  EXPECT_NE(r.out.find("\"offset\":" + std::to_string(index[2].offset), b), std::string::npos) << r.out;
  // rfind at position 0 checks the output starts with entryCount 3, counting both /b.txt records.
  EXPECT_EQ(r.out.rfind("{\"entryCount\":3,", 0), 0u);
  EXPECT_EQ(Verify(tmp.Path("dup.spl")).rc, 0);
}

TEST(SpltoolJson, EscapesStringsAndKeepsOnlyValidUtf8) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/a.txt", "\"/a.txt\""},
      {"q\"b\\s", "\"q\\\"b\\\\s\""},
      {"\n\t\x01\x7f", "\"\\n\\t\\u0001\\u007f\""},
      {"\xE4\xB8\xAD", "\"\xE4\xB8\xAD\""},             // valid UTF-8 as it is
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},     // four bytes
      {"\xD6\xD0", "\"\\u00d6\\u00d0\""},               // GBK bytes
      {"\xE4\xB8", "\"\\u00e4\\u00b8\""},               // cut sequence
      {"\xC0\xAF", "\"\\u00c0\\u00af\""},               // overlong "/"
      {"\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\""},    // surrogate
      {"a\xFF" "b", "\"a\\u00ffb\""},
  };
  for (const Case& c : cases) EXPECT_EQ(spltool::JsonString(c.in), c.out) << c.out;
}

TEST(SpltoolCommandLine, BadArgumentsGiveUsageAndExit64) {
  // Each set is refused with the usage exit: a missing command or path, an unknown command, extra
  // arguments, a --level without a value or out of range, and options that belong to another
  // command.
  const std::vector<std::vector<const char*>> bad = {
      {"spltool"},
      {"spltool", "unpack", "x"},
      {"spltool", "pack", "folder"},
      {"spltool", "pack", "folder", "p.spl", "extra"},
      {"spltool", "pack", "folder", "p.spl", "--level"},
      {"spltool", "pack", "folder", "p.spl", "--level", "10"},
      {"spltool", "pack", "folder", "p.spl", "--json"},
      {"spltool", "list"},
      {"spltool", "list", "p.spl", "--store"},
      {"spltool", "verify", "a.spl", "b.spl"},
  };
  for (const auto& args : bad) {
    std::ostringstream out, err;
    EXPECT_EQ(spltool::Run(int(args.size()), args.data(), out, err), spltool::kExitUsage) << args.back();
    EXPECT_NE(err.str().find("usage: spltool"), std::string::npos);
  }
}

TEST(SpltoolCommandLine, RunsPackWithItsOptions) {
  autest::TempFolder tmp;
  // The 1000-byte file is packed and the empty one is skipped, so with --store the index holds a
  // single stored entry.
  ASSERT_TRUE(PutFile(tmp.path(), "src/z.bin", Bytes(1000, 'z')));
  ASSERT_TRUE(PutFile(tmp.path(), "src/e.bin", Bytes()));
  const std::string src = tmp.Path("src"), pkg = tmp.Path("p.spl");
  std::vector<const char*> args = {"spltool", "pack", src.c_str(), pkg.c_str(), "--skip-empty", "--store"};
  std::ostringstream out, err;
  ASSERT_EQ(spltool::Run(int(args.size()), args.data(), out, err), 0) << err.str();
  const Bytes bytes = ReadAll(pkg);
  Parsed p = ParseWhole(bytes);
  ASSERT_EQ(p.index.size(), 1u);
  EXPECT_EQ(EntryHeaderAt(bytes, p.index.begin()->second.offset).compression, kSplStored);

  // The same streams are reused; the earlier pack wrote nothing to err, so err still shows only
  // verify's errors.
  args = {"spltool", "verify", pkg.c_str()};
  EXPECT_EQ(spltool::Run(int(args.size()), args.data(), out, err), 0) << err.str();
}

}  // namespace
