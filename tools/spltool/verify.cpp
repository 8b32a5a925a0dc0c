#include <vector>

#include "tools/spltool/package_reader.h"
#include "tools/spltool/spltool.h"
#include "tools/spltool/text_format.h"
#include "update/md5.h"

namespace spltool {

namespace {

// Runs the updater's checks on one entry: its header, the ranges it asks
// for, the unpacking and the digest. Empty on success, else the failed check.
std::string VerifyEntry(PackageReader& reader, const SplIndexEntry& e, std::vector<uint8_t>* data,
                        std::vector<uint8_t>* unpacked) {
  if (e.offset < 0) return "entry offset is negative";
  std::vector<uint8_t> bytes;
  if (!reader.ReadRange(e.offset, kSplEntryHeaderSize, &bytes)) return "cannot read the entry header";
  SplEntryHeader h;
  SplEntryCheck hc = DecodeSplEntryHeader(bytes.data(), bytes.size(), &h);
  if (hc != SplEntryCheck::Ok) return Describe(hc);
  if (h.storedSize > kSplMaxRangeSize) {
    return "entry storedSize exceeds the largest range the updater fetches (104857599 bytes)";
  }
  if (h.unpackedSize > kSplMaxUnpackedSize) return "entry unpackedSize leaves no room for the installer's buffer";
  int64_t dataOffset = int64_t(e.offset) + int64_t(kSplEntryHeaderSize);
  if (dataOffset + h.storedSize > reader.Size()) return "entry data extends beyond the end of the package";
  if (!reader.ReadRange(dataOffset, size_t(h.storedSize), data)) return "cannot read the entry data";
  unpacked->resize(size_t(h.unpackedSize) + 256);
  SplUnpackCheck uc = UnpackSplEntryData(h, data->data(), data->size(), unpacked->data(), unpacked->size());
  if (uc != SplUnpackCheck::Ok) return Describe(uc);
  if (Md5(unpacked->data(), size_t(h.unpackedSize)) != e.digest) {
    return "MD5 of the unpacked data differs from the index digest";
  }
  return std::string();
}

}  // namespace

int Verify(const std::string& package, std::ostream& out, std::ostream& err) {
  PackageReader reader;
  if (!reader.Open(package)) {
    err << "spltool: cannot open " << package << "\n";
    return kExitFailed;
  }
  PackageIndex index;
  std::string failure;
  if (!LoadPackageIndex(reader, &index, &failure)) {
    err << "spltool: " << package << ": " << failure << "\n";
    return kExitFailed;
  }
  // Buffers grow to the largest entry and are reused, as in the installer.
  std::vector<uint8_t> data, unpacked;
  for (const auto& kv : index.entries) {
    failure = VerifyEntry(reader, kv.second, &data, &unpacked);
    if (!failure.empty()) {
      err << "spltool: " << package << ": entry " << PrintableName(kv.first) << ": " << failure << "\n";
      return kExitFailed;
    }
  }
  out << package << ": ok, " << index.entries.size() << " entries\n";
  return kExitOk;
}

}  // namespace spltool
