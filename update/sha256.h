// SHA-256 digests (FIPS 180-4), as the package signature block records them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct Sha256Digest {
  std::array<uint8_t, 32> bytes{};

  bool operator==(const Sha256Digest& o) const { return bytes == o.bytes; }
  bool operator!=(const Sha256Digest& o) const { return bytes != o.bytes; }
  // 64 lower-case hex digits.
  std::string Hex() const;
};

// Digest of n bytes at data, in one pass. data may be null when n is 0.
Sha256Digest Sha256(const void* data, size_t n);
