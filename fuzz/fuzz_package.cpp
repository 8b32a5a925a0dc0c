// Feeds arbitrary bytes to the package checks: the file header, the index
// parser, the name rule, the entry header and the unpacking of an entry, the
// last two over the input taken as a whole package.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "update/md5.h"
#include "update/spl_package.h"

namespace {

// An index that parsed must parse to the same map after re-encoding.
void CheckRoundTrip(const SplIndex& index) {
  std::vector<SplIndexEntry> entries;
  for (const auto& kv : index) entries.push_back(kv.second);
  std::vector<uint8_t> bytes = EncodeSplIndex(entries);
  SplIndex again;
  if (ParseSplIndex(bytes.data(), bytes.size(), int32_t(entries.size()), &again) != SplIndexCheck::Ok) abort();
  if (again.size() != index.size()) abort();
  for (auto a = index.cbegin(), b = again.cbegin(); a != index.end(); ++a, ++b) {
    if (a->first != b->first || a->second.digest != b->second.digest || a->second.offset != b->second.offset ||
        a->second.key != b->second.key || a->second.lastWriteLow != b->second.lastWriteLow ||
        a->second.lastWriteHigh != b->second.lastWriteHigh) {
      abort();
    }
  }
}

// The updater's path through a package held whole in memory.
void WalkPackage(const uint8_t* data, size_t size) {
  SplFileHeader h;
  if (DecodeSplFileHeader(data, size < 20 ? size : 20, &h) != SplHeaderCheck::Ok) return;
  if (uint64_t(h.indexOffset) + uint64_t(h.indexSize) > size) return;
  SplIndex index;
  if (ParseSplIndex(data + h.indexOffset, size_t(h.indexSize), h.entryCount, &index) != SplIndexCheck::Ok) return;
  CheckRoundTrip(index);
  std::vector<uint8_t> out;
  for (const auto& kv : index) {
    if (!IsSafeSplName(kv.first)) abort();
    const SplIndexEntry& e = kv.second;
    if (e.offset < 0 || uint64_t(e.offset) > size) continue;
    size_t available = size - size_t(e.offset);
    SplEntryHeader eh;
    if (DecodeSplEntryHeader(data + e.offset, available < 32 ? available : 32, &eh) != SplEntryCheck::Ok) continue;
    if (eh.storedSize < 1 || eh.unpackedSize < eh.storedSize) abort();
    if (eh.unpackedSize > (1 << 20)) continue;  // keep each run small
    size_t dataAt = size_t(e.offset) + 32;
    size_t length = dataAt <= size ? size - dataAt : 0;
    out.resize(size_t(eh.unpackedSize) + 256);
    if (UnpackSplEntryData(eh, length ? data + dataAt : nullptr, length, out.data(), out.size()) ==
        SplUnpackCheck::Ok) {
      (void)(Md5(out.data(), size_t(eh.unpackedSize)) == e.digest);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SplFileHeader fh;
  DecodeSplFileHeader(data, size, &fh);
  SplEntryHeader eh;
  DecodeSplEntryHeader(data, size, &eh);
  if (size >= 32) DecodeSplEntryHeader(data, 32, &eh);

  IsSafeSplName(std::string_view(reinterpret_cast<const char*>(data), size));

  // The first 4 bytes give the record count, the rest is the index.
  if (size >= 4) {
    int32_t count;
    std::memcpy(&count, data, 4);
    if (count > 64) count = count % 64;
    SplIndex index;
    SplIndexFailure failure;
    if (ParseSplIndex(data + 4, size - 4, count, &index, &failure) == SplIndexCheck::Ok) {
      CheckRoundTrip(index);
    } else if (!index.empty()) {
      abort();  // a rejected index leaves nothing behind
    }
  }

  WalkPackage(data, size);
  return 0;
}
