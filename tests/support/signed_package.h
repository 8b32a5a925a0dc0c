// Signs a package made by spltool or laid out by hand, as the publisher's
// tool would: appends the signature block to the index (which must close
// the file) and fixes indexSize. Tests use it to sign packages whose
// entries they have bent on purpose.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "update/ed25519.h"
#include "update/package_signature.h"

namespace autest {

struct SigningOptions {
  uint64_t serial = 1;
  uint64_t expires = 0;
  // Called with the block before it is signed (to sign wrong digests, say).
  std::function<void(SplSignatureBlock*)> bend;
};

// The SHA-256 of each record's entry is taken from the package itself (zero
// digest where the entry cannot be unpacked). False when the bytes are not a
// package whose index ends the file.
bool SignPackage(std::string* package, const Ed25519PrivateKey& key, const SigningOptions& options = {});

// A key pair for tests, made once per process.
const Ed25519PrivateKey& TestPrivateKey();
const Ed25519PublicKey& TestPublicKey();
std::string TestPublicKeyHex();

}  // namespace autest
