#include "update/crypto_init.h"

#include <gcrypt.h>

namespace {

bool InitialiseOnce() {
  if (!gcry_check_version(GCRYPT_VERSION)) return false;
  // Only public data (package bytes, file contents) is digested: no secure
  // memory pool is needed, and without one libgcrypt raises no privilege
  // warnings.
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
