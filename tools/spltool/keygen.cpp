/*
 * Makes a new Ed25519 key pair and writes each key as hex text plus a line end into a file of its
 * own, the private one owner-only. Both paths are checked before a key is generated. The private
 * file is written first and its text buffer zeroed, and if the public file then cannot be created
 * the private file is removed again.
 */
#include <string>

#include "platform/file.h"
#include "tools/spltool/key_file.h"
#include "tools/spltool/spltool.h"
#include "update/hex_text.h"

namespace spltool {

int Keygen(const std::string& privateKeyFile, const std::string& publicKeyFile, std::ostream& out,
           std::ostream& err) {
  // Compares spellings only; two different strings naming one file make the second CreateNewFile
  // fail, which then removes the private file.
  if (privateKeyFile == publicKeyFile) {
    err << "spltool: the private and the public key need files of their own\n";
    return kExitFailed;
  }
  // Checked first so that a refusal leaves nothing behind; the creation
  // itself still refuses a file that appears meanwhile.
  for (const std::string* path : {&privateKeyFile, &publicKeyFile}) {
    // A file that exists already stops the run before any key is generated.
    if (plat::Exists(path->c_str())) {
      err << "spltool: " << *path << " exists already; keygen never replaces a key\n";
      return kExitFailed;
    }
  }
  Ed25519PrivateKey privateKey;
  Ed25519PublicKey publicKey;
  if (!Ed25519Generate(&privateKey, &publicKey)) {
    err << "spltool: libgcrypt could not make a key pair\n";
    return kExitFailed;
  }
  std::string privateText = HexText(privateKey.seed.data(), privateKey.seed.size()) + "\n";
  const std::string publicText = HexText(publicKey.data(), publicKey.size());
  std::string error;
  bool ok = CreateNewFile(privateKeyFile, privateText, true, &error);
  // The private key's text is zeroed as soon as the write was attempted, whether it succeeded or
  // not.
  for (char& c : privateText) c = 0;
  if (!ok) {
    err << "spltool: " << error << "\n";
    return kExitFailed;
  }
  // The public file is not owner-only, since its key is printed and built into the updater anyway.
  if (!CreateNewFile(publicKeyFile, publicText + "\n", false, &error)) {
    // A private key without its public half is of no use to anyone.
    plat::RemoveFile(privateKeyFile.c_str());
    err << "spltool: " << error << "\n";
    return kExitFailed;
  }
  out << "private key written to " << privateKeyFile << " (owner-only; keep it secret and off the build machines)\n"
      << "public key written to " << publicKeyFile << ": " << publicText << "\n"
      << "build the updater with -DAUTOUPDATE_PUBLIC_KEY=" << publicText << "\n";
  return kExitOk;
}

}  // namespace spltool
