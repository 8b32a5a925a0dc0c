/*
 * Builds package bytes by hand from the package layout's encoders. Add turns a name and content
 * into an index record, an entry header and the stored bytes. Encode lays out the 20-byte file
 * header, then each entry header with its data, then the index, filling in offsets, counts and
 * sizes from the real layout unless the model overrides them. Index parses Encode's own output
 * back. A test can change any field of an entry or of the model between Add and Encode.
 */
#include "tests/update/package_model.h"

#include <zlib.h>

#include <cstring>

namespace enginetest {

ModelEntry& PackageModel::Add(const std::string& name, const std::string& content, bool compress,
                              uint64_t lastWrite) {
  ModelEntry e;
  e.record.name = name;
  // The digest is taken over the unpacked content, not over the stored bytes.
  e.record.digest = Md5(content.data(), content.size());
  // The 64-bit time is split into its low and high 32-bit halves.
  e.record.lastWriteLow = uint32_t(lastWrite);
  e.record.lastWriteHigh = uint32_t(lastWrite >> 32);
  // Each key byte is entries.size()*7+i, so every entry gets different keys: the second entry's
  // bytes start 7, 8, 9. The uint8_t conversion wraps values past 255.
  for (size_t i = 0; i < e.record.key.size(); ++i) e.record.key[i] = uint8_t(entries.size() * 7 + i);
  // The entry header carries the same key as the index record, so the two agree.
  e.header.key = e.record.key;
  e.header.unpackedSize = int32_t(content.size());
  if (compress) {
    // compressBound gives the worst-case size; compress2 lowers size to the real length, and the
    // buffer is then cut to it. Level 6 is used.
    uLongf size = compressBound(uLong(content.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &size,
              reinterpret_cast<const Bytef*>(content.data()), uLong(content.size()), 6);
    packed.resize(size);
    e.data = packed;
    e.header.compression = kSplZlib;
  } else {
    e.data = content;
    e.header.compression = kSplStored;
  }
  // storedSize counts the bytes after compression, while unpackedSize counts the original content.
  e.header.storedSize = int32_t(e.data.size());
  entries.push_back(e);
  // The returned reference is only good until the next Add, since push_back may reallocate the
  // vector.
  return entries.back();
}

std::string PackageModel::Encode() const {
  std::string body;
  std::vector<SplIndexEntry> records;
  // The first entry header starts right after the file header.
  int32_t position = int32_t(kSplFileHeaderSize);
  for (const ModelEntry& e : entries) {
    SplIndexEntry r = e.record;
    // keepOffset keeps an offset a test set by hand, for example one that points at the wrong
    // place.
    if (!e.keepOffset) r.offset = position;
    records.push_back(r);
    uint8_t head[kSplEntryHeaderSize];
    EncodeSplEntryHeader(e.header, head);
    body.append(reinterpret_cast<const char*>(head), sizeof head);
    body += e.data;
    // Each entry moves the position on by its header and data, so after the loop position is the
    // index offset; one stored "abc" entry puts the index at 20 + entry header size + 3.
    position += int32_t(kSplEntryHeaderSize + e.data.size());
  }
  std::vector<uint8_t> index = EncodeSplIndex(records);
  std::string indexBytes(index.begin(), index.end());
  // The tail is counted inside indexSize, so a reader sees it as part of the index.
  indexBytes += indexTail;

  SplFileHeader h;
  // Each header field uses its override when set and the true value otherwise.
  h.magic = magic.value_or(kSplFileMagic);
  h.entryCount = entryCount.value_or(int32_t(entries.size()));
  h.indexOffset = indexOffset.value_or(position);
  h.indexSize = indexSize.value_or(int32_t(indexBytes.size()));
  uint8_t headBytes[kSplFileHeaderSize];
  EncodeSplFileHeader(h, headBytes);
  return std::string(reinterpret_cast<const char*>(headBytes), sizeof headBytes) + body + indexBytes;
}

SplIndex PackageModel::Index() const {
  std::string bytes = Encode();
  SplFileHeader h;
  DecodeSplFileHeader(reinterpret_cast<const uint8_t*>(bytes.data()), kSplFileHeaderSize, &h);
  SplIndex index;
  // The index is given every byte from indexOffset to the end of the file rather than indexSize
  // bytes, and the records' end position is not asked for.
  ParseSplIndex(reinterpret_cast<const uint8_t*>(bytes.data()) + h.indexOffset,
                bytes.size() - size_t(h.indexOffset), h.entryCount, &index);
  return index;
}

}  // namespace enginetest
