// The publisher's signature over an update package. It travels as a block
// in the index's trailing bytes, right after the last index record, where
// readers of the package layout ignore it:
//
//   offset      size  field
//   0           4     magic 0x4E474953, the bytes "SIGN"
//   4           4     version, 1
//   8           8     serial: unsigned, grows with every release
//   16          8     expires: Unix time (UTC seconds) from which the package
//                     is refused; 0 for never
//   24          4     count: the number of index records (entryCount)
//   28          32*n  SHA-256 of each entry's unpacked bytes, in record order
//   28 + 32*n   64    Ed25519 signature (R, S) over the 20-byte file header,
//                     the index records and the block up to the signature
//
// Numbers are little-endian. The block ends exactly where the index ends, so
// the signed message is the file header followed by every index byte but the
// last 64. docs/package-signature.md has a worked example.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "update/ed25519.h"
#include "update/sha256.h"
#include "update/spl_package.h"

constexpr uint32_t kSplSignatureMagic = 0x4E474953;  // bytes "SIGN"
constexpr uint32_t kSplSignatureVersion = 1;
// The fields before the digests.
constexpr size_t kSplSignatureFixedSize = 28;

struct SplSignatureBlock {
  uint32_t version = kSplSignatureVersion;
  uint64_t serial = 0;
  uint64_t expires = 0;  // Unix seconds, UTC; 0: never
  std::vector<Sha256Digest> digests;  // one per index record, in record order
  Ed25519Signature signature{};
};

// Bytes of a block with this many digests.
size_t SplSignatureBlockSize(size_t digestCount);

enum class SplBlockDecode {
  Ok,
  Missing,  // no bytes after the records, or they do not begin with the magic
  Malformed,  // the magic, but the length or count does not fit the bytes
  UnsupportedVersion,
};
// Decodes the bytes that follow the last index record; the block must fill
// them exactly. *out is filled only on Ok.
SplBlockDecode DecodeSplSignatureBlock(const uint8_t* tail, size_t length, SplSignatureBlock* out);
std::vector<uint8_t> EncodeSplSignatureBlock(const SplSignatureBlock& block);

enum class SplSignatureCheck {
  Ok,
  NoBlock,
  MalformedBlock,  // includes a count other than entryCount
  UnsupportedVersion,
  BadSignature,
  Expired,
  SerialRollback,  // serial below the lowest the caller accepts
};
// Checks a received index against the publisher's key, in this order: the
// block is there and well formed, the signature holds, the package has not
// expired at `now` (Unix seconds), its serial is at least `lowestSerial`.
// `header` is the 20-byte file header, `index` the index bytes as received
// and `recordsEnd` where ParseSplIndex found the records to end. *out (may be
// null) is filled once the signature holds.
SplSignatureCheck CheckSplSignature(const uint8_t header[kSplFileHeaderSize], const uint8_t* index, size_t length,
                                    size_t recordsEnd, int32_t entryCount, const Ed25519PublicKey& key,
                                    int64_t now, uint64_t lowestSerial, SplSignatureBlock* out);

// For package builders: signs `block` (serial, expiry and digests set) for
// the given file header and index records and returns the block's bytes,
// which go right after the records. The header's indexSize must already
// count them: records.size() + SplSignatureBlockSize(digests).
bool SignSplIndex(const uint8_t header[kSplFileHeaderSize], const std::vector<uint8_t>& records,
                  SplSignatureBlock* block, const Ed25519PrivateKey& key, std::vector<uint8_t>* blockBytes);

const char* Describe(SplBlockDecode d);
const char* Describe(SplSignatureCheck c);
