/*
 * Signs a package the way the signing tool expects. It checks the file header and requires the
 * index to run exactly to the end of the bytes. It then walks every index record, unpacks the
 * entry that record points to and adds that entry's SHA-256 to a signature block. The caller may
 * alter the block, the header's indexSize is rewritten, and the block that SignSplIndex produces
 * replaces everything after the last record. A process-wide Ed25519 key pair is created on first
 * use and shared by every test.
 */
#include "tests/support/signed_package.h"

#include <cstring>

#include "update/hex_text.h"
#include "update/spl_package.h"

namespace autest {

namespace {

// Reads four bytes as a little-endian signed 32-bit value.
int32_t GetI32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

Sha256Digest EntryDigest(const std::string& package, int32_t offset) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(package.data());
  SplEntryHeader h;
  // Each failure returns a default-constructed digest: a negative or out-of-range offset, a header
  // that does not decode, or an unpacked size above 64 MiB (64 << 20).
  if (offset < 0 || size_t(offset) + kSplEntryHeaderSize > package.size() ||
      DecodeSplEntryHeader(bytes + offset, kSplEntryHeaderSize, &h) != SplEntryCheck::Ok ||
      h.unpackedSize > (64 << 20)) {
    return Sha256Digest();
  }
  size_t at = size_t(offset) + kSplEntryHeaderSize;
  // The buffer has 256 bytes beyond unpackedSize, but only the first unpackedSize bytes are
  // hashed.
  std::vector<uint8_t> out(size_t(h.unpackedSize) + 256);
  if (UnpackSplEntryData(h, bytes + at, package.size() - at, out.data(), out.size()) != SplUnpackCheck::Ok) {
    return Sha256Digest();
  }
  return Sha256(out.data(), size_t(h.unpackedSize));
}

}  // namespace

bool SignPackage(std::string* package, const Ed25519PrivateKey& key, const SigningOptions& options) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&(*package)[0]);
  SplFileHeader h;
  if (package->size() < kSplFileHeaderSize ||
      DecodeSplFileHeader(bytes, kSplFileHeaderSize, &h) != SplHeaderCheck::Ok ||
      size_t(h.indexOffset) + size_t(h.indexSize) != package->size()) {
    return false;
  }
  // Every record, duplicates included, in index order.
  SplSignatureBlock block;
  block.serial = options.serial;
  block.expires = options.expires;
  size_t at = size_t(h.indexOffset);
  for (int32_t i = 0; i < h.entryCount; ++i) {
    if (at + 4 > package->size()) return false;
    int32_t nameLength = GetI32(bytes + at);
    size_t record = kSplIndexRecordFixedSize + size_t(nameLength);
    if (nameLength < 0 || at + record > package->size()) return false;
    // The entry's offset sits 4 + nameLength + 16 bytes into the record, after the length field
    // and the name.
    block.digests.push_back(EntryDigest(*package, GetI32(bytes + at + 4 + size_t(nameLength) + 16)));
    at += record;
  }
  const std::vector<uint8_t> records(bytes + h.indexOffset, bytes + at);
  if (options.bend) options.bend(&block);
  // The size comes from the digest count after bend has run, so a bend that adds or drops digests
  // changes indexSize.
  h.indexSize = int32_t(records.size() + SplSignatureBlockSize(block.digests.size()));
  EncodeSplFileHeader(h, bytes);
  std::vector<uint8_t> blockBytes;
  if (!SignSplIndex(bytes, records, &block, key, &blockBytes)) return false;
  package->resize(at);
  package->append(reinterpret_cast<const char*>(blockBytes.data()), blockBytes.size());
  return true;
}

namespace {

struct TestKeys {
  Ed25519PrivateKey privateKey;
  Ed25519PublicKey publicKey{};
  TestKeys() { Ed25519Generate(&privateKey, &publicKey); }
};

const TestKeys& Keys() {
  // The function-local static is built on the first call, and C++11 makes that initialisation
  // happen once even across threads.
  static const TestKeys keys;
  return keys;
}

}  // namespace

const Ed25519PrivateKey& TestPrivateKey() { return Keys().privateKey; }
const Ed25519PublicKey& TestPublicKey() { return Keys().publicKey; }
std::string TestPublicKeyHex() { return HexText(TestPublicKey().data(), TestPublicKey().size()); }

}  // namespace autest
