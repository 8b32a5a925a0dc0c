#include "config/config_store.h"

#include <cstdio>
#include <cstring>

#include "config/byte_reader.h"
#include "config/file_replace.h"
#include "config/random_generator.h"
#include "platform/file.h"

struct ConfigStore::State {
  unsigned char encoding[256];
  unsigned char decoding[256];
  std::string path;
  EntryMap entries;
};

namespace {

// Draws the 256 byte values without replacement from a pool that keeps its
// order as values are taken out, so the tables depend only on the generator's
// sequence (its seed and zero replacement).
void BuildTables(unsigned char* encoding, unsigned char* decoding) {
  RandomGenerator generator;
  generator.Seed(ConfigStore::kTableSeed);
  unsigned char pool[256];
  for (int i = 0; i < 256; ++i) pool[i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 256; ++i) {
    const int remaining = 256 - i;
    const int j = generator.Next() % remaining;  // Next() is never negative
    const unsigned char v = pool[j];
    std::memmove(pool + j, pool + j + 1, static_cast<size_t>(remaining - j - 1));
    encoding[i] = v;
    decoding[v] = static_cast<unsigned char>(i);
  }
}

uint32_t DecodeWord(int32_t stored, const unsigned char* decoding) {
  const uint32_t raw = static_cast<uint32_t>(stored);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    out |= uint32_t(decoding[(raw >> shift) & 0xFF]) << shift;
  }
  return out;
}

// Reads one substituted text of `length` bytes into a zeroed area that has
// room for it and a terminating zero, and returns it up to its first zero.
bool ReadText(ByteReader& reader, uint32_t length, const unsigned char* decoding, char* area,
              size_t area_size, std::string* text) {
  std::memset(area, 0, area_size);
  if (length > 0) {
    if (!reader.ReadBytes(area, static_cast<int32_t>(length))) return false;
    for (uint32_t i = 0; i < length; ++i) {
      area[i] = static_cast<char>(decoding[static_cast<unsigned char>(area[i])]);
    }
  }
  const void* end = std::memchr(area, 0, area_size);
  text->assign(area, end != nullptr ? static_cast<const char*>(end) - area : area_size);
  return true;
}

void AppendWord(std::vector<unsigned char>& out, uint32_t v, const unsigned char* encoding) {
  for (int shift = 0; shift < 32; shift += 8) {
    const unsigned char b = static_cast<unsigned char>(v >> shift);
    out.push_back(encoding != nullptr ? encoding[b] : b);
  }
}

void AppendText(std::vector<unsigned char>& out, const std::string& text,
                const unsigned char* encoding) {
  AppendWord(out, static_cast<uint32_t>(text.size()), encoding);
  for (char c : text) out.push_back(encoding[static_cast<unsigned char>(c)]);
}

// Creates the folder named before each backslash of the path's folder part,
// shortest first, so that "a\b\c\AutoUpdate.cfg" makes "a", "a\b", "a\b\c".
// Only the backslash counts here; failures are left for the open to notice.
void CreateFoldersAlongBackslashes(const std::string& path) {
  const size_t last = path.rfind('\\');
  if (last == std::string::npos) return;
  for (size_t cut = path.find('\\');; cut = path.find('\\', cut + 1)) {
    const std::string folder = path.substr(0, cut);
    if (!folder.empty() && !plat::IsDirectory(folder.c_str())) plat::MakeFolder(folder.c_str());
    if (cut == last) break;
  }
}

}  // namespace

bool ConfigStore::KeyLess::operator()(const std::string& a, const std::string& b) const {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);  // memcmp is unsigned
  return c != 0 ? c < 0 : a.size() < b.size();
}

ConfigStore::ConfigStore() : state_(new State) {
  BuildTables(state_->encoding, state_->decoding);
}

ConfigStore::~ConfigStore() = default;

bool ConfigStore::Load(const char* path) {
  state_->entries.clear();
  state_->path = path != nullptr ? path : "";
  std::FILE* f = plat::OpenStream(state_->path.c_str(), "rb");
  if (f == nullptr) return true;

  ByteBuffer buffer;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && size <= 0x7FFFFFFF && buffer.Resize(static_cast<int32_t>(size));
  ok = ok && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok && size > 0) {
    // A short read leaves zeros, which the record checks then refuse.
    (void)std::fread(buffer.Data(), 1, static_cast<size_t>(size), f);
  }
  std::fclose(f);
  if (!ok) return false;
  return LoadFromBuffer(buffer);
}

bool ConfigStore::LoadFromBuffer(const ByteBuffer& bytes) {
  state_->entries.clear();
  ByteReader reader;
  (void)reader.Attach(bytes, false);  // an empty buffer leaves the reader at its end
  const unsigned char* decoding = state_->decoding;
  char key_area[kMaxKeyLength + 1];
  char value_area[kMaxValueLength + 1];
  std::string key, value;
  while (!reader.AtEnd()) {
    if (static_cast<uint32_t>(reader.ReadInt32()) != kRecordTag) return false;
    const uint32_t key_length = DecodeWord(reader.ReadInt32(), decoding);
    if (key_length > kMaxKeyLength) return false;
    if (!ReadText(reader, key_length, decoding, key_area, sizeof key_area, &key)) return false;
    const uint32_t value_length = DecodeWord(reader.ReadInt32(), decoding);
    if (value_length > kMaxValueLength) return false;
    if (!ReadText(reader, value_length, decoding, value_area, sizeof value_area, &value)) {
      return false;
    }
    state_->entries[key] = value;
  }
  return true;
}

void ConfigStore::Set(const char* key, const char* value) {
  state_->entries[key != nullptr ? key : ""] = value != nullptr ? value : "";
}

std::vector<unsigned char> ConfigStore::FileImage() const {
  std::vector<unsigned char> out;
  for (const auto& entry : state_->entries) {
    if (entry.first.size() > kMaxKeyLength || entry.second.size() > kMaxValueLength) continue;
    AppendWord(out, kRecordTag, nullptr);
    AppendText(out, entry.first, state_->encoding);
    AppendText(out, entry.second, state_->encoding);
  }
  return out;
}

void ConfigStore::Save() {
  if (state_->entries.empty() || state_->path.empty()) return;
  CreateFoldersAlongBackslashes(state_->path);
  const std::vector<unsigned char> image = FileImage();
  (void)WriteFileReplacing(state_->path.c_str(), image.data(), image.size());
}

const ConfigStore::EntryMap& ConfigStore::Entries() const { return state_->entries; }

const std::string& ConfigStore::Path() const { return state_->path; }

unsigned char ConfigStore::EncodeByte(unsigned char b) const { return state_->encoding[b]; }

unsigned char ConfigStore::DecodeByte(unsigned char b) const { return state_->decoding[b]; }
