// Ed25519 signatures (RFC 8032) over libgcrypt. Keys are the raw 32-byte
// values of RFC 8032: the public key is the encoded point A, the private key
// the 32-byte seed from which both the signing scalar and A are derived.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr size_t kEd25519KeySize = 32;
constexpr size_t kEd25519SignatureSize = 64;

using Ed25519PublicKey = std::array<uint8_t, kEd25519KeySize>;
// R followed by S, as RFC 8032 encodes a signature.
using Ed25519Signature = std::array<uint8_t, kEd25519SignatureSize>;

// The seed; wiped when it goes out of scope.
struct Ed25519PrivateKey {
  std::array<uint8_t, kEd25519KeySize> seed{};
  Ed25519PrivateKey() = default;
  Ed25519PrivateKey(const Ed25519PrivateKey&) = default;
  Ed25519PrivateKey& operator=(const Ed25519PrivateKey&) = default;
  ~Ed25519PrivateKey();
};

// A new key pair from libgcrypt's strong random source.
bool Ed25519Generate(Ed25519PrivateKey* privateKey, Ed25519PublicKey* publicKey);
// The public key that belongs to a seed.
bool Ed25519PublicFromPrivate(const Ed25519PrivateKey& privateKey, Ed25519PublicKey* publicKey);
bool Ed25519Sign(const Ed25519PrivateKey& privateKey, const uint8_t* message, size_t n,
                 Ed25519Signature* signature);
// True only when the signature is valid for the message under the key.
bool Ed25519Verify(const Ed25519PublicKey& publicKey, const uint8_t* message, size_t n,
                   const Ed25519Signature& signature);

// A key written as text: 64 hex digits or 44 characters of base64, with
// surrounding white space ignored. False for anything else.
bool ParseEd25519KeyText(std::string_view text, std::array<uint8_t, kEd25519KeySize>* key);
