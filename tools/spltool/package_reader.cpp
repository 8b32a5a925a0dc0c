/*
 * Opens a package for reading and loads its header and index. PackageReader records the file size
 * at Open and reads byte ranges, clipping them at that size. LoadPackageIndex reads the fixed
 * header at offset 0, checks the index range against the range limit and the size, then parses the
 * index records. OpenPackage chains both steps and prints any failure to err.
 */
#include "tools/spltool/package_reader.h"

#include <filesystem>
#include <system_error>

#include "platform/file.h"
#include "tools/spltool/native_path.h"

namespace spltool {

PackageReader::~PackageReader() {
  if (file_) std::fclose(file_);
}

bool PackageReader::Open(const std::string& path) {
  std::error_code ec;
  // The size is taken once, before opening; later ranges are clipped against this value, not
  // against the live file.
  uintmax_t size = std::filesystem::file_size(PathFromNarrow(path), ec);
  if (ec) return false;
  file_ = plat::OpenStream(path.c_str(), "rb");
  if (!file_) return false;
  size_ = int64_t(size);
  return true;
}

bool PackageReader::ReadRange(int64_t offset, size_t n, std::vector<uint8_t>* out) {
  out->clear();
  // Every offset in a package is a signed 32-bit value, so a long reaches
  // it on every platform.
  if (offset < 0 || offset > INT32_MAX) return false;
  // An offset at or past the end yields an empty range and true; callers notice the short result
  // by its size.
  if (offset >= size_) return true;
  // A range reaching past the end is clipped: with size 100, offset 90 and n 32, 10 bytes are
  // read.
  if (uint64_t(size_ - offset) < n) n = size_t(size_ - offset);
  if (std::fseek(file_, long(offset), SEEK_SET) != 0) return false;
  out->resize(n);
  size_t got = n ? std::fread(out->data(), 1, n, file_) : 0;
  out->resize(got);
  // False only when fread delivers fewer bytes than the clipped count.
  return got == n;
}

bool LoadPackageIndex(PackageReader& reader, PackageIndex* index, std::string* failure) {
  std::vector<uint8_t> bytes;
  // A file shorter than the header yields a short buffer, and DecodeSplFileHeader is left to
  // report it.
  if (!reader.ReadRange(0, kSplFileHeaderSize, &bytes)) {
    *failure = "cannot read the file header";
    return false;
  }
  SplHeaderCheck hc = DecodeSplFileHeader(bytes.data(), bytes.size(), &index->header);
  // The raw header bytes are kept alongside the decoded header, even when decoding fails.
  index->headerBytes = bytes;
  if (hc != SplHeaderCheck::Ok) {
    *failure = Describe(hc);
    return false;
  }
  const SplFileHeader& h = index->header;
  if (h.indexSize > kSplMaxRangeSize) {
    *failure = "indexSize exceeds the largest range the updater fetches (104857599 bytes)";
    return false;
  }
  // Summed in 64 bits so that two large int32 fields cannot overflow.
  if (int64_t(h.indexOffset) + h.indexSize > reader.Size()) {
    *failure = "index extends beyond the end of the package";
    return false;
  }
  if (!reader.ReadRange(h.indexOffset, size_t(h.indexSize), &bytes)) {
    *failure = "cannot read the index";
    return false;
  }
  SplIndexFailure where;
  // recordsEnd marks where the records stop inside the index bytes; in a signed package the
  // signature block follows there.
  SplIndexCheck ic =
      ParseSplIndex(bytes.data(), bytes.size(), h.entryCount, &index->entries, &where, &index->recordsEnd);
  index->indexBytes = std::move(bytes);
  if (ic != SplIndexCheck::Ok) {
    *failure = std::string(Describe(ic)) + " (record " + std::to_string(where.record);
    if (!where.name.empty()) *failure += ", name " + where.name;
    *failure += ")";
    return false;
  }
  return true;
}

bool OpenPackage(const std::string& package, PackageReader* reader, PackageIndex* index, std::ostream& err) {
  if (!reader->Open(package)) {
    err << "spltool: cannot open " << package << "\n";
    return false;
  }
  std::string failure;
  if (!LoadPackageIndex(*reader, index, &failure)) {
    err << "spltool: " << package << ": " << failure << "\n";
    return false;
  }
  return true;
}

}  // namespace spltool
