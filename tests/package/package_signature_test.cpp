/*
 * Checks the package signing chain end to end: Ed25519 keys, signing and verification, SHA-256,
 * the publisher's key text, and the signature block that follows the index records of an SPL
 * package. BuildDocExample builds a one-file package through the library encoders. Check runs
 * header decoding, index parsing and CheckSplSignature over it in that order. Most tests change
 * one byte or field of that package and expect one SplSignatureCheck result. The header, the
 * records, the block fields and the digests are all covered by one signature, so a change to any
 * of them ends in BadSignature.
 */
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "update/ed25519.h"
#include "update/hex_text.h"
#include "update/package_signature.h"
#include "update/sha256.h"
#include "update/spl_package.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Strips only spaces and newlines, then sizes the buffer at half the digit count. A parse failure
// is a non-fatal expectation that prints the input, so the caller still gets a vector back.
Bytes FromHex(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c != ' ' && c != '\n') digits += c;
  }
  Bytes b(digits.size() / 2);
  EXPECT_TRUE(ParseHexText(digits, b.data(), b.size())) << text;
  return b;
}

// Starts from an all-zero array. A failed parse is reported with the offending text but does not
// stop the test.
template <size_t N>
std::array<uint8_t, N> Array(const std::string& hex) {
  std::array<uint8_t, N> a{};
  EXPECT_TRUE(ParseHexText(hex, a.data(), N)) << hex;
  return a;
}

TEST(Ed25519, MatchesTheRfc8032TestVectors) {
  struct Vector {
    const char* seed;
    const char* publicKey;
    const char* message;
    const char* signature;
  } vectors[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  // Each vector is checked both ways. The seed must derive the listed public key and reproduce the
  // listed signature byte for byte, because Ed25519 signing is deterministic. The listed signature
  // must also verify.
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.publicKey);
    Ed25519PrivateKey seed;
    seed.seed = Array<32>(v.seed);
    const Ed25519PublicKey expectedPublic = Array<32>(v.publicKey);
    const Ed25519Signature expectedSignature = Array<64>(v.signature);
    const Bytes message = FromHex(v.message);

    Ed25519PublicKey derived{};
    ASSERT_TRUE(Ed25519PublicFromPrivate(seed, &derived));
    EXPECT_EQ(derived, expectedPublic);
    Ed25519Signature signature{};
    ASSERT_TRUE(Ed25519Sign(seed, message.data(), message.size(), &signature));
    EXPECT_EQ(signature, expectedSignature);
    EXPECT_TRUE(Ed25519Verify(expectedPublic, message.data(), message.size(), expectedSignature));

    // Flipping one bit of byte 40, which lies in the second 32-byte half of the signature, must
    // break verification. So must appending a zero byte to the message, which for the first vector
    // turns the empty message into a one-byte one.
    Ed25519Signature bent = expectedSignature;
    bent[40] ^= 0x01;
    EXPECT_FALSE(Ed25519Verify(expectedPublic, message.data(), message.size(), bent));
    Bytes longer = message;
    longer.push_back(0);
    EXPECT_FALSE(Ed25519Verify(expectedPublic, longer.data(), longer.size(), expectedSignature));
  }
}

TEST(Ed25519, GeneratedPairsSignAndVerifyAndDiffer) {
  Ed25519PrivateKey a, b;
  Ed25519PublicKey pa{}, pb{}, again{};
  // Two fresh pairs must have different seeds, and the returned public key must be re-derivable
  // from its seed. A signature must verify only under the signer's own public key.
  ASSERT_TRUE(Ed25519Generate(&a, &pa));
  ASSERT_TRUE(Ed25519Generate(&b, &pb));
  EXPECT_NE(a.seed, b.seed);
  ASSERT_TRUE(Ed25519PublicFromPrivate(a, &again));
  EXPECT_EQ(again, pa);
  const uint8_t message[] = "release 42";
  Ed25519Signature s{};
  // sizeof includes the terminating zero, so signing and verifying both cover 11 bytes.
  ASSERT_TRUE(Ed25519Sign(a, message, sizeof message, &s));
  EXPECT_TRUE(Ed25519Verify(pa, message, sizeof message, s));
  EXPECT_FALSE(Ed25519Verify(pb, message, sizeof message, s));
}

TEST(Sha256, MatchesTheFips180Examples) {
  // A null pointer with length zero hashes as the empty input, and Hex() yields lowercase digits.
  EXPECT_EQ(Sha256(nullptr, 0).Hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256("abc", 3).Hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Key text is accepted as 64 hex digits in either case, or as standard padded base64. Whitespace
// around the key is dropped; whitespace inside it, a wrong byte count or a wrong alphabet is
// refused.
TEST(KeyText, AcceptsHexOrBase64OfExactly32Bytes) {
  const std::string hex = "fb35ba5a1753abd40cba41d05175438b0eeb212de5150141545511877bcb12a6";
  const std::array<uint8_t, 32> expected = Array<32>(hex);
  std::string upper = hex;
  // Goes through unsigned char because std::toupper is undefined for negative char values.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {hex, true},
      {upper, true},
      {"  " + hex + "\r\n", true},
      {"+zW6WhdTq9QMukHQUXVDiw7rIS3lFQFBVFURh3vLEqY=", true},
      {"+zW6WhdTq9QMukHQUXVDiw7rIS3lFQFBVFURh3vLEqY=\n", true},
      {hex.substr(2), false},                                   // 31 bytes
      {hex + "00", false},                                      // 33 bytes
      {hex.substr(0, 63) + "g", false},
      {hex.substr(0, 32) + " " + hex.substr(32), false},        // space inside
      {"+zW6WhdTq9QMukHQUXVDiw7rIS3lFQFBVFURh3vLEqZ=", false},  // bits under the padding
      {"+zW6WhdTq9QMukHQUXVDiw7rIS3lFQFBVFURh3vLEqY", false},   // padding missing
      {"-zW6WhdTq9QMukHQUXVDiw7rIS3lFQFBVFURh3vLEqY=", false},  // URL alphabet
      {"", false},
  };
  // In base64, 43 characters carry 258 bits for 256, so the character before '=' has two spare low
  // bits. 'Y' leaves them zero; 'Z' sets one and must be refused. Only accepted cases compare the
  // decoded key.
  for (const Case& c : cases) {
    std::array<uint8_t, 32> key{};
    EXPECT_EQ(ParseEd25519KeyText(c.text, &key), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(key, expected) << c.text;
    }
  }
}

// The worked example of docs/package-signature.md, byte for byte.
const char kDocSeed[] = "0b6ab77d4655dc924c3568b93fd8eb4752addccc1729d635bf7fa8310ba4ec68";
// Public key of kDocSeed. It is also Check's default key and the key in the key-text test above.
const char kDocPublic[] = "fb35ba5a1753abd40cba41d05175438b0eeb212de5150141545511877bcb12a6";
// The expected bytes of BuildDocExample; the spaces are only for reading. The package is a 20-byte
// file header, a 54-byte record, a 124-byte signature block whose 64-byte signature starts at byte
// 134, a 32-byte entry header and three data bytes: 233 in all.
const char kDocPackage[] =
    "314C5053 00000000 01000000 14000000 B2000000"
    "06000000 2F612E747874 900150983CD24FB0D6963F7D28E17F72 C6000000"
    "0102030405060708090A0B0C0D0E0F10 00000569 36C0D501"
    "5349474E 01000000 0100000000000000 80D8DB7000000000 01000000"
    "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"
    "0BC3C9106FE4763C2613AAB1F5CCFC6D83F4215019C50DA6107820CD1458707C"
    "997EBD5FBF6E13DA1FEC7FD1724438A5FD0697C79CA8C0C02C09055E2AEC5102"
    "19801013 0102030405060708090A0B0C0D0E0F10 FFFFFFFF 03000000 03000000 616263";
constexpr uint64_t kDocExpires = 1893456000;  // 2030-01-01 00:00:00 UTC
// One day before the expiry, used as Check's default time so the good package is not expired.
constexpr int64_t kBeforeExpiry = kDocExpires - 86400;

// A file header for `entryCount` records at offset 20, the records and the
// signature block made for them with `key` (block->digests set by the caller).
Bytes SignedHeaderAndIndex(const Bytes& records, int32_t entryCount, SplSignatureBlock* block,
                           const Ed25519PrivateKey& key) {
  // The header is encoded before signing because SignSplIndex receives its 20 bytes, and those
  // bytes are signed. indexSize must therefore already count the block that does not exist yet;
  // SplSignatureBlockSize derives that size from the entry count.
  SplFileHeader h;
  h.entryCount = entryCount;
  h.indexOffset = 20;
  h.indexSize = int32_t(records.size() + SplSignatureBlockSize(size_t(entryCount)));
  Bytes pkg(20);
  EncodeSplFileHeader(h, pkg.data());
  Bytes blockBytes;
  // The package is then laid out as header, records and block, in the order that indexSize
  // assumed.
  EXPECT_TRUE(SignSplIndex(pkg.data(), records, block, key, &blockBytes));
  pkg.insert(pkg.end(), records.begin(), records.end());
  pkg.insert(pkg.end(), blockBytes.begin(), blockBytes.end());
  return pkg;
}

// The record points at 198 because the header (20), the record (54) and the block (124) end there.
// The entry header and "abc" follow the index.
Bytes BuildDocExample() {
  Ed25519PrivateKey key;
  key.seed = Array<32>(kDocSeed);
  SplIndexEntry e;
  e.name = "/a.txt";
  e.digest = Md5("abc", 3);
  e.offset = 198;
  for (int i = 0; i < 16; ++i) e.key[size_t(i)] = uint8_t(i + 1);
  // The 64-bit last-write value is stored as its low and high 32 bits.
  e.lastWriteLow = uint32_t(132223104000000000ULL);
  e.lastWriteHigh = uint32_t(132223104000000000ULL >> 32);
  const Bytes records = EncodeSplIndex({e});
  SplSignatureBlock block;
  block.serial = 1;
  block.expires = kDocExpires;
  // One digest for the single entry, matching the entryCount of 1 passed below.
  block.digests.push_back(Sha256("abc", 3));
  Bytes pkg = SignedHeaderAndIndex(records, 1, &block, key);
  SplEntryHeader eh;
  eh.key = e.key;
  eh.unpackedSize = eh.storedSize = 3;
  uint8_t ehBytes[32];
  EncodeSplEntryHeader(eh, ehBytes);
  pkg.insert(pkg.end(), ehBytes, ehBytes + 32);
  pkg.insert(pkg.end(), {'a', 'b', 'c'});
  return pkg;
}

// Runs the updater's index and signature checks on a whole package.
SplSignatureCheck Check(const Bytes& pkg, const std::string& publicKey = kDocPublic, int64_t now = kBeforeExpiry,
                        uint64_t lowestSerial = 0, SplSignatureBlock* block = nullptr) {
  // The helper maps a header that fails to decode, or an index that runs past the package, to
  // NoBlock itself; these cases never reach CheckSplSignature.
  SplFileHeader h;
  if (DecodeSplFileHeader(pkg.data(), 20, &h) != SplHeaderCheck::Ok) return SplSignatureCheck::NoBlock;
  if (size_t(h.indexOffset) + size_t(h.indexSize) > pkg.size()) return SplSignatureCheck::NoBlock;
  SplIndex index;
  size_t recordsEnd = 0;
  // recordsEnd reports where the records stop inside the index, and CheckSplSignature looks for
  // the block there. Every mutation the tests use must still leave the index parseable.
  const uint8_t* indexBytes = pkg.data() + h.indexOffset;
  EXPECT_EQ(ParseSplIndex(indexBytes, size_t(h.indexSize), h.entryCount, &index, nullptr, &recordsEnd),
            SplIndexCheck::Ok);
  return CheckSplSignature(pkg.data(), indexBytes, size_t(h.indexSize), recordsEnd, h.entryCount,
                           Array<32>(publicKey), now, lowestSerial, block);
}

TEST(PackageSignature, WorkedExampleOfTheDocumentIsReproducedByteForByte) {
  const Bytes pkg = BuildDocExample();
  // Comparing hex strings makes a mismatch print as readable text instead of raw bytes.
  EXPECT_EQ(HexText(pkg.data(), pkg.size()), HexText(FromHex(kDocPackage).data(), FromHex(kDocPackage).size()));
  ASSERT_EQ(pkg.size(), 233u);
  SplSignatureBlock block;
  // lowestSerial equals the package's serial of 1, which is accepted. The decoded block is copied
  // out so its fields can be checked.
  EXPECT_EQ(Check(pkg, kDocPublic, kBeforeExpiry, 1, &block), SplSignatureCheck::Ok);
  EXPECT_EQ(block.serial, 1u);
  EXPECT_EQ(block.expires, kDocExpires);
  ASSERT_EQ(block.digests.size(), 1u);
  EXPECT_EQ(block.digests[0], Sha256("abc", 3));
  // The signed message is the first 134 bytes here.
  Ed25519Signature signature;
  // Verifying the raw 134-byte prefix shows what is signed: the header, the records and every
  // block field up to the signature.
  std::memcpy(signature.data(), pkg.data() + 134, 64);
  EXPECT_TRUE(Ed25519Verify(Array<32>(kDocPublic), pkg.data(), 134, signature));
}

// Writes v little-endian. The tests use offset 16, the header's indexSize, and offset 98, the
// block's digest count.
void PutU32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST(PackageSignature, EveryChangeAfterSigningOrMisfitIsRefused) {
  const Bytes good = BuildDocExample();
  // The header is bytes 0-19 and the record is 20-73. The block starts at 74, with its version at
  // 78, serial at 82, expiry at 90, count at 98 and signature at 134-197. Block magic, version and
  // size faults give NoBlock, UnsupportedVersion or MalformedBlock even though those bytes are
  // signed, so the structure is judged before the signature. For the index sizes, 177 and 179 miss
  // the correct 178, and 74 leaves only 20 bytes, too few for the block's fixed fields.
  struct Case {
    const char* what;
    std::function<void(Bytes*)> change;
    SplSignatureCheck expected;
  } cases[] = {
      {"header reserved field", [](Bytes* b) { (*b)[4] = 1; }, SplSignatureCheck::BadSignature},
      {"name byte in the record", [](Bytes* b) { (*b)[25] = 'b'; }, SplSignatureCheck::BadSignature},
      {"MD5 byte in the record", [](Bytes* b) { (*b)[30] ^= 1; }, SplSignatureCheck::BadSignature},
      {"entry offset in the record", [](Bytes* b) { (*b)[46] = 0xC7; }, SplSignatureCheck::BadSignature},
      {"last-write time in the record", [](Bytes* b) { (*b)[66] ^= 1; }, SplSignatureCheck::BadSignature},
      {"serial raised", [](Bytes* b) { (*b)[82] = 2; }, SplSignatureCheck::BadSignature},
      {"expiry pushed out", [](Bytes* b) { (*b)[95] = 1; }, SplSignatureCheck::BadSignature},
      {"SHA-256 byte", [](Bytes* b) { (*b)[110] ^= 0x80; }, SplSignatureCheck::BadSignature},
      {"signature R byte", [](Bytes* b) { (*b)[134] ^= 1; }, SplSignatureCheck::BadSignature},
      {"signature S byte", [](Bytes* b) { (*b)[197] ^= 1; }, SplSignatureCheck::BadSignature},
      {"block magic", [](Bytes* b) { (*b)[74] = 's'; }, SplSignatureCheck::NoBlock},
      {"no bytes after the records", [](Bytes* b) { PutU32(b, 16, 54); }, SplSignatureCheck::NoBlock},
      {"version 2", [](Bytes* b) { (*b)[78] = 2; }, SplSignatureCheck::UnsupportedVersion},
      {"count 2", [](Bytes* b) { (*b)[98] = 2; }, SplSignatureCheck::MalformedBlock},
      {"count that would overflow", [](Bytes* b) { PutU32(b, 98, 0xFFFFFFFF); }, SplSignatureCheck::MalformedBlock},
      {"index one byte short", [](Bytes* b) { PutU32(b, 16, 177); }, SplSignatureCheck::MalformedBlock},
      {"index one byte long", [](Bytes* b) { PutU32(b, 16, 179); }, SplSignatureCheck::MalformedBlock},
      {"block cut inside its fixed fields", [](Bytes* b) { PutU32(b, 16, 54 + 20); }, SplSignatureCheck::MalformedBlock},
  };
  // Each case starts from a fresh copy and changes exactly one thing.
  for (const Case& c : cases) {
    Bytes bad = good;
    c.change(&bad);
    EXPECT_EQ(Check(bad), c.expected) << c.what;
  }
  // The good package checked against an unrelated key, the first Ed25519 vector's, must also be
  // BadSignature.
  EXPECT_EQ(Check(good, "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"),
            SplSignatureCheck::BadSignature)
      << "another publisher's key";
}

TEST(PackageSignature, ExpiryAndSerialCountOnlyUnderAGoodSignature) {
  const Bytes good = BuildDocExample();
  // Expiry is exclusive: the package is valid only while now is below expires. The installed
  // serial may equal the package's but not exceed it. When both checks fail, Expired is the
  // result.
  struct Case {
    const char* what;
    int64_t now;
    uint64_t lowestSerial;
    SplSignatureCheck expected;
  } cases[] = {
      {"a second before expiry", int64_t(kDocExpires) - 1, 0, SplSignatureCheck::Ok},
      {"at the expiry", int64_t(kDocExpires), 0, SplSignatureCheck::Expired},
      {"years later", int64_t(kDocExpires) + 86400 * 1000, 0, SplSignatureCheck::Expired},
      {"same serial installed", kBeforeExpiry, 1, SplSignatureCheck::Ok},
      {"higher serial installed", kBeforeExpiry, 2, SplSignatureCheck::SerialRollback},
      {"expired and rolled back", int64_t(kDocExpires), 2, SplSignatureCheck::Expired},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(good, kDocPublic, c.now, c.lowestSerial), c.expected) << c.what;

  // A forged expiry or serial never gets as far as being compared.
  Bytes forged = good;
  // With the expiry bytes zeroed and now at the real expiry, the result is BadSignature, neither
  // Ok nor Expired, so the signature is checked before the expiry is compared.
  forged[90] = forged[91] = forged[92] = forged[93] = 0;
  EXPECT_EQ(Check(forged, kDocPublic, int64_t(kDocExpires)), SplSignatureCheck::BadSignature);
}

TEST(PackageSignature, ZeroExpiryNeverExpires) {
  // expires is left unset while serial takes its largest value. The check must pass at the latest
  // representable time and with lowestSerial equal to that serial.
  Ed25519PrivateKey key;
  Ed25519PublicKey pub{};
  ASSERT_TRUE(Ed25519Generate(&key, &pub));
  SplIndexEntry e;
  e.name = "/x";
  // The block still holds two digests because its size follows entryCount, not the number of
  // distinct names.
  const Bytes records = EncodeSplIndex({e, e});  // two records, one name
  SplSignatureBlock block;
  block.serial = UINT64_MAX;
  block.digests = {Sha256("1", 1), Sha256("2", 1)};
  const Bytes pkg = SignedHeaderAndIndex(records, 2, &block, key);
  SplSignatureBlock out;
  // The key goes in as hex text, the form Check parses.
  EXPECT_EQ(Check(pkg, HexText(pub.data(), 32), INT64_MAX, UINT64_MAX, &out), SplSignatureCheck::Ok);
  EXPECT_EQ(out.digests.size(), 2u);
  EXPECT_EQ(out.digests[1], Sha256("2", 1));
}

}  // namespace
