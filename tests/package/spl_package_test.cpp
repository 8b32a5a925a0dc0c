/*
 * Tests the SPL package format at the byte level: the 20-byte file header, the index records, the
 * 32-byte entry header, unpacking stored or zlib entry data, the rule for accepted entry names,
 * and MD5. RawRecord writes records by hand, so ParseSplIndex can be fed field values the encoder
 * would never produce. In the truncation and unsafe-name tests the parse is all-or-nothing: the
 * output map stays empty, and SplIndexFailure names the record at fault. A 109-byte golden package
 * ties the encoders and the decoders to the same bytes.
 */
#include "update/spl_package.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "update/md5.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes* b, std::initializer_list<uint8_t> v) { b->insert(b->end(), v); }
// Four little-endian bytes. Casting through uint32_t keeps a negative value as its
// two's-complement bit pattern.
void AppendI32(Bytes* b, int32_t v) {
  uint32_t u = uint32_t(v);
  Append(b, {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)});
}
void AppendText(Bytes* b, const std::string& s) { b->insert(b->end(), s.begin(), s.end()); }

// Consecutive byte values from first, e.g. KeyOf(0x40) gives 0x40 through 0x4F; values wrap past
// 0xFF.
SplKey KeyOf(uint8_t first) {
  SplKey k;
  for (size_t i = 0; i < k.size(); ++i) k[i] = uint8_t(first + i);
  return k;
}

// One index record written byte by byte, so that the tests can give any
// nameLength, independent of the encoder.
Bytes RawRecord(int32_t nameLength, const std::string& name, int32_t offset = 74) {
  // Writes a 32-bit name length, the name bytes, a 16-byte digest, a 32-bit offset, a 16-byte key
  // and two 32-bit last-write halves. A record is 48 bytes plus the name, so "/a.txt" gives 54.
  // The declared length and the bytes written may disagree.
  Bytes b;
  AppendI32(&b, nameLength);
  AppendText(&b, name);
  for (int i = 0; i < 16; ++i) b.push_back(uint8_t(0xA0 + i));  // digest
  AppendI32(&b, offset);
  for (int i = 0; i < 16; ++i) b.push_back(uint8_t(i));  // key
  AppendI32(&b, 0x11223344);
  AppendI32(&b, 0x01D9ABCD);
  return b;
}
// Normal case: the declared length equals the name's real length.
Bytes RawRecord(const std::string& name, int32_t offset = 74) {
  return RawRecord(int32_t(name.size()), name, offset);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The one-file package from the layout description: /a.txt holding "abc",
// stored, 109 bytes. The key and time are our own choice.
Bytes GoldenPackage() {
  Bytes b;
  // File header for one entry with the index at 20 and 54 bytes long. It is followed by the
  // 54-byte record pointing at 74, the 32-byte entry header and the three data bytes: 20 + 54 + 32
  // + 3 = 109.
  Append(&b, {0x31, 0x4C, 0x50, 0x53, 0, 0, 0, 0, 0x01, 0, 0, 0, 0x14, 0, 0, 0, 0x36, 0, 0, 0});
  Append(&b, {0x06, 0, 0, 0, 0x2F, 0x61, 0x2E, 0x74, 0x78, 0x74});
  Append(&b, {0x90, 0x01, 0x50, 0x98, 0x3C, 0xD2, 0x4F, 0xB0, 0xD6, 0x96, 0x3F, 0x7D, 0x28, 0xE1,
              0x7F, 0x72});
  Append(&b, {0x4A, 0, 0, 0});
  for (int i = 0; i < 16; ++i) b.push_back(uint8_t(0x40 + i));
  Append(&b, {0x00, 0x40, 0x6D, 0x25, 0xEB, 0x53, 0xBF, 0x01});  // 2000-01-01 00:00 UTC
  Append(&b, {0x19, 0x80, 0x10, 0x13});
  for (int i = 0; i < 16; ++i) b.push_back(uint8_t(0x40 + i));
  Append(&b, {0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0, 0, 0, 0x03, 0, 0, 0, 0x61, 0x62, 0x63});
  return b;
}

TEST(SplPackageLayout, EncodesTheOneFileExampleByteForByte) {
  const Bytes golden = GoldenPackage();
  ASSERT_EQ(golden.size(), 109u);

  // The same entry built through the encoder; the two last-write halves make up the eight time
  // bytes of the golden record.
  SplIndexEntry e;
  e.name = "/a.txt";
  e.digest = Md5("abc", 3);
  e.offset = 74;
  e.key = KeyOf(0x40);
  e.lastWriteLow = 0x256D4000u;
  e.lastWriteHigh = 0x01BF53EBu;
  Bytes index = EncodeSplIndex({e});

  SplFileHeader fh;
  fh.entryCount = 1;
  fh.indexOffset = 20;
  fh.indexSize = int32_t(index.size());
  SplEntryHeader eh;
  eh.key = e.key;
  eh.compression = kSplStored;
  eh.unpackedSize = 3;
  eh.storedSize = 3;

  // The buffer holds the header, the index and the entry header, and the data is appended after
  // them. A wrong size from any encoder then fails the size assert below.
  Bytes built(kSplFileHeaderSize + index.size() + kSplEntryHeaderSize);
  EncodeSplFileHeader(fh, built.data());
  std::memcpy(built.data() + 20, index.data(), index.size());
  EncodeSplEntryHeader(eh, built.data() + 20 + index.size());
  AppendText(&built, "abc");

  ASSERT_EQ(built.size(), golden.size());
  // Compares byte by byte so that every differing offset is named.
  for (size_t i = 0; i < golden.size(); ++i) {
    EXPECT_EQ(built[i], golden[i]) << "byte " << i;
  }
}

TEST(SplPackageLayout, DecodesTheOneFileExampleAndItsContentMatchesTheDigest) {
  const Bytes pkg = GoldenPackage();
  SplFileHeader fh;
  // The length passed is exactly 20; any other length is refused as WrongLength.
  ASSERT_EQ(DecodeSplFileHeader(pkg.data(), 20, &fh), SplHeaderCheck::Ok);
  EXPECT_EQ(fh.entryCount, 1);
  EXPECT_EQ(fh.indexOffset, 20);
  EXPECT_EQ(fh.indexSize, 54);

  SplIndex index;
  ASSERT_EQ(ParseSplIndex(pkg.data() + fh.indexOffset, size_t(fh.indexSize), fh.entryCount, &index),
            SplIndexCheck::Ok);
  ASSERT_EQ(index.size(), 1u);
  const SplIndexEntry& e = index.at("/a.txt");
  EXPECT_EQ(e.offset, 74);
  EXPECT_EQ(e.key, KeyOf(0x40));
  EXPECT_EQ(e.lastWriteLow, 0x256D4000u);
  EXPECT_EQ(e.lastWriteHigh, 0x01BF53EBu);

  SplEntryHeader eh;
  // The entry header is read at the record's offset, and its key must repeat the record's key.
  ASSERT_EQ(DecodeSplEntryHeader(pkg.data() + e.offset, 32, &eh), SplEntryCheck::Ok);
  EXPECT_EQ(eh.key, e.key);
  EXPECT_EQ(eh.compression, kSplStored);
  EXPECT_EQ(eh.unpackedSize, 3);
  EXPECT_EQ(eh.storedSize, 3);

  // The output has 256 spare bytes, but the data step still needs exactly unpackedSize bytes. Only
  // storedSize bytes of input are given.
  uint8_t out[3 + 256];
  ASSERT_EQ(UnpackSplEntryData(eh, pkg.data() + e.offset + 32, 3, out, sizeof out), SplUnpackCheck::Ok);
  // The unpacked bytes must hash to the digest kept in the record.
  EXPECT_EQ(Md5(out, 3), e.digest);
}

TEST(Md5, MatchesTheReferenceValues) {
  struct Case {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Md5(c.input.data(), c.input.size()).Hex(), c.hex) << '"' << c.input << '"';
  }
  // A null pointer with zero length hashes like the empty string.
  EXPECT_EQ(Md5(nullptr, 0).Hex(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(SplFileHeaderCheck, RefusesEachBadField) {
  struct Case {
    const char* what;
    Bytes bytes;
    SplHeaderCheck expected;
  };
  // Builds a header from its four checked fields. The reserved word after the magic gets an
  // arbitrary value that must not change the result.
  auto header = [](std::initializer_list<uint8_t> magic, int32_t count, int32_t offset, int32_t size) {
    Bytes b(magic);
    AppendI32(&b, 0x7EADBEEF);  // reserved: never looked at
    AppendI32(&b, count);
    AppendI32(&b, offset);
    AppendI32(&b, size);
    return b;
  };
  const std::initializer_list<uint8_t> good = {0x31, 0x4C, 0x50, 0x53};
  Bytes longer = header(good, 1, 20, 54);
  longer.push_back(0);
  Bytes shorter = header(good, 1, 20, 54);
  shorter.pop_back();
  // Each case breaks one field. The length must be exactly 20, and entryCount, indexOffset and
  // indexSize must each be positive: zero and negative values are refused alike.
  const Case cases[] = {
      {"good", header(good, 1, 20, 54), SplHeaderCheck::Ok},
      {"19 bytes", shorter, SplHeaderCheck::WrongLength},
      {"21 bytes", longer, SplHeaderCheck::WrongLength},
      {"nothing", Bytes(), SplHeaderCheck::WrongLength},
      {"magic letters reversed", header({0x53, 0x50, 0x4C, 0x31}, 1, 20, 54), SplHeaderCheck::BadMagic},
      {"entryCount 0", header(good, 0, 20, 54), SplHeaderCheck::BadEntryCount},
      {"entryCount negative", header(good, -1, 20, 54), SplHeaderCheck::BadEntryCount},
      {"indexOffset 0", header(good, 1, 0, 54), SplHeaderCheck::BadIndexOffset},
      {"indexOffset negative", header(good, 1, INT32_MIN, 54), SplHeaderCheck::BadIndexOffset},
      {"indexSize 0", header(good, 1, 20, 0), SplHeaderCheck::BadIndexSize},
      {"indexSize negative", header(good, 1, 20, -54), SplHeaderCheck::BadIndexSize},
  };
  for (const Case& c : cases) {
    SplFileHeader h;
    EXPECT_EQ(DecodeSplFileHeader(c.bytes.data(), c.bytes.size(), &h), c.expected) << c.what;
  }
}

TEST(SplEntryHeaderCheck, RefusesEachBadFieldInOrder) {
  // Writes a 32-bit magic, a 16-byte key, then compression, unpackedSize and storedSize as 32-bit
  // values.
  auto header = [](uint32_t magic, int32_t compression, int32_t unpacked, int32_t stored) {
    Bytes b;
    AppendI32(&b, int32_t(magic));
    for (int i = 0; i < 16; ++i) b.push_back(uint8_t(i));
    AppendI32(&b, compression);
    AppendI32(&b, unpacked);
    AppendI32(&b, stored);
    return b;
  };
  Bytes longer = header(kSplEntryMagic, -1, 3, 3);
  longer.push_back(0);
  Bytes shorter = header(kSplEntryMagic, -1, 3, 3);
  shorter.pop_back();
  struct Case {
    const char* what;
    Bytes bytes;
    SplEntryCheck expected;
  };
  // Length is judged first, then magic, then sizes. storedSize must be at least 1, and
  // unpackedSize must not be below it. A negative unpackedSize fails as UnpackedBelowStored, not
  // as its own error. Compression -1 marks stored data, and for it the header still lets the two
  // sizes differ.
  const Case cases[] = {
      {"stored, sizes equal", header(kSplEntryMagic, -1, 3, 3), SplEntryCheck::Ok},
      // The stored-size rule belongs to the data step, not to the header.
      {"stored, 10 unpacked 9 stored", header(kSplEntryMagic, -1, 10, 9), SplEntryCheck::Ok},
      {"compressed, 10 unpacked 9 stored", header(kSplEntryMagic, 1, 10, 9), SplEntryCheck::Ok},
      {"31 bytes", shorter, SplEntryCheck::WrongLength},
      {"33 bytes", longer, SplEntryCheck::WrongLength},
      {"nothing", Bytes(), SplEntryCheck::WrongLength},
      {"file magic instead of entry magic", header(kSplFileMagic, -1, 3, 3), SplEntryCheck::BadMagic},
      {"bad magic wins over bad sizes", header(0x19801013, -1, 0, 0), SplEntryCheck::BadMagic},
      {"storedSize 0", header(kSplEntryMagic, -1, 0, 0), SplEntryCheck::StoredSizeTooSmall},
      {"storedSize negative", header(kSplEntryMagic, 1, 5, -1), SplEntryCheck::StoredSizeTooSmall},
      {"stored, 20 stored 10 unpacked", header(kSplEntryMagic, -1, 10, 20),
       SplEntryCheck::UnpackedBelowStored},
      {"compressed, 20 stored 10 unpacked", header(kSplEntryMagic, 1, 10, 20),
       SplEntryCheck::UnpackedBelowStored},
      {"unpackedSize negative", header(kSplEntryMagic, 1, INT32_MIN, 1), SplEntryCheck::UnpackedBelowStored},
  };
  for (const Case& c : cases) {
    SplEntryHeader h;
    EXPECT_EQ(DecodeSplEntryHeader(c.bytes.data(), c.bytes.size(), &h), c.expected) << c.what;
  }
}

Bytes Compress(const std::string& text) {
  // compressBound is the largest output compress can produce. compress lowers n to the size
  // actually written, and the vector is cut to it.
  uLongf n = compressBound(uLong(text.size()));
  Bytes out(n);
  EXPECT_EQ(compress(out.data(), &n, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size())), Z_OK);
  out.resize(n);
  return out;
}

TEST(SplEntryData, UnpacksOnlyToExactlyTheAnnouncedSize) {
  const std::string text(100, 'a');
  const Bytes z = Compress(text);
  const Bytes zMore = Compress(text + "b");       // one byte more than announced
  const Bytes zFar = Compress(std::string(1000, 'a'));  // beyond the 256 spare bytes
  // zCut loses the last byte of the stream's trailing checksum; zTrailing has one extra byte after
  // a complete stream.
  Bytes zCut(z.begin(), z.end() - 1);  // stream without its last trailer byte
  Bytes zTrailing = z;
  zTrailing.push_back(0x55);
  const Bytes raw(text.begin(), text.end());

  struct Case {
    const char* what;
    int32_t compression, unpacked, stored;
    Bytes data;
    SplUnpackCheck expected;
  };
  // Every output buffer is unpackedSize plus 256 bytes. The zMore and "one byte less" failures
  // therefore come from the size not matching exactly, not from lack of room; only zFar's 1000
  // bytes exceed the buffer. For stored data storedSize must equal unpackedSize even when enough
  // bytes are supplied. No data at all is NoData; some data but less than storedSize is ShortData.
  const Case cases[] = {
      {"compressed, exact", kSplZlib, 100, int32_t(z.size()), z, SplUnpackCheck::Ok},
      {"compressed, any non -1 value means zlib", 0, 100, int32_t(z.size()), z, SplUnpackCheck::Ok},
      {"compressed, one byte more", kSplZlib, 100, int32_t(zMore.size()), zMore, SplUnpackCheck::InflateFailed},
      {"compressed, beyond capacity", kSplZlib, 100, int32_t(zFar.size()), zFar, SplUnpackCheck::InflateFailed},
      {"compressed, one byte less", kSplZlib, 101, int32_t(z.size()), z, SplUnpackCheck::InflateFailed},
      {"compressed, stream cut short", kSplZlib, 100, int32_t(zCut.size()), zCut, SplUnpackCheck::InflateFailed},
      {"compressed, not zlib", kSplZlib, 100, 100, raw, SplUnpackCheck::InflateFailed},
      {"stored, sizes equal", kSplStored, 100, 100, raw, SplUnpackCheck::Ok},
      {"stored, 100 unpacked 99 stored", kSplStored, 100, 99, raw, SplUnpackCheck::StoredSizeMismatch},
      {"nothing arrived", kSplStored, 100, 100, Bytes(), SplUnpackCheck::NoData},
      {"fewer bytes than storedSize", kSplStored, 100, 100, Bytes(raw.begin(), raw.begin() + 50),
       SplUnpackCheck::ShortData},
  };
  for (const Case& c : cases) {
    SplEntryHeader h;
    h.compression = c.compression;
    h.unpackedSize = c.unpacked;
    h.storedSize = c.stored;
    Bytes out(size_t(c.unpacked) + 256);
    // Empty data is passed as a null pointer, so that path is exercised too.
    SplUnpackCheck got = UnpackSplEntryData(h, c.data.empty() ? nullptr : c.data.data(), c.data.size(),
                                            out.data(), out.size());
    EXPECT_EQ(got, c.expected) << c.what;
    if (got == SplUnpackCheck::Ok) {
      // On success the first unpackedSize bytes must be the original text.
      EXPECT_EQ(std::string(out.begin(), out.begin() + c.unpacked), text) << c.what;
    }
  }
  // Bytes after the end of the zlib stream do not stop it from unpacking.
  SplEntryHeader h;
  h.compression = kSplZlib;
  h.unpackedSize = 100;
  // storedSize counts the extra byte, so the trailing byte is part of the announced data. The
  // buffer is again 100 plus 256 bytes.
  h.storedSize = int32_t(zTrailing.size());
  Bytes out(356);
  EXPECT_EQ(UnpackSplEntryData(h, zTrailing.data(), zTrailing.size(), out.data(), out.size()),
            SplUnpackCheck::Ok);
}

TEST(SplNameRule, AcceptsNamesThatStayInsideTheInstallFolder) {
  // A name must start with '/' or '\\', and either separator may follow. Dots inside a component
  // are fine unless the component is "." or ".." or ends in a dot. Words near a device name pass
  // when they are longer, shorter or carry it only after a dot. Bytes above 0x7F and the empty
  // component of "//" are also accepted.
  const char* accepted[] = {
      "/a.txt",       "\\a.txt",          "/data/sub/a.txt", "\\data\\sub/a.txt", "/a..b/c.txt",
      "/..a/b",       "/a/..b",           "/.hidden",        "/a b/c d.txt",      "/console.txt",
      "/CONX",        "/com10",           "/lpt",            "/nul_file",         "/auxiliary/x",
      "/COM",         "/x.con",           "/a/b.nul",        "/\xD6\xD0\xCE\xC4.txt",
      "/\xE4\xB8\xAD\xE6\x96\x87/x",  "//a",  "/AutoUpdate.exe",
  };
  for (const char* name : accepted) EXPECT_TRUE(IsSafeSplName(name)) << name;
}

TEST(SplNameRule, RefusesNamesThatLeaveTheFolderOrNameSomethingElse) {
  // Refused: empty or relative names, any "." or ".." component, any colon, and a component ending
  // in a dot or a space. Also refused are device names such as con, prn, aux, nul, com0, com1,
  // com9, lpt1, lpt9, conin$ and conout$, in any letter case and any folder, alone, with an
  // extension or with a space before one.
  const char* refused[] = {
      "",            "a.txt",       "data/a.txt",    ".\\a.txt",      "/../x.txt",   "\\..\\x.txt",
      "/a/../../x",  "/a/..",       "/..",           "/a\\..\\..\\x", "/a:b",        "/C:/x",
      "/a.txt:stream", "/.",        "/a/./b",        "/a.",           "/a /b",       "/a.txt ",
      "/dir./x",     "/...",        "/con",          "/CON",          "/Com1.txt",   "/a/nul.tar.gz",
      "/prn",        "/aux.h",      "/nul",          "/com0",         "/COM9.x",     "/lpt1",
      "/LpT9.dat",   "/conin$",     "/CONOUT$.log",  "/con .txt",     "/a/CON/b.txt",
  };
  for (const char* name : refused) EXPECT_FALSE(IsSafeSplName(name)) << '"' << name << '"';
}

TEST(SplIndexParse, AcceptsBytesAfterTheLastRecord) {
  // 37 filler bytes after two complete records are ignored. The map iterates in name order, so
  // "/a.txt" comes first.
  Bytes index = Concat({RawRecord("/a.txt"), RawRecord("/b.txt"), Bytes(37, 0xEE)});
  SplIndex parsed;
  ASSERT_EQ(ParseSplIndex(index.data(), index.size(), 2, &parsed), SplIndexCheck::Ok);
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed.begin()->first, "/a.txt");
}

TEST(SplIndexParse, RejectsTheWholeIndexWhenAnyFieldIsCutOff) {
  const Bytes full = Concat({RawRecord("/a.txt"), RawRecord("/bb.txt")});
  // Every cut inside the second record, down to one byte short, and every
  // cut inside the first.
  for (size_t length = 0; length < full.size(); ++length) {
    SplIndex parsed;
    SplIndexFailure failure;
    EXPECT_EQ(ParseSplIndex(full.data(), length, 2, &parsed, &failure), SplIndexCheck::Truncated)
        << "length " << length;
    EXPECT_TRUE(parsed.empty()) << "length " << length;
    // The records are 54 and 55 bytes. failure.record is the zero-based record that ran out of
    // bytes: a length of exactly 54 holds all of the first record and none of the second, so
    // record 1 is blamed.
    EXPECT_EQ(failure.record, length < 54 ? 0 : 1) << "length " << length;
  }
  SplIndex parsed;
  EXPECT_EQ(ParseSplIndex(full.data(), full.size(), 2, &parsed), SplIndexCheck::Ok);
  // Announcing one record more than the bytes hold is the same fault.
  EXPECT_EQ(ParseSplIndex(full.data(), full.size(), 3, &parsed), SplIndexCheck::Truncated);
  // A refused parse leaves no partial records behind in the map.
  EXPECT_TRUE(parsed.empty());
  // A null pointer with no bytes and one announced record is also Truncated.
  EXPECT_EQ(ParseSplIndex(nullptr, 0, 1, &parsed), SplIndexCheck::Truncated);
}

TEST(SplIndexParse, ChecksTheNameLengthBeforeReadingTheName) {
  const std::string longName = "/" + std::string(510, 'n');
  struct Case {
    const char* what;
    Bytes index;
    SplIndexCheck expected;
  };
  // Names may be at most 511 bytes. INT32_MAX is refused as BadNameLength although the record
  // holds only 48 bytes, so the length is judged before the name bytes are bounds-checked.
  const Case cases[] = {
      {"511 bytes", RawRecord(longName), SplIndexCheck::Ok},
      {"512 bytes", RawRecord(longName + "n"), SplIndexCheck::BadNameLength},
      {"negative", RawRecord(-1, ""), SplIndexCheck::BadNameLength},
      {"most negative", RawRecord(INT32_MIN, ""), SplIndexCheck::BadNameLength},
      {"largest", RawRecord(INT32_MAX, ""), SplIndexCheck::BadNameLength},
      // A length of 0 gives an empty name, which is not a file in the folder.
      {"zero", RawRecord(0, ""), SplIndexCheck::UnsafeName},
  };
  for (const Case& c : cases) {
    SplIndex parsed;
    EXPECT_EQ(ParseSplIndex(c.index.data(), c.index.size(), 1, &parsed), c.expected) << c.what;
  }
}

TEST(SplIndexParse, RejectsTheWholeIndexForOneUnsafeName) {
  // The bad name sits between two good records. The whole index is refused, no neighbours are
  // kept, and the failure reports position 1 and the bad text.
  for (const char* bad : {"/../x.txt", "/a:b", "/con", "/a/b."}) {
    Bytes index = Concat({RawRecord("/ok.txt"), RawRecord(bad), RawRecord("/z.txt")});
    SplIndex parsed;
    SplIndexFailure failure;
    EXPECT_EQ(ParseSplIndex(index.data(), index.size(), 3, &parsed, &failure), SplIndexCheck::UnsafeName)
        << bad;
    EXPECT_TRUE(parsed.empty());
    EXPECT_EQ(failure.record, 1);
    EXPECT_EQ(failure.name, bad);
  }
}

TEST(SplIndexParse, NameEndsAtItsFirstZeroByteButTheRecordKeepsItsLength) {
  // Fifteen bytes: "/a.txt", a zero byte, then more text. The kept name stops at the zero, but the
  // parser still skips all 15 bytes, so the second record is found in place with offset 200.
  const std::string withZero("/a.txt\0/../evil", 15);
  Bytes index = Concat({RawRecord(withZero, 100), RawRecord("/b.txt", 200)});
  SplIndex parsed;
  ASSERT_EQ(ParseSplIndex(index.data(), index.size(), 2, &parsed), SplIndexCheck::Ok);
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed.at("/a.txt").offset, 100);
  EXPECT_EQ(parsed.at("/b.txt").offset, 200);

  // What the zero cuts off is what gets checked.
  Bytes cutToNothing = RawRecord(std::string("\0/a.txt", 7));
  // A leading zero byte leaves an empty name, refused as unsafe even though the bytes after it
  // would form a valid name.
  EXPECT_EQ(ParseSplIndex(cutToNothing.data(), cutToNothing.size(), 1, &parsed), SplIndexCheck::UnsafeName);
}

TEST(SplIndexParse, LaterRecordWithTheSameNameReplacesTheEarlier) {
  // Both "/same.txt" records map to one entry holding the later record's offset, 200, not 100.
  Bytes index = Concat({RawRecord("/same.txt", 100), RawRecord("/other.txt", 150), RawRecord("/same.txt", 200)});
  SplIndex parsed;
  ASSERT_EQ(ParseSplIndex(index.data(), index.size(), 3, &parsed), SplIndexCheck::Ok);
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed.at("/same.txt").offset, 200);
}

TEST(SplIndexParse, OrdersNamesByUnsignedBytes) {
  // 0xC3 sorts after every ASCII byte; a prefix sorts before the longer name.
  Bytes index = Concat({RawRecord("/\xC3\xA9.txt"), RawRecord("/z"), RawRecord("/a/b"), RawRecord("/a"),
                        RawRecord("/B")});
  SplIndex parsed;
  ASSERT_EQ(ParseSplIndex(index.data(), index.size(), 5, &parsed), SplIndexCheck::Ok);
  std::vector<std::string> order;
  for (const auto& kv : parsed) order.push_back(kv.first);
  // Upper-case 'B' (0x42) comes before 'a' (0x61). With signed char comparison the 0xC3 byte would
  // be negative and sort first instead of last.
  EXPECT_EQ(order, (std::vector<std::string>{"/B", "/a", "/a/b", "/z", "/\xC3\xA9.txt"}));
}

TEST(SplIndexEncode, RoundTripsThroughTheParser) {
  // Names are given out of order and include a backslash and a space. Offsets and keys differ per
  // entry, and the last-write halves have their high bits set, so each field's round trip is
  // checked on its own.
  std::vector<SplIndexEntry> entries(3);
  const char* names[] = {"/z/last.bin", "/a.txt", "/m\\mid dle.dat"};
  for (int i = 0; i < 3; ++i) {
    entries[i].name = names[i];
    entries[i].digest = Md5(names[i], std::strlen(names[i]));
    entries[i].offset = 1000 * (i + 1);
    entries[i].key = KeyOf(uint8_t(16 * i));
    entries[i].lastWriteLow = 0xFFFFFFF0u + uint32_t(i);
    entries[i].lastWriteHigh = 0x80000000u + uint32_t(i);
  }
  Bytes index = EncodeSplIndex(entries);
  // SplIndexSize must predict the encoder's output size exactly.
  EXPECT_EQ(index.size(), SplIndexSize(entries));
  SplIndex parsed;
  ASSERT_EQ(ParseSplIndex(index.data(), index.size(), 3, &parsed), SplIndexCheck::Ok);
  for (const SplIndexEntry& e : entries) {
    // Entries are looked up by name because the parsed map is ordered by name, not by input order.
    const SplIndexEntry& p = parsed.at(e.name);
    EXPECT_EQ(p.digest, e.digest);
    EXPECT_EQ(p.offset, e.offset);
    EXPECT_EQ(p.key, e.key);
    EXPECT_EQ(p.lastWriteLow, e.lastWriteLow);
    EXPECT_EQ(p.lastWriteHigh, e.lastWriteHigh);
  }
}

}  // namespace
