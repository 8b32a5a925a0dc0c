/*
 * Unpacks and digests one entry's data on the worker that fetched it. EntryUnpack is built with
 * the entry header and whether SHA-256 is wanted; ExtraBytes reports the buffer room the unpacking
 * needs. Run records a check result and, on success, the MD5 and optional SHA-256 of the content,
 * which the installer reads afterwards.
 */
#include "update/entry_unpack.h"

#include <new>

namespace {

// Room for a stream that inflates to a little more than announced, so that
// such a stream is caught as the wrong length.
constexpr int32_t kInflateSlack = 256;

// Negative sizes and those above the limit are refused before any buffer is sized from the header.
bool UnpackedSizeUsable(const SplEntryHeader& header) {
  return header.unpackedSize >= 0 && header.unpackedSize <= kSplMaxUnpackedSize;
}

}  // namespace

EntryUnpack::EntryUnpack(const SplEntryHeader& header, bool wantSha256)
    : header_(header), wantSha256_(wantSha256) {}

int64_t EntryUnpack::ExtraBytes() const {
  // Stored entries are used in place and need no extra buffer; a compressed entry with
  // unpackedSize 1000 needs 1256 bytes.
  if (header_.compression == kSplStored || !UnpackedSizeUsable(header_)) return 0;
  return int64_t(header_.unpackedSize) + kInflateSlack;
}

void EntryUnpack::Run(const uint8_t* data, int32_t length) {
  const size_t received = data != nullptr && length > 0 ? size_t(length) : 0;
  if (!UnpackedSizeUsable(header_)) {
    check_ = SplUnpackCheck::InflateFailed;
    return;
  }
  if (header_.compression == kSplStored) {
    // Checked as UnpackSplEntryData checks it, without the copy.
    if (received == 0) {
      check_ = SplUnpackCheck::NoData;
    } else if (header_.storedSize < 1) {
      check_ = SplUnpackCheck::InflateFailed;
    } else if (received < size_t(header_.storedSize)) {
      check_ = SplUnpackCheck::ShortData;
    } else if (header_.storedSize != header_.unpackedSize) {
      check_ = SplUnpackCheck::StoredSizeMismatch;
    } else {
      check_ = SplUnpackCheck::Ok;
      // content_ points into the fetched bytes without copying them, so they must outlive any use
      // of the content.
      content_ = data;
    }
  } else {
    const int32_t capacity = header_.unpackedSize + kInflateSlack;
    unpacked_.reset(new (std::nothrow) uint8_t[size_t(capacity)]);
    uint8_t* out = unpacked_.get();
    if (out == nullptr) {
      check_ = SplUnpackCheck::InflateFailed;
      return;
    }
    check_ = UnpackSplEntryData(header_, data, received, out, size_t(capacity));
    content_ = out;
  }
  if (check_ != SplUnpackCheck::Ok) return;
  // Digests cover unpackedSize bytes only, never the 256 bytes of slack; for a stored entry this
  // equals storedSize.
  md5_ = Md5(content_, size_t(header_.unpackedSize));
  if (wantSha256_) sha256_ = Sha256(content_, size_t(header_.unpackedSize));
}
