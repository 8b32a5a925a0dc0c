/*
 * Reads a key file into a fixed-size key. It reads at most 256 bytes, hands the text to
 * ParseEd25519KeyText and zeroes the text buffer afterwards, on success or failure.
 */
#include "tools/spltool/key_file.h"

#include <cstdio>
#include <string_view>

#include "platform/file.h"

namespace spltool {

namespace {

// Zeroes through a volatile pointer so the stores to the secret text are not dropped as dead
// before clear().
void Wipe(std::string* s) {
  volatile char* p = s->empty() ? nullptr : &(*s)[0];
  for (size_t i = 0; i < s->size(); ++i) p[i] = 0;
  s->clear();
}

}  // namespace

bool ReadKeyFile(const std::string& path, std::array<uint8_t, kEd25519KeySize>* key, std::string* error) {
  std::FILE* f = plat::OpenStream(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot open " + path;
    return false;
  }
  // A key file is a line of text; anything much longer is not one.
  std::string text(256, '\0');
  size_t got = std::fread(&text[0], 1, text.size(), f);
  std::fclose(f);
  text.resize(got);
  // A read that fills all 256 bytes means the file may be longer, so it is refused without
  // parsing.
  bool ok = got < 256 && ParseEd25519KeyText(text, key);
  Wipe(&text);
  if (!ok) *error = path + " does not hold a key (64 hex digits expected)";
  return ok;
}

bool ReadPrivateKeyFile(const std::string& path, Ed25519PrivateKey* key, std::string* error) {
  return ReadKeyFile(path, &key->seed, error);
}

}  // namespace spltool
