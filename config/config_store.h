// The in-memory side of AutoUpdate.cfg: text keys and values, ordered by key,
// loaded from one file and written back to it with every byte scrambled
// through a fixed substitution table.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/byte_buffer.h"

class ConfigStore {
 public:
  // Keys compare byte by byte as unsigned bytes; a prefix sorts first.
  struct KeyLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using EntryMap = std::map<std::string, std::string, KeyLess>;

  // The file format limits: longer texts cannot be read back.
  static constexpr uint32_t kMaxKeyLength = 63;
  static constexpr uint32_t kMaxValueLength = 511;
  // First four bytes of every record, little-endian: 90 94 50 23.
  static constexpr uint32_t kRecordTag = 0x23509490u;
  // Seed of the generator that shuffles the substitution tables. Every
  // AutoUpdate.cfg ever written depends on it: never change it.
  static constexpr uint32_t kTableSeed = 0x41557064u;

  ConfigStore();
  ~ConfigStore();
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  // Empties the store, remembers `path` for Save and reads the file. True when
  // the file does not exist or every record in it was read; false when it
  // cannot be read or holds a bad record. Records before a bad one stay.
  bool Load(const char* path);
  // Empties the store and reads records from `bytes`, as Load does with the
  // file's contents; the remembered path is left alone.
  bool LoadFromBuffer(const ByteBuffer& bytes);
  // Inserts the key or replaces its value; both texts are copied.
  void Set(const char* key, const char* value);
  // Writes every entry to the path of the last Load, creating the folders
  // named before its backslashes. Does nothing when the store is empty or no
  // path is known. Entries longer than the format allows are left out so
  // that the rest of the file stays readable. The file is replaced as a
  // whole: a failed write leaves the old file as it was.
  void Save();

  // The records Save writes, in order, as one block of bytes.
  std::vector<unsigned char> FileImage() const;
  const EntryMap& Entries() const;
  const std::string& Path() const;
  unsigned char EncodeByte(unsigned char b) const;
  unsigned char DecodeByte(unsigned char b) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
