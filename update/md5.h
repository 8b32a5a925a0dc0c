// MD5 digests (RFC 1321), as the package index records them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct Md5Digest {
  std::array<uint8_t, 16> bytes{};

  bool operator==(const Md5Digest& o) const { return bytes == o.bytes; }
  bool operator!=(const Md5Digest& o) const { return bytes != o.bytes; }
  bool operator<(const Md5Digest& o) const { return bytes < o.bytes; }
  // 32 lower-case hex digits.
  std::string Hex() const;
};

// Digest of n bytes at data, in one pass. data may be null when n is 0.
Md5Digest Md5(const void* data, size_t n);
