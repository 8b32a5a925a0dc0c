/*
 * Runs the verify command. Verify reads the optional public key, opens the package and its index
 * through OpenPackage, checks the signature block when a key is given, then calls VerifyEntry for
 * each index entry, stopping at the first one that fails. Every failure writes one "spltool: "
 * line to err and returns kExitFailed; success writes a single summary line to out. The data and
 * unpacked buffers are shared by all the VerifyEntry calls.
 */
#include <ctime>
#include <vector>

#include "tools/spltool/key_file.h"
#include "tools/spltool/package_reader.h"
#include "tools/spltool/spltool.h"
#include "tools/spltool/text_format.h"
#include "update/md5.h"
#include "update/package_signature.h"

namespace spltool {

namespace {

// Runs the updater's checks on one entry: its header, the ranges it asks
// for, the unpacking and the digests (SHA-256 only when `sha256` is not
// null). Empty on success, else the failed check.
std::string VerifyEntry(PackageReader& reader, const SplIndexEntry& e, const Sha256Digest* sha256,
                        std::vector<uint8_t>* data, std::vector<uint8_t>* unpacked) {
  // A negative offset would ask ReadRange for bytes before the start of the file.
  if (e.offset < 0) return "entry offset is negative";
  std::vector<uint8_t> bytes;
  // ReadRange can return fewer bytes than requested at the end of the file; the actual length is
  // passed on so the decoder judges it.
  if (!reader.ReadRange(e.offset, kSplEntryHeaderSize, &bytes)) return "cannot read the entry header";
  SplEntryHeader h;
  SplEntryCheck hc = DecodeSplEntryHeader(bytes.data(), bytes.size(), &h);
  if (hc != SplEntryCheck::Ok) return Describe(hc);
  // Both size limits are checked before anything is read or allocated at sizes taken from the
  // header.
  if (h.storedSize > kSplMaxRangeSize) {
    return "entry storedSize exceeds the largest range the updater fetches (104857599 bytes)";
  }
  if (h.unpackedSize > kSplMaxUnpackedSize) return "entry unpackedSize leaves no room for the installer's buffer";
  // The data starts right after the fixed-size entry header; the sum is done in 64 bits so the
  // offset plus the header length cannot wrap.
  int64_t dataOffset = int64_t(e.offset) + int64_t(kSplEntryHeaderSize);
  if (dataOffset + h.storedSize > reader.Size()) return "entry data extends beyond the end of the package";
  if (!reader.ReadRange(dataOffset, size_t(h.storedSize), data)) return "cannot read the entry data";
  // 256 spare bytes beyond the announced size, as EntryUnpack allows, so a stream that inflates
  // slightly too long is reported as the wrong length instead of being cut to fit.
  unpacked->resize(size_t(h.unpackedSize) + 256);
  SplUnpackCheck uc = UnpackSplEntryData(h, data->data(), data->size(), unpacked->data(), unpacked->size());
  if (uc != SplUnpackCheck::Ok) return Describe(uc);
  // Both digests cover exactly unpackedSize bytes, never the spare room.
  if (Md5(unpacked->data(), size_t(h.unpackedSize)) != e.digest) {
    return "MD5 of the unpacked data differs from the index digest";
  }
  if (sha256 != nullptr && Sha256(unpacked->data(), size_t(h.unpackedSize)) != *sha256) {
    return "SHA-256 of the unpacked data differs from the signed digest";
  }
  return std::string();
}

}  // namespace

int Verify(const std::string& package, std::ostream& out, std::ostream& err) {
  return Verify(package, std::string(), out, err);
}

// The key file is read before the package is opened, so a bad key fails without touching the
// package.
int Verify(const std::string& package, const std::string& publicKeyFile, std::ostream& out, std::ostream& err) {
  Ed25519PublicKey key;
  const bool keyed = !publicKeyFile.empty();
  if (keyed) {
    std::string error;
    if (!ReadKeyFile(publicKeyFile, &key, &error)) {
      err << "spltool: " << error << "\n";
      return kExitFailed;
    }
  }
  PackageReader reader;
  PackageIndex index;
  if (!OpenPackage(package, &reader, &index, err)) return kExitFailed;
  SplSignatureBlock block;
  if (keyed) {
    // As a build with this key checks it, on this machine's clock, but with
    // no installed serial to compare against.
    SplSignatureCheck sc = CheckSplSignature(index.headerBytes.data(), index.indexBytes.data(),
                                             index.indexBytes.size(), index.recordsEnd, index.header.entryCount,
                                             key, int64_t(std::time(nullptr)), 0, &block);
    if (sc != SplSignatureCheck::Ok) {
      err << "spltool: " << package << ": " << Describe(sc);
      if (sc == SplSignatureCheck::Expired) err << " (" << FormatUtc(block.expires) << ")";
      err << "\n";
      return kExitFailed;
    }
  }
  // Buffers grow to the largest entry and are reused, as in the installer.
  std::vector<uint8_t> data, unpacked;
  // The first failing entry ends the run; later entries are not checked.
  for (const auto& kv : index.entries) {
    // The signature block holds one SHA-256 per index record and is looked up by the entry's
    // record number, not by its position in the iteration.
    const Sha256Digest* sha256 = keyed ? &block.digests[size_t(kv.second.record)] : nullptr;
    std::string failure = VerifyEntry(reader, kv.second, sha256, &data, &unpacked);
    if (!failure.empty()) {
      // The entry name goes through PrintableName, so control bytes in a name cannot reach the
      // terminal as they are.
      err << "spltool: " << package << ": entry " << PrintableName(kv.first) << ": " << failure << "\n";
      return kExitFailed;
    }
  }
  out << package << ": ok, " << index.entries.size() << " entries";
  if (keyed) {
    // An expires value of 0 means the package never expires, as in PackOptions.
    out << ", signature good, serial " << block.serial << ", "
        << (block.expires ? "expires " + FormatUtc(block.expires) : std::string("never expires"));
  }
  out << "\n";
  return kExitOk;
}

}  // namespace spltool
