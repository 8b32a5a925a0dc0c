/*
 * Wraps libgcrypt's EdDSA for raw 32-byte Ed25519 keys and 64-byte signatures. Each public
 * function first calls CryptoInit, then builds libgcrypt s-expressions held by Sexp, so they are
 * released on every return path. TokenBytes turns the values libgcrypt hands back into fixed-size
 * arrays, restoring dropped leading zeros. Seed bytes are zeroed by the private key's destructor
 * and in ParseEd25519KeyText's temporary copy.
 */
#include "update/ed25519.h"

#include <gcrypt.h>

#include <cstring>

#include "update/crypto_init.h"
#include "update/hex_text.h"

namespace {

// Owns one s-expression.
class Sexp {
 public:
  Sexp() = default;
  ~Sexp() { gcry_sexp_release(s_); }
  Sexp(const Sexp&) = delete;
  Sexp& operator=(const Sexp&) = delete;
  // Out hands libgcrypt the slot to fill; each Sexp in this file is filled exactly once.
  gcry_sexp_t* Out() { return &s_; }
  gcry_sexp_t Get() const { return s_; }

 private:
  gcry_sexp_t s_ = nullptr;
};

void Wipe(void* p, size_t n) {
  // Writes through a volatile pointer so the compiler cannot drop the zeroing as dead stores to
  // memory that is about to go away.
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  while (n--) *b++ = 0;
}

// The value of the sub-list `(token value)` of s as exactly n bytes. libgcrypt
// may hand back a value without its leading zero bytes; they are restored.
bool TokenBytes(gcry_sexp_t s, const char* token, uint8_t* out, size_t n) {
  Sexp list;
  *list.Out() = gcry_sexp_find_token(s, token, 0);
  if (list.Get() == nullptr) return false;
  size_t length = 0;
  const char* data = gcry_sexp_nth_data(list.Get(), 1, &length);
  // A value longer than n is refused, not truncated; with n 32 and length 31, one zero byte is
  // written, then the 31 bytes.
  if (data == nullptr || length > n) return false;
  std::memset(out, 0, n - length);
  std::memcpy(out + (n - length), data, length);
  return true;
}

bool PrivateKeySexp(const Ed25519PrivateKey& key, Sexp* out) {
  return gcry_sexp_build(out->Out(), nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))",
                         int(key.seed.size()), key.seed.data()) == 0;
}

// EdDSA hashes the message itself (with SHA-512 for Ed25519): the value is
// the message as it stands.
bool DataSexp(const uint8_t* message, size_t n, Sexp* out) {
  // Gives the build an address to read from even when the message is empty and message itself may
  // be null; with n 0, no byte is used.
  static const uint8_t kNothing = 0;
  return gcry_sexp_build(out->Out(), nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))", int(n),
                         n ? message : &kNothing) == 0;
}

}  // namespace

Ed25519PrivateKey::~Ed25519PrivateKey() { Wipe(seed.data(), seed.size()); }

bool Ed25519Generate(Ed25519PrivateKey* privateKey, Ed25519PublicKey* publicKey) {
  if (!CryptoInit()) return false;
  Sexp params, pair;
  if (gcry_sexp_build(params.Out(), nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))") != 0) return false;
  if (gcry_pk_genkey(pair.Out(), params.Get()) != 0) return false;
  Sexp secret;
  *secret.Out() = gcry_sexp_find_token(pair.Get(), "private-key", 0);
  if (secret.Get() == nullptr) return false;
  // The seed is the private key's "d" value, taken from the generated pair.
  if (!TokenBytes(secret.Get(), "d", privateKey->seed.data(), privateKey->seed.size())) return false;
  // The public key is derived again rather than read from the pair, so the
  // two files can never disagree.
  return Ed25519PublicFromPrivate(*privateKey, publicKey);
}

bool Ed25519PublicFromPrivate(const Ed25519PrivateKey& privateKey, Ed25519PublicKey* publicKey) {
  if (!CryptoInit()) return false;
  Sexp key;
  if (!PrivateKeySexp(privateKey, &key)) return false;
  gcry_ctx_t ctx = nullptr;
  if (gcry_mpi_ec_new(&ctx, key.Get(), nullptr) != 0) return false;
  // "q@eddsa" asks for the point in its EdDSA encoding, computed from d.
  gcry_mpi_t q = gcry_mpi_ec_get_mpi("q@eddsa", ctx, 1);
  gcry_ctx_release(ctx);
  if (q == nullptr) return false;
  bool ok = false;
  // libgcrypt can return the encoded point either as an opaque byte string or as an integer; the
  // opaque form is accepted only when it is exactly 256 bits long.
  if (gcry_mpi_get_flag(q, GCRYMPI_FLAG_OPAQUE)) {
    unsigned int bits = 0;
    const void* bytes = gcry_mpi_get_opaque(q, &bits);
    if (bytes != nullptr && bits == 8 * kEd25519KeySize) {
      std::memcpy(publicKey->data(), bytes, kEd25519KeySize);
      ok = true;
    }
  } else {
    // An integer drops leading zero bytes; they are put back in front.
    uint8_t bytes[kEd25519KeySize];
    size_t written = 0;
    // The unsigned big-endian print may write fewer than 32 bytes when the value has leading
    // zeros.
    if (gcry_mpi_print(GCRYMPI_FMT_USG, bytes, sizeof bytes, &written, q) == 0 && written <= sizeof bytes) {
      std::memset(publicKey->data(), 0, kEd25519KeySize - written);
      std::memcpy(publicKey->data() + (kEd25519KeySize - written), bytes, written);
      ok = true;
    }
  }
  gcry_mpi_release(q);
  return ok;
}

bool Ed25519Sign(const Ed25519PrivateKey& privateKey, const uint8_t* message, size_t n,
                 Ed25519Signature* signature) {
  if (!CryptoInit()) return false;
  Sexp key, data, result;
  if (!PrivateKeySexp(privateKey, &key) || !DataSexp(message, n, &data)) return false;
  if (gcry_pk_sign(result.Out(), data.Get(), key.Get()) != 0) return false;
  // libgcrypt returns r and s as separate tokens; each is padded to 32 bytes, which yields the R
  // followed by S layout of Ed25519Signature.
  return TokenBytes(result.Get(), "r", signature->data(), 32) &&
         TokenBytes(result.Get(), "s", signature->data() + 32, 32);
}

bool Ed25519Verify(const Ed25519PublicKey& publicKey, const uint8_t* message, size_t n,
                   const Ed25519Signature& signature) {
  if (!CryptoInit()) return false;
  Sexp key, data, sig;
  if (gcry_sexp_build(key.Out(), nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      int(publicKey.size()), publicKey.data()) != 0) {
    return false;
  }
  if (!DataSexp(message, n, &data)) return false;
  if (gcry_sexp_build(sig.Out(), nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                      signature.data() + 32) != 0) {
    return false;
  }
  // A failure to build the key, data or signature returns false too, so true means only that
  // libgcrypt accepted the signature.
  return gcry_pk_verify(sig.Get(), data.Get(), key.Get()) == 0;
}

bool ParseEd25519KeyText(std::string_view text, std::array<uint8_t, kEd25519KeySize>* key) {
  text = TrimSpace(text);
  std::array<uint8_t, kEd25519KeySize> bytes{};
  // Hex is tried first, then base64; key is written only when one of them succeeds.
  bool ok = ParseHexText(text, bytes.data(), bytes.size()) || ParseBase64Text(text, bytes.data(), bytes.size());
  if (ok) *key = bytes;
  // The temporary is zeroed on both outcomes because it may hold a private seed.
  Wipe(bytes.data(), bytes.size());
  return ok;
}
