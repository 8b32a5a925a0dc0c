// Key files of the package signature: one key per file, its 32 bytes as 64
// hex digits and a line end.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "update/ed25519.h"

namespace spltool {

// Creates a new file holding `text`; fails when the path exists already.
// With ownerOnly the file is readable and writable by its owner alone from
// the moment it exists (mode 0600; on Windows a protected ACL for the owner).
// A file left incomplete by a failed write is removed.
bool CreateNewFile(const std::string& path, const std::string& text, bool ownerOnly, std::string* error);

// Reads a key file (64 hex digits, or 44 characters of base64; surrounding
// white space ignored).
bool ReadKeyFile(const std::string& path, std::array<uint8_t, kEd25519KeySize>* key, std::string* error);
bool ReadPrivateKeyFile(const std::string& path, Ed25519PrivateKey* key, std::string* error);

}  // namespace spltool
