#include "update/crypto_init.h"

#include <gcrypt.h>

namespace {

bool InitialiseOnce() {
  if (!gcry_check_version(GCRYPT_VERSION)) return false;
  // The updater handles only public data (package bytes, file contents,
  // the publisher's public key). The one secret, the publisher's signing
  // key, lives briefly in the package tool on the publisher's own machine,
  // which wipes its copies; a secure memory pool would add privilege
  // warnings and nothing the tool needs.
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  return true;
}

}  // namespace

bool CryptoInit() {
  // A function-local static is initialised exactly once even when several
  // threads arrive together.
  static const bool ok = InitialiseOnce();
  return ok;
}
