/*
 * Hex text and one-pass MD5 digests through libgcrypt, initialized first by CryptoInit.
 */
#include "update/md5.h"

#include <gcrypt.h>

#include "update/crypto_init.h"
#include "update/hex_text.h"

std::string Md5Digest::Hex() const { return HexText(bytes.data(), bytes.size()); }

Md5Digest Md5(const void* data, size_t n) {
  CryptoInit();
  Md5Digest d;
  // Gives the hash call a non-null pointer when data is null.
  static const uint8_t kNothing = 0;
  gcry_md_hash_buffer(GCRY_MD_MD5, d.bytes.data(), data ? data : &kNothing, n);
  return d;
}
