/*
 * Decodes and checks the package's file header, index records and entry headers from received
 * bytes, and encodes the same layouts for builders. Each decoder reads little-endian 32-bit fields
 * at fixed offsets and fills *out before its checks run, so the caller still has the values after
 * a check fails. ParseSplIndex reads records through a bounds-checked reader, refuses names
 * IsSafeSplName rejects, and publishes the index only after every record has passed.
 * UnpackSplEntryData copies stored entries and inflates the others with zlib, accepting only the
 * exact unpacked length.
 */
#include "update/spl_package.h"

#include <zlib.h>

#include <cstring>

namespace {

uint32_t GetU32(const uint8_t* p) {
  // Byte 0 is the lowest: bytes 01 02 03 04 give 0x04030201.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Keeps the bit pattern, so bytes FF FF FF FF give -1, the kSplStored value.
int32_t GetI32(const uint8_t* p) { return int32_t(GetU32(p)); }

void PutU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Only ASCII a-z change; every other byte, including those of 0x80 and above, passes unchanged
// whatever the locale.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool EqualsNoCase(std::string_view a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    // b is not folded, so it must already be upper-case, as every literal passed here is.
    if (AsciiUpper(a[i]) != b[i]) return false;
  }
  return true;
}

// Windows maps these names to devices in every folder, whatever extension
// follows them, and ignores spaces between the name and the extension.
bool IsDeviceName(std::string_view component) {
  // The base is the text before the first dot, or the whole component when there is none. For "con
  // .txt" the base is "con ", which trims to "con" and matches CON.
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* n : kNames) {
    if (EqualsNoCase(base, n)) return true;
  }
  // Accepts any ASCII digit from 0 to 9, so "COM0" and "lpt9" both count as device names.
  if (base.size() == 4 && base[3] >= '0' && base[3] <= '9') {
    std::string_view stem = base.substr(0, 3);
    if (EqualsNoCase(stem, "COM") || EqualsNoCase(stem, "LPT")) return true;
  }
  return false;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Reads fields from the received index bytes; every read is checked against
// the bytes that remain, so no position ever passes the end.
class IndexReader {
 public:
  IndexReader(const uint8_t* data, size_t length) : data_(data), length_(length) {}
  bool Take(size_t n, const uint8_t** field) {
    // pos_ never exceeds length_, so the subtraction cannot wrap, and comparing with what remains
    // avoids the overflow pos_ + n could cause for a huge n. On failure pos_ stays where it was.
    if (length_ - pos_ < n) return false;
    *field = data_ + pos_;
    pos_ += n;
    return true;
  }
  size_t Position() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t length_;
  size_t pos_ = 0;
};

}  // namespace

bool SplNameLess::operator()(const std::string& a, const std::string& b) const {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  // With a common prefix of zero bytes, only the lengths decide. For example, "/a" sorts before
  // "/a/b", and "/z" sorts before "/\xE9" because bytes compare as unsigned.
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;  // memcmp compares unsigned bytes
  if (c != 0) return c < 0;
  return a.size() < b.size();
}

SplHeaderCheck DecodeSplFileHeader(const uint8_t* data, size_t length, SplFileHeader* out) {
  // Null data is refused even when length is 20.
  if (length != kSplFileHeaderSize || data == nullptr) return SplHeaderCheck::WrongLength;
  SplFileHeader h;
  h.magic = GetU32(data);
  h.reserved = GetI32(data + 4);
  h.entryCount = GetI32(data + 8);
  h.indexOffset = GetI32(data + 12);
  h.indexSize = GetI32(data + 16);
  *out = h;
  if (h.magic != kSplFileMagic) return SplHeaderCheck::BadMagic;
  // The checks run in field order, and only the first failure is reported.
  if (h.entryCount <= 0) return SplHeaderCheck::BadEntryCount;
  if (h.indexOffset <= 0) return SplHeaderCheck::BadIndexOffset;
  if (h.indexSize <= 0) return SplHeaderCheck::BadIndexSize;
  return SplHeaderCheck::Ok;
}

bool IsSafeSplName(std::string_view name) {
  // Requiring a leading separator means "<install folder><name>" always places a separator after
  // the folder.
  if (name.empty() || !IsSeparator(name[0])) return false;
  // This rules out drive letters and NTFS alternate data streams.
  if (name.find(':') != std::string_view::npos) return false;
  size_t start = 1;
  // The loop runs while start is at most the size, so a trailing separator yields one more, empty
  // component. Empty components, such as the one between doubled separators in "/a//b", are
  // skipped.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    std::string_view component = name.substr(start, end - start);
    if (!component.empty()) {
      // Covers "." and "..", and the names Windows silently trims to
      // something else ("a." and "a " both open "a").
      char last = component.back();
      if (last == '.' || last == ' ') return false;
      if (IsDeviceName(component)) return false;
    }
    start = end + 1;
  }
  return true;
}

SplIndexCheck ParseSplIndex(const uint8_t* data, size_t length, int32_t entryCount, SplIndex* out,
                            SplIndexFailure* failure, size_t* recordsEnd) {
  // Clearing first means that every early return leaves *out empty.
  out->clear();
  // Null data counts as zero bytes, so the first Take fails as Truncated whenever entryCount is
  // positive. An entryCount of 0 or below yields an empty index and Ok.
  if (data == nullptr) length = 0;
  IndexReader reader(data, length);
  SplIndex parsed;
  auto fail = [&](SplIndexCheck c, int32_t record, std::string name) {
    if (failure) {
      failure->record = record;
      failure->name = std::move(name);
    }
    return c;
  };
  for (int32_t i = 0; i < entryCount; ++i) {
    const uint8_t* p = nullptr;
    if (!reader.Take(4, &p)) return fail(SplIndexCheck::Truncated, i, {});
    int32_t nameLength = GetI32(p);
    // The length is checked before any name byte is taken, so a negative value never becomes a
    // huge size_t.
    if (nameLength < 0 || nameLength > kSplMaxNameLength) {
      return fail(SplIndexCheck::BadNameLength, i, {});
    }
    const uint8_t* rawName = nullptr;
    if (!reader.Take(size_t(nameLength), &rawName)) return fail(SplIndexCheck::Truncated, i, {});
    SplIndexEntry e;
    e.record = i;
    // The name ends at the first zero byte, but all nameLength bytes are still consumed. For
    // example, nameLength 6 with bytes "/a\0xyz" gives the name "/a".
    const void* zero = nameLength ? std::memchr(rawName, 0, size_t(nameLength)) : nullptr;
    size_t used = zero ? size_t(static_cast<const uint8_t*>(zero) - rawName) : size_t(nameLength);
    if (used) e.name.assign(reinterpret_cast<const char*>(rawName), used);
    // An empty name, from nameLength 0 or a leading zero byte, fails here because it has no
    // leading separator.
    if (!IsSafeSplName(e.name)) return fail(SplIndexCheck::UnsafeName, i, e.name);

    if (!reader.Take(16, &p)) return fail(SplIndexCheck::Truncated, i, e.name);
    std::memcpy(e.digest.bytes.data(), p, 16);
    if (!reader.Take(4, &p)) return fail(SplIndexCheck::Truncated, i, e.name);
    e.offset = GetI32(p);
    if (!reader.Take(16, &p)) return fail(SplIndexCheck::Truncated, i, e.name);
    std::memcpy(e.key.data(), p, 16);
    if (!reader.Take(4, &p)) return fail(SplIndexCheck::Truncated, i, e.name);
    e.lastWriteLow = GetU32(p);
    if (!reader.Take(4, &p)) return fail(SplIndexCheck::Truncated, i, e.name);
    e.lastWriteHigh = GetU32(p);

    std::string key = e.name;
    // A duplicate name overwrites the earlier entry, and the stored record number is the later
    // one.
    parsed[std::move(key)] = std::move(e);
  }
  *out = std::move(parsed);
  // The position is set only on success and points just past the last record.
  if (recordsEnd) *recordsEnd = reader.Position();
  return SplIndexCheck::Ok;
}

SplEntryCheck DecodeSplEntryHeader(const uint8_t* data, size_t length, SplEntryHeader* out) {
  if (length != kSplEntryHeaderSize || data == nullptr) return SplEntryCheck::WrongLength;
  SplEntryHeader h;
  h.magic = GetU32(data);
  std::memcpy(h.key.data(), data + 4, 16);
  h.compression = GetI32(data + 20);
  h.unpackedSize = GetI32(data + 24);
  h.storedSize = GetI32(data + 28);
  *out = h;
  if (h.magic != kSplEntryMagic) return SplEntryCheck::BadMagic;
  // The size rules run after the magic check, in this order.
  if (h.storedSize < 1) return SplEntryCheck::StoredSizeTooSmall;
  if (h.unpackedSize < h.storedSize) return SplEntryCheck::UnpackedBelowStored;
  return SplEntryCheck::Ok;
}

SplUnpackCheck UnpackSplEntryData(const SplEntryHeader& header, const uint8_t* data, size_t length,
                                  uint8_t* out, size_t capacity) {
  if (data == nullptr || length == 0) return SplUnpackCheck::NoData;
  // The header may not have passed DecodeSplEntryHeader, so the sizes are checked again. A
  // negative unpackedSize would otherwise wrap when converted to size_t.
  if (header.storedSize < 1 || header.unpackedSize < 0) return SplUnpackCheck::InflateFailed;
  size_t stored = size_t(header.storedSize);
  size_t unpacked = size_t(header.unpackedSize);
  // Bytes beyond storedSize are ignored.
  if (length < stored) return SplUnpackCheck::ShortData;
  // Only -1 means stored; every other value is inflated.
  if (header.compression == kSplStored) {
    if (stored != unpacked) return SplUnpackCheck::StoredSizeMismatch;
    // Too little room is reported as InflateFailed, because the enum has no separate value for it.
    if (capacity < stored) return SplUnpackCheck::InflateFailed;
    std::memcpy(out, data, stored);
    return SplUnpackCheck::Ok;
  }
  // uLong is 32 bits on Windows; the installer never asks for more anyway.
  uLongf produced = capacity > uLongf(-1) ? uLongf(-1) : uLongf(capacity);
  // produced enters as the room at out and leaves as the bytes written. For example, with
  // unpackedSize 1000 and capacity 1256, a stream that inflates to 1001 bytes gives Z_OK but
  // produced 1001, which is refused. A stream longer than 1256 bytes gives Z_BUF_ERROR.
  int rc = uncompress(out, &produced, data, uLong(stored));
  if (rc != Z_OK || produced != unpacked) return SplUnpackCheck::InflateFailed;
  return SplUnpackCheck::Ok;
}

const char* Describe(SplHeaderCheck c) {
  switch (c) {
    case SplHeaderCheck::Ok: return "ok";
    case SplHeaderCheck::WrongLength: return "file header is not 20 bytes";
    case SplHeaderCheck::BadMagic: return "file header magic is not 1LPS";
    case SplHeaderCheck::BadEntryCount: return "entryCount is not greater than 0";
    case SplHeaderCheck::BadIndexOffset: return "indexOffset is not greater than 0";
    case SplHeaderCheck::BadIndexSize: return "indexSize is not greater than 0";
  }
  // This is reached only for values outside the listed enumerators, and the same holds for the
  // Describe overloads below.
  return "unknown";
}

const char* Describe(SplIndexCheck c) {
  switch (c) {
    case SplIndexCheck::Ok: return "ok";
    case SplIndexCheck::Truncated: return "index record extends beyond indexSize";
    case SplIndexCheck::BadNameLength: return "index nameLength outside 0..511";
    case SplIndexCheck::UnsafeName: return "index name would leave the install folder";
  }
  return "unknown";
}

const char* Describe(SplEntryCheck c) {
  switch (c) {
    case SplEntryCheck::Ok: return "ok";
    case SplEntryCheck::WrongLength: return "entry header is not 32 bytes";
    case SplEntryCheck::BadMagic: return "entry header magic is wrong";
    case SplEntryCheck::StoredSizeTooSmall: return "entry storedSize is below 1";
    case SplEntryCheck::UnpackedBelowStored: return "entry unpackedSize is below storedSize";
  }
  return "unknown";
}

const char* Describe(SplUnpackCheck c) {
  switch (c) {
    case SplUnpackCheck::Ok: return "ok";
    case SplUnpackCheck::NoData: return "entry data is empty";
    case SplUnpackCheck::ShortData: return "entry data is shorter than storedSize";
    case SplUnpackCheck::StoredSizeMismatch: return "stored entry has storedSize different from unpackedSize";
    case SplUnpackCheck::InflateFailed: return "entry data does not inflate to exactly unpackedSize";
  }
  return "unknown";
}

void EncodeSplFileHeader(const SplFileHeader& h, uint8_t out[kSplFileHeaderSize]) {
  PutU32(out, h.magic);
  // Signed fields are written as their bit patterns, so GetI32 reads back the same values.
  PutU32(out + 4, uint32_t(h.reserved));
  PutU32(out + 8, uint32_t(h.entryCount));
  PutU32(out + 12, uint32_t(h.indexOffset));
  PutU32(out + 16, uint32_t(h.indexSize));
}

void EncodeSplEntryHeader(const SplEntryHeader& h, uint8_t out[kSplEntryHeaderSize]) {
  PutU32(out, h.magic);
  std::memcpy(out + 4, h.key.data(), 16);
  PutU32(out + 20, uint32_t(h.compression));
  PutU32(out + 24, uint32_t(h.unpackedSize));
  PutU32(out + 28, uint32_t(h.storedSize));
}

size_t SplIndexSize(const std::vector<SplIndexEntry>& entries) {
  size_t n = 0;
  // The 48 fixed bytes are 4 + 16 + 4 + 16 + 4 + 4. For example, a record named "/a.dll" takes 54
  // bytes.
  for (const SplIndexEntry& e : entries) n += kSplIndexRecordFixedSize + e.name.size();
  return n;
}

std::vector<uint8_t> EncodeSplIndex(const std::vector<SplIndexEntry>& entries) {
  // The buffer is sized exactly, so the writes below must add up to SplIndexSize.
  std::vector<uint8_t> out(SplIndexSize(entries));
  uint8_t* p = out.data();
  for (const SplIndexEntry& e : entries) {
    // The whole name is written, including any zero bytes, but ParseSplIndex would cut it at the
    // first zero byte.
    PutU32(p, uint32_t(e.name.size()));
    p += 4;
    std::memcpy(p, e.name.data(), e.name.size());
    p += e.name.size();
    std::memcpy(p, e.digest.bytes.data(), 16);
    p += 16;
    PutU32(p, uint32_t(e.offset));
    p += 4;
    std::memcpy(p, e.key.data(), 16);
    p += 16;
    PutU32(p, e.lastWriteLow);
    p += 4;
    PutU32(p, e.lastWriteHigh);
    p += 4;
  }
  return out;
}
