// Packages laid out by hand from the package layout's encoders, so that a
// test can bend any field before the bytes are made: a header, an index
// record, an entry header or an entry's data.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "update/spl_package.h"

namespace enginetest {

struct ModelEntry {
  SplIndexEntry record;   // offset filled by Encode unless keepOffset
  SplEntryHeader header;  // key, compression and sizes as made by Add
  std::string data;       // the bytes after the entry header
  bool keepOffset = false;
};

class PackageModel {
 public:
  // A stored entry (or a zlib stream when `compress`) with the content's
  // digest, a distinct key and the given last-write time.
  ModelEntry& Add(const std::string& name, const std::string& content, bool compress = false,
                  uint64_t lastWrite = 132223104000000000ULL /* 2020-01-01 */);

  // Header, entries in order, then the index. Counts, offsets and sizes are
  // the true ones unless overridden below.
  std::string Encode() const;
  // The parsed index of Encode()'s bytes, for comparing installed files.
  SplIndex Index() const;

  std::vector<ModelEntry> entries;
  std::optional<uint32_t> magic;
  std::optional<int32_t> entryCount;
  std::optional<int32_t> indexOffset;
  std::optional<int32_t> indexSize;
  std::string indexTail;  // bytes after the last record, inside indexSize
};

}  // namespace enginetest
