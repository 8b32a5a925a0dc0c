// The update package (".spl"): a 20-byte file header, entries (a 32-byte
// entry header followed by the entry's data) and an index of the entries.
// All numbers are little-endian 32-bit values. This file holds the records,
// the checks the updater applies to bytes it receives, and the encoders a
// package builder uses; nothing here does I/O.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "update/md5.h"

constexpr uint32_t kSplFileMagic = 0x53504C31;   // bytes "1LPS"
constexpr uint32_t kSplEntryMagic = 0x13108019;  // bytes 19 80 10 13
constexpr size_t kSplFileHeaderSize = 20;
constexpr size_t kSplEntryHeaderSize = 32;
// An index record is this many bytes plus its name.
constexpr size_t kSplIndexRecordFixedSize = 48;
constexpr int32_t kSplMaxNameLength = 511;
// The largest range the download manager fetches in one request: the index
// and every entry's data must fit in one.
constexpr int32_t kSplMaxRangeSize = 104857599;
// The installer needs unpackedSize + 256 bytes as a signed 32-bit size.
constexpr int32_t kSplMaxUnpackedSize = 0x7FFFFFFF - 256;
// compression value of an entry whose data is the file's bytes unchanged;
// every other value means a zlib stream.
constexpr int32_t kSplStored = -1;
// What our builder writes for a zlib stream.
constexpr int32_t kSplZlib = 1;

using SplKey = std::array<uint8_t, 16>;

struct SplFileHeader {
  uint32_t magic = kSplFileMagic;
  int32_t reserved = 0;
  int32_t entryCount = 0;
  int32_t indexOffset = 0;
  int32_t indexSize = 0;
};

struct SplIndexEntry {
  std::string name;  // as stored: ends at the first zero byte of the record's name
  Md5Digest digest;  // of the unpacked file
  int32_t offset = 0;  // of the entry's SplEntryHeader
  SplKey key{};
  uint32_t lastWriteLow = 0;  // FILETIME
  uint32_t lastWriteHigh = 0;
  // 0-based position of the record in the index, set by ParseSplIndex (the
  // signature block lists per-record values in this order). Not encoded.
  int32_t record = -1;
};

struct SplEntryHeader {
  uint32_t magic = kSplEntryMagic;
  SplKey key{};
  int32_t compression = kSplStored;
  int32_t unpackedSize = 0;
  int32_t storedSize = 0;
};

// Orders names by unsigned byte value; a name sorts before a longer one that
// starts with it.
struct SplNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
// The parsed index: one record per name, in the order the updater handles them.
using SplIndex = std::map<std::string, SplIndexEntry, SplNameLess>;

// ---- Checks of received bytes ----

enum class SplHeaderCheck {
  Ok,
  WrongLength,  // the answer was not exactly 20 bytes
  BadMagic,
  BadEntryCount,  // entryCount <= 0
  BadIndexOffset,  // indexOffset <= 0
  BadIndexSize,  // indexSize <= 0
};
// Decodes the file header from `length` bytes and checks it as the updater
// does. *out is filled whenever length is 20, even when a field check fails.
SplHeaderCheck DecodeSplFileHeader(const uint8_t* data, size_t length, SplFileHeader* out);

// True when the local path "<install folder><name>" names a file inside the
// install folder on every platform: the name is not empty, begins with "/"
// or "\", holds no ":", and no component (text between separators) is "..",
// ends in "." or " ", or is a Windows device name (CON, PRN, AUX, NUL,
// COM0-9, LPT0-9, CONIN$, CONOUT$ in any case, with or without extensions).
bool IsSafeSplName(std::string_view name);

enum class SplIndexCheck {
  Ok,
  Truncated,  // a field of a record lies (partly) beyond the index bytes
  BadNameLength,  // nameLength outside 0..511
  UnsafeName,  // IsSafeSplName refused the name
};
struct SplIndexFailure {
  int32_t record = -1;  // 0-based record number of the failure
  std::string name;  // the record's name when it was read
};
// Parses entryCount records from the start of the index bytes. Every record
// is checked before it is stored; any failure rejects the whole index and
// leaves *out empty. A later record with the same name replaces an earlier
// one. Bytes after the last record are ignored here; on success
// *recordsEnd (when not null) is where they begin. `failure` may be null.
SplIndexCheck ParseSplIndex(const uint8_t* data, size_t length, int32_t entryCount, SplIndex* out,
                            SplIndexFailure* failure = nullptr, size_t* recordsEnd = nullptr);

enum class SplEntryCheck {
  Ok,
  WrongLength,  // the answer was not exactly 32 bytes
  BadMagic,
  StoredSizeTooSmall,  // storedSize < 1
  UnpackedBelowStored,  // unpackedSize < storedSize
};
// Decodes an entry header and checks it as the updater does, in that order.
// *out is filled whenever length is 32.
SplEntryCheck DecodeSplEntryHeader(const uint8_t* data, size_t length, SplEntryHeader* out);

enum class SplUnpackCheck {
  Ok,
  NoData,  // nothing arrived
  ShortData,  // fewer than storedSize bytes arrived
  StoredSizeMismatch,  // stored entry whose storedSize differs from unpackedSize
  InflateFailed,  // zlib failed or produced a length other than unpackedSize
};
// Turns an entry's data into the file contents at out[0 .. unpackedSize).
// `capacity` is the room at out; the installer passes unpackedSize + 256 so
// that a stream inflating to slightly more is caught as a wrong length.
SplUnpackCheck UnpackSplEntryData(const SplEntryHeader& header, const uint8_t* data, size_t length,
                                  uint8_t* out, size_t capacity);

// Short English description of a check result (for tools and tests).
const char* Describe(SplHeaderCheck c);
const char* Describe(SplIndexCheck c);
const char* Describe(SplEntryCheck c);
const char* Describe(SplUnpackCheck c);

// ---- Encoders for package builders ----

void EncodeSplFileHeader(const SplFileHeader& h, uint8_t out[kSplFileHeaderSize]);
void EncodeSplEntryHeader(const SplEntryHeader& h, uint8_t out[kSplEntryHeaderSize]);
// Size of the index records for these entries, without anything appended.
size_t SplIndexSize(const std::vector<SplIndexEntry>& entries);
// The index records, in the given order. Each name is written as it stands
// (its length must be at most 511).
std::vector<uint8_t> EncodeSplIndex(const std::vector<SplIndexEntry>& entries);
