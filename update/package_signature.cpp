/*
 * Reads, checks, writes and signs the signature block that follows the index records.
 * CheckSplSignature decodes the trailing bytes with DecodeSplSignatureBlock and matches the digest
 * count to entryCount. It then verifies Ed25519 over the header plus the index minus its last 64
 * bytes, and only after that applies expiry and serial. SignSplIndex builds the same message from
 * the records and an encoded block to produce the signature. Describe gives log text for each
 * result.
 */
#include "update/package_signature.h"

#include <cstring>

namespace {

// Little-endian: bytes 01 02 03 04 read as 0x04030201.
uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t GetU64(const uint8_t* p) { return uint64_t(GetU32(p)) | uint64_t(GetU32(p + 4)) << 32; }

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void PutU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The signed message: the file header, then the index up to the signature.
std::vector<uint8_t> SignedMessage(const uint8_t* header, const uint8_t* index, size_t signedIndexBytes) {
  // Header copy first, then signedIndexBytes of index; the memcpy is skipped for zero so a null
  // index is never passed to it.
  std::vector<uint8_t> message(kSplFileHeaderSize + signedIndexBytes);
  std::memcpy(message.data(), header, kSplFileHeaderSize);
  if (signedIndexBytes) std::memcpy(message.data() + kSplFileHeaderSize, index, signedIndexBytes);
  return message;
}

}  // namespace

size_t SplSignatureBlockSize(size_t digestCount) {
  // Two digests give 28 + 64 + 64 = 156 bytes.
  return kSplSignatureFixedSize + 32 * digestCount + kEd25519SignatureSize;
}

SplBlockDecode DecodeSplSignatureBlock(const uint8_t* tail, size_t length, SplSignatureBlock* out) {
  // Fewer than 4 bytes, or no magic, counts as no block at all rather than a broken one.
  if (tail == nullptr || length < 4 || GetU32(tail) != kSplSignatureMagic) return SplBlockDecode::Missing;
  if (length < kSplSignatureFixedSize) return SplBlockDecode::Malformed;
  if (GetU32(tail + 4) != kSplSignatureVersion) return SplBlockDecode::UnsupportedVersion;
  const uint32_t count = GetU32(tail + 24);
  // Compared by division so that no count can overflow the size.
  const size_t room = length - kSplSignatureFixedSize;
  // Worked case: 156 bytes leave room 128, minus 64 is 64, divided by 32 is 2, so count must be 2;
  // 157 bytes fail the remainder test.
  if (room < kEd25519SignatureSize || (room - kEd25519SignatureSize) % 32 != 0 ||
      (room - kEd25519SignatureSize) / 32 != count) {
    return SplBlockDecode::Malformed;
  }
  SplSignatureBlock b;
  b.version = kSplSignatureVersion;
  b.serial = GetU64(tail + 8);
  b.expires = GetU64(tail + 16);
  b.digests.resize(count);
  const uint8_t* p = tail + kSplSignatureFixedSize;
  for (Sha256Digest& d : b.digests) {
    std::memcpy(d.bytes.data(), p, 32);
    p += 32;
  }
  // p now sits at the last 64 bytes, because the size checks tie the block's end to length.
  std::memcpy(b.signature.data(), p, kEd25519SignatureSize);
  *out = std::move(b);
  return SplBlockDecode::Ok;
}

std::vector<uint8_t> EncodeSplSignatureBlock(const SplSignatureBlock& block) {
  std::vector<uint8_t> out(SplSignatureBlockSize(block.digests.size()));
  PutU32(out.data(), kSplSignatureMagic);
  PutU32(out.data() + 4, block.version);
  PutU64(out.data() + 8, block.serial);
  PutU64(out.data() + 16, block.expires);
  PutU32(out.data() + 24, uint32_t(block.digests.size()));
  uint8_t* p = out.data() + kSplSignatureFixedSize;
  for (const Sha256Digest& d : block.digests) {
    std::memcpy(p, d.bytes.data(), 32);
    p += 32;
  }
  std::memcpy(p, block.signature.data(), kEd25519SignatureSize);
  return out;
}

SplSignatureCheck CheckSplSignature(const uint8_t header[kSplFileHeaderSize], const uint8_t* index, size_t length,
                                    size_t recordsEnd, int32_t entryCount, const Ed25519PublicKey& key,
                                    int64_t now, uint64_t lowestSerial, SplSignatureBlock* out) {
  // A recordsEnd past length, or no index at all, is treated as unsigned.
  if (index == nullptr || recordsEnd > length) return SplSignatureCheck::NoBlock;
  SplSignatureBlock block;
  switch (DecodeSplSignatureBlock(index + recordsEnd, length - recordsEnd, &block)) {
    case SplBlockDecode::Ok: break;
    case SplBlockDecode::Missing: return SplSignatureCheck::NoBlock;
    case SplBlockDecode::Malformed: return SplSignatureCheck::MalformedBlock;
    case SplBlockDecode::UnsupportedVersion: return SplSignatureCheck::UnsupportedVersion;
  }
  if (entryCount < 0 || block.digests.size() != size_t(entryCount)) return SplSignatureCheck::MalformedBlock;
  // The decoded block fills the tail exactly, so dropping the last 64 bytes of the index leaves
  // the records and the block up to its signature.
  const std::vector<uint8_t> message = SignedMessage(header, index, length - kEd25519SignatureSize);
  if (!Ed25519Verify(key, message.data(), message.size(), block.signature)) return SplSignatureCheck::BadSignature;
  // *out is filled before the expiry and serial checks, so callers also get the block on Expired
  // or SerialRollback.
  if (out) *out = block;
  // Only now are the serial and expiry the publisher's.
  if (block.expires != 0 && now >= 0 && uint64_t(now) >= block.expires) return SplSignatureCheck::Expired;
  // Equal serials pass: with lowestSerial 7, a block serial of 7 is accepted and 6 is refused.
  if (block.serial < lowestSerial) return SplSignatureCheck::SerialRollback;
  return SplSignatureCheck::Ok;
}

bool SignSplIndex(const uint8_t header[kSplFileHeaderSize], const std::vector<uint8_t>& records,
                  SplSignatureBlock* block, const Ed25519PrivateKey& key, std::vector<uint8_t>* blockBytes) {
  block->version = kSplSignatureVersion;
  // Zeroes the signature so the encoded block has its final size; only the bytes before the
  // signature enter the message.
  block->signature.fill(0);
  std::vector<uint8_t> bytes = EncodeSplSignatureBlock(*block);
  std::vector<uint8_t> index = records;
  index.insert(index.end(), bytes.begin(), bytes.end() - kEd25519SignatureSize);
  const std::vector<uint8_t> message = SignedMessage(header, index.data(), index.size());
  if (!Ed25519Sign(key, message.data(), message.size(), &block->signature)) return false;
  // Writes the new signature into the last 64 bytes of the encoded block, where
  // DecodeSplSignatureBlock reads it.
  std::memcpy(bytes.data() + bytes.size() - kEd25519SignatureSize, block->signature.data(), kEd25519SignatureSize);
  *blockBytes = std::move(bytes);
  return true;
}

const char* Describe(SplBlockDecode d) {
  switch (d) {
    case SplBlockDecode::Ok: return "ok";
    case SplBlockDecode::Missing: return "no signature block after the index records";
    case SplBlockDecode::Malformed: return "signature block does not fit the bytes after the index records";
    case SplBlockDecode::UnsupportedVersion: return "signature block version is not 1";
  }
  // Reached only for a value outside the enumerators.
  return "unknown";
}

const char* Describe(SplSignatureCheck c) {
  switch (c) {
    case SplSignatureCheck::Ok: return "ok";
    case SplSignatureCheck::NoBlock: return "the package is not signed (no signature block after the index records)";
    case SplSignatureCheck::MalformedBlock: return "the signature block is malformed or its count differs from entryCount";
    case SplSignatureCheck::UnsupportedVersion: return "the signature block version is not 1";
    case SplSignatureCheck::BadSignature: return "the signature does not verify with this public key";
    case SplSignatureCheck::Expired: return "the package has expired";
    case SplSignatureCheck::SerialRollback: return "the package serial is below the one already installed";
  }
  return "unknown";
}
