// What a build with the publisher's public key demands of a package before
// and while it is installed: the signature block after the index records
// (signature, expiry, serial not below the installed one) and each entry's
// signed SHA-256. A build without a key accepts every package as before.
// One object per update, used on the update thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "update/ed25519.h"
#include "update/package_signature.h"
#include "update/sha256.h"
#include "update/spl_package.h"

class PackageTrust {
 public:
  // Takes the key of this run: the test override if one is set, otherwise
  // the build setting.
  PackageTrust();

  // Runs once the index records have parsed, before any entry is requested.
  // With a key: checks the block and writes one log line either way; on a
  // refusal sets state ServerFailed and returns false. Without a key: logs
  // that packages are not checked and returns true.
  bool CheckIndex(const SplFileHeader& header, const uint8_t* index, size_t length, size_t recordsEnd,
                  const SplIndex& parsed, const char* baseFolder);
  // The signed SHA-256 of the entry with this index name; empty without a
  // key.
  std::optional<Sha256Digest> EntryDigest(const std::string& name) const;
  // After a run that found every entry up to date or installed: records the
  // package's serial in the install folder (only with a verified package).
  void RecordInstalled(const char* baseFolder) const;

  bool Keyed() const { return keyed_; }

  // Tests set the key at run time: null restores the build setting, "" runs
  // without a key, anything else must be a key text (64 hex digits or 44
  // characters of base64); false, with nothing changed, when it is not.
  static bool SetPublicKeyForTest(const char* keyText);

 private:
  bool keyed_ = false;
  Ed25519PublicKey key_{};
  bool verified_ = false;
  uint64_t serial_ = 0;
  std::map<std::string, Sha256Digest, SplNameLess> digests_;
};
