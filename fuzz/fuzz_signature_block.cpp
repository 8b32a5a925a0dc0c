// Feeds arbitrary bytes to the signature block decoder, as the bytes after
// the last index record, and to the whole signature check with the input
// taken as header + index. A block that decodes must encode to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "update/package_signature.h"
#include "update/spl_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SplSignatureBlock block;
  SplBlockDecode d = DecodeSplSignatureBlock(data, size, &block);
  if (d == SplBlockDecode::Ok) {
    if (SplSignatureBlockSize(block.digests.size()) != size) abort();
    std::vector<uint8_t> again = EncodeSplSignatureBlock(block);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) abort();
  }

  // The input as a package prefix: a 20-byte header, then the index.
  if (size >= kSplFileHeaderSize) {
    SplFileHeader h;
    if (DecodeSplFileHeader(data, kSplFileHeaderSize, &h) == SplHeaderCheck::Ok && h.entryCount <= 64) {
      const uint8_t* index = data + kSplFileHeaderSize;
      const size_t length = size - kSplFileHeaderSize;
      SplIndex parsed;
      size_t recordsEnd = 0;
      if (ParseSplIndex(index, length, h.entryCount, &parsed, nullptr, &recordsEnd) == SplIndexCheck::Ok) {
        if (recordsEnd > length) abort();
        // A real key (the documented example's), as a build carries: the
        // input controls everything but the key.
        static const uint8_t kKey[32] = {0xfb, 0x35, 0xba, 0x5a, 0x17, 0x53, 0xab, 0xd4, 0x0c, 0xba, 0x41,
                                         0xd0, 0x51, 0x75, 0x43, 0x8b, 0x0e, 0xeb, 0x21, 0x2d, 0xe5, 0x15,
                                         0x01, 0x41, 0x54, 0x55, 0x11, 0x87, 0x7b, 0xcb, 0x12, 0xa6};
        Ed25519PublicKey key;
        std::memcpy(key.data(), kKey, sizeof kKey);
        SplSignatureBlock out;
        CheckSplSignature(data, index, length, recordsEnd, h.entryCount, key, 0, 0, &out);
      }
    }
  }
  return 0;
}
