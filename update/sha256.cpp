/*
 * Hex text and one-pass SHA-256 digests through libgcrypt, after CryptoInit.
 */
#include "update/sha256.h"

#include <gcrypt.h>

#include "update/crypto_init.h"
#include "update/hex_text.h"

std::string Sha256Digest::Hex() const { return HexText(bytes.data(), bytes.size()); }

Sha256Digest Sha256(const void* data, size_t n) {
  CryptoInit();
  Sha256Digest d;
  // Non-null address passed when data is null, as with n 0.
  static const uint8_t kNothing = 0;
  gcry_md_hash_buffer(GCRY_MD_SHA256, d.bytes.data(), data ? data : &kNothing, n);
  return d;
}
