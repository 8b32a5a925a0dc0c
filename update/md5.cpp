#include "update/md5.h"

#include <gcrypt.h>

#include "update/crypto_init.h"

std::string Md5Digest::Hex() const {
  static const char kDigits[] = "0123456789abcdef";
  std::string s(32, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    s[2 * i] = kDigits[bytes[i] >> 4];
    s[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return s;
}

Md5Digest Md5(const void* data, size_t n) {
  CryptoInit();
  Md5Digest d;
  static const uint8_t kNothing = 0;
  gcry_md_hash_buffer(GCRY_MD_MD5, d.bytes.data(), data ? data : &kNothing, n);
  return d;
}
