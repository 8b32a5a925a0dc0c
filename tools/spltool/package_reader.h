// Read access to a package file for list and verify: byte ranges as the
// updater requests them, plus the header and index checks it applies.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "update/spl_package.h"

namespace spltool {

class PackageReader {
 public:
  PackageReader() = default;
  ~PackageReader();
  PackageReader(const PackageReader&) = delete;
  PackageReader& operator=(const PackageReader&) = delete;

  bool Open(const std::string& path);
  int64_t Size() const { return size_; }
  // Up to n bytes from offset, fewer where the file ends (as a server
  // answering the range would give). False on a read error.
  bool ReadRange(int64_t offset, size_t n, std::vector<uint8_t>* out);

 private:
  std::FILE* file_ = nullptr;
  int64_t size_ = 0;
};

struct PackageIndex {
  SplFileHeader header;
  SplIndex entries;
  // As read, for the signature check.
  std::vector<uint8_t> headerBytes;
  std::vector<uint8_t> indexBytes;
  size_t recordsEnd = 0;  // where the bytes after the index records begin
};

// Reads and checks the header and the index. On failure returns false with
// `failure` naming the check (and the record, where there is one).
bool LoadPackageIndex(PackageReader& reader, PackageIndex* index, std::string* failure);

// Opens the package and loads its index, as list and verify both begin.
// On failure writes the reason to err as a "spltool: " line and returns false.
bool OpenPackage(const std::string& package, PackageReader* reader, PackageIndex* index, std::ostream& err);

}  // namespace spltool
