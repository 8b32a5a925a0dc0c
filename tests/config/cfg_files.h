// Byte-level helpers for the configuration tests: whole files in and out
// through the platform's path rules, and hand-built AutoUpdate.cfg records.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "config/config_store.h"
#include "platform/file.h"

namespace cfgtest {

// Reads in 4096-byte chunks until fread returns nothing. The output is cleared first, so a failed
// open returns false with it empty.
inline bool ReadAll(const std::string& path, std::string* bytes) {
  bytes->clear();
  std::FILE* f = plat::OpenStream(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
  std::fclose(f);
  return true;
}

// Opening with "wb" truncates an existing file. Success needs every byte written and fclose, which
// flushes the buffer, to report no error.
inline bool WriteAll(const std::string& path, const std::string& bytes) {
  std::FILE* f = plat::OpenStream(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Builds record pieces with the store's own substitution.
class RecordWriter {
 public:
  explicit RecordWriter(const ConfigStore& store) : store_(store) {}

  // The four-byte marker goes out raw, while Length and Text pass each byte through EncodeByte.
  std::string Tag() const { return std::string("\x90\x94\x50\x23", 4); }
  // Lowest byte first, each then encoded: 300 gives the raw bytes 0x2C, 0x01, 0x00, 0x00 before
  // substitution.
  std::string Length(uint32_t n) const {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8) {
      out += static_cast<char>(store_.EncodeByte(static_cast<unsigned char>(n >> shift)));
    }
    return out;
  }
  std::string Text(const std::string& s) const {
    std::string out;
    for (char c : s) out += static_cast<char>(store_.EncodeByte(static_cast<unsigned char>(c)));
    return out;
  }
  // Lengths are byte counts, so a zero inside a key or value is counted and written.
  std::string Record(const std::string& key, const std::string& value) const {
    return Tag() + Length(uint32_t(key.size())) + Text(key) + Length(uint32_t(value.size())) +
           Text(value);
  }

 private:
  const ConfigStore& store_;
};

// Resize comes first so that Data has room for bytes.size() entries.
inline void Fill(ByteBuffer* buffer, const std::string& bytes) {
  buffer->Resize(static_cast<int32_t>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) buffer->Data()[i] = static_cast<unsigned char>(bytes[i]);
}

}  // namespace cfgtest
