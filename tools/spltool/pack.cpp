/*
 * Builds a package from a folder. CollectFiles walks the folder, checks each regular file against
 * the updater's limits and sorts the files by SplNameLess. Pack then writes a zeroed header
 * placeholder to package+".tmp" and appends each file as an entry header followed by zlib or
 * stored data. After the last file it appends the index, with the signature block when signing,
 * and finally rewrites the real header at offset 0. The temporary file is renamed over the package
 * only when every step succeeded, and PackageWriter deletes it otherwise. Every offset and size is
 * kept within signed 32 bits, and each range the updater fetches is kept within kSplMaxRangeSize.
 */
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/file.h"
#include "tools/spltool/key_file.h"
#include "tools/spltool/native_path.h"
#include "tools/spltool/spltool.h"
#include "update/md5.h"
#include "update/hex_text.h"
#include "update/package_signature.h"
#include "update/spl_package.h"

namespace spltool {

namespace fs = std::filesystem;

namespace {

// size is taken during the walk; ReadWholeFile later reads exactly that many bytes.
struct SourceFile {
  std::string name;  // "/" + relative path with "/" separators
  std::string path;  // narrow path for the platform layer
  uint64_t size = 0;
};

// Collects the regular files under `folder`, sorted as the updater handles
// them. False (with a message) on the first file that cannot be carried.
bool CollectFiles(const std::string& folder, const std::vector<fs::path>& exclude, const fs::path& secret,
                  const PackOptions& options, std::vector<SourceFile>* files, std::ostream& out,
                  std::ostream& err) {
  // ec tracks only the walk itself; per-file errors go to fileEc, so a file whose status cannot be
  // read is skipped as not regular instead of stopping the walk.
  std::error_code ec;
  fs::path root = PathFromNarrow(folder);
  if (!fs::is_directory(root, ec)) {
    err << "spltool: " << folder << " is not a folder\n";
    return false;
  }
  // If the iterator cannot be opened, ec is set, the loop body never runs and the check after the
  // loop reports the folder.
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc)) continue;
    fs::path full = it->path();
    // Canonical forms let the package, its temporary file and the signing key be recognised inside
    // the folder whatever spelling was given for them.
    const fs::path canonical = fs::weakly_canonical(full, fileEc);
    // The package and its .tmp file are skipped, so a package written into the packed folder is
    // not packed into itself.
    if (std::find(exclude.begin(), exclude.end(), canonical) != exclude.end()) continue;
    // Checked only when signing; a match stops the whole run instead of skipping the file.
    if (!secret.empty() && canonical == secret) {
      err << "spltool: the private key " << options.signKeyFile << " lies inside " << folder
          << " and would be shipped to every client; keep it outside the packed folder\n";
      return false;
    }
    SourceFile f;
    if (!NarrowFromPath(full, &f.path)) {
      err << "spltool: a file name under " << folder << " cannot be written in the system code page\n";
      return false;
    }
    // Each component of the path relative to the root is prefixed with "/", so a file at a\b.txt
    // under the root is named "/a/b.txt" whatever the platform separator.
    for (const fs::path& part : full.lexically_relative(root)) {
      std::string narrow;
      NarrowFromPath(part, &narrow);
      f.name += "/" + narrow;
    }
    if (f.name.size() > size_t(kSplMaxNameLength)) {
      err << "spltool: " << f.path << ": name is longer than 511 bytes\n";
      return false;
    }
    if (!IsSafeSplName(f.name)) {
      err << "spltool: " << f.path << ": the updater refuses the name " << f.name
          << " (colon, \"..\", device name, or a part ending in a dot or space)\n";
      return false;
    }
    // Taken from the directory entry; ReadWholeFile insists the file still holds exactly this many
    // bytes.
    f.size = it->file_size(fileEc);
    if (fileEc) {
      err << "spltool: " << f.path << ": cannot take its size\n";
      return false;
    }
    // With --skip-empty the file is left out and the walk goes on; without it the whole run stops.
    if (f.size == 0) {
      if (options.skipEmpty) {
        out << "skipped empty file " << f.name << "\n";
        continue;
      }
      err << "spltool: " << f.path << ": empty file cannot be carried (an entry holds at least one byte); "
          << "use --skip-empty to leave it out\n";
      return false;
    }
    if (f.size > uint64_t(kSplMaxUnpackedSize)) {
      err << "spltool: " << f.path << ": file is too large for the updater (at most "
          << kSplMaxUnpackedSize << " bytes)\n";
      return false;
    }
    files->push_back(std::move(f));
  }
  if (ec) {
    err << "spltool: cannot walk " << folder << ": " << ec.message() << "\n";
    return false;
  }
  SplNameLess less;
  // The position in this order later becomes each entry's ordinal in MakeKey.
  std::sort(files->begin(), files->end(), [&](const SourceFile& a, const SourceFile& b) { return less(a.name, b.name); });
  // Checked after the walk, so a folder of nothing but empty files fails here even with
  // --skip-empty.
  if (files->empty()) {
    err << "spltool: " << folder << " holds no file to pack (a package needs at least one entry)\n";
    return false;
  }
  return true;
}

// Reads in chunks of at most 64 MiB (1 << 26 bytes) until the recorded size is filled; a read of 0
// or less means the file shrank or failed, and the result is false.
bool ReadWholeFile(const SourceFile& f, std::vector<uint8_t>* buffer) {
  plat::File file = plat::File::OpenRead(f.path.c_str());
  if (!file.IsOpen()) return false;
  buffer->resize(size_t(f.size));
  size_t done = 0;
  while (done < buffer->size()) {
    size_t chunk = std::min<size_t>(buffer->size() - done, size_t(1) << 26);
    int64_t got = file.Read(buffer->data() + done, chunk);
    if (got <= 0) return false;
    done += size_t(got);
  }
  uint8_t extra;
  // One more byte read must find the end of the file; otherwise the file grew after its size was
  // taken.
  return file.Read(&extra, 1) == 0;  // the file did not grow meanwhile
}

// The key identifies the entry: part of the name's digest, made distinct by
// the entry's position in the package.
SplKey MakeKey(const std::string& name, uint32_t ordinal) {
  // Bytes 0 to 11 come from the MD5 of the name and bytes 12 to 15 hold the ordinal little-endian,
  // so ordinal 258 gives 02 01 00 00.
  Md5Digest d = Md5(name.data(), name.size());
  SplKey key;
  std::memcpy(key.data(), d.bytes.data(), 12);
  for (int i = 0; i < 4; ++i) key[12 + i] = uint8_t(ordinal >> (8 * i));
  return key;
}

// Owns the temporary output file: unless Committed was called, the destructor closes it and
// deletes the path, so every early return in Pack removes the partial package.
class PackageWriter {
 public:
  explicit PackageWriter(std::string path) : path_(std::move(path)) {}
  ~PackageWriter() {
    if (file_) std::fclose(file_);
    if (!committed_) plat::RemoveFile(path_.c_str());
  }
  bool Open() {
    file_ = plat::OpenStream(path_.c_str(), "wb");
    return file_ != nullptr;
  }
  // A zero-length write succeeds without touching the stream.
  bool Write(const void* data, size_t n) { return n == 0 || std::fwrite(data, 1, n, file_) == n; }
  // Seeks back to offset 0 to overwrite the placeholder header; Pack calls it after everything
  // else has been appended.
  bool WriteAt0(const void* data, size_t n) { return std::fseek(file_, 0, SEEK_SET) == 0 && Write(data, n); }
  // Flush and the stream's error flag are checked before closing, since buffered fwrite errors may
  // surface only then; file_ is cleared so the destructor does not close it twice.
  bool Close() {
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
  }
  void Committed() { committed_ = true; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

}  // namespace

int Pack(const std::string& folder, const std::string& package, const PackOptions& options, std::ostream& out,
         std::ostream& err) {
  // All writing goes to package+".tmp"; the package path itself is touched only by the final
  // rename.
  const std::string temp = package + ".tmp";
  std::error_code ec;
  // Compared against each walked file's canonical path in CollectFiles.
  std::vector<fs::path> exclude = {fs::weakly_canonical(PathFromNarrow(package), ec),
                                   fs::weakly_canonical(PathFromNarrow(temp), ec)};
  // The key is read first: a signing run that cannot sign makes nothing.
  const bool sign = !options.signKeyFile.empty();
  Ed25519PrivateKey signingKey;
  if (sign) {
    std::string error;
    if (!ReadPrivateKeyFile(options.signKeyFile, &signingKey, &error)) {
      err << "spltool: " << error << "\n";
      return kExitFailed;
    }
  }
  // The serial and expiry are copied unconditionally but the block is used only when signing; Run
  // has already refused them without --sign.
  SplSignatureBlock block;
  block.serial = options.serial;
  block.expires = options.expires;

  std::vector<SourceFile> files;
  // Empty when not signing, which disables the key check in CollectFiles.
  const fs::path secret = sign ? fs::weakly_canonical(PathFromNarrow(options.signKeyFile), ec) : fs::path();
  if (!CollectFiles(folder, exclude, secret, options, &files, out, err)) return kExitFailed;
  // The entry count must fit the header's signed 32-bit entryCount.
  if (files.size() > size_t(INT32_MAX)) {
    err << "spltool: too many files\n";
    return kExitFailed;
  }

  PackageWriter writer(temp);
  if (!writer.Open()) {
    err << "spltool: cannot create " << temp << "\n";
    return kExitFailed;
  }
  // The header's fields are known only at the end; it is written last.
  uint8_t headerBytes[kSplFileHeaderSize] = {};
  // A placeholder of zeros, so that entry data starts at kSplFileHeaderSize; WriteAt0 replaces it
  // at the end.
  if (!writer.Write(headerBytes, sizeof headerBytes)) {
    err << "spltool: cannot write " << temp << "\n";
    return kExitFailed;
  }

  std::vector<SplIndexEntry> index;
  index.reserve(files.size());
  std::vector<uint8_t> content, packed;  // reused: memory follows the largest file
  // Offset of the next entry header, starting right after the file header.
  int64_t position = int64_t(kSplFileHeaderSize);
  size_t compressedCount = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const SourceFile& f = files[i];
    if (!ReadWholeFile(f, &content)) {
      err << "spltool: " << f.path << ": cannot read it whole (changed while packing?)\n";
      return kExitFailed;
    }
    plat::FileTime lastWrite;
    if (!plat::GetLastWriteTime(f.path.c_str(), &lastWrite)) {
      err << "spltool: " << f.path << ": cannot read its last-write time\n";
      return kExitFailed;
    }
    SplEntryHeader header;
    header.key = MakeKey(f.name, uint32_t(i));
    header.unpackedSize = int32_t(content.size());
    const uint8_t* data = content.data();
    size_t dataSize = content.size();
    if (!options.store) {
      // Only a stream shorter than the file, and short enough for one range,
      // is of use; zlib reports anything longer as a full buffer and the
      // file is stored instead.
      size_t room = std::min(content.size() - 1, size_t(kSplMaxRangeSize));
      packed.resize(std::max<size_t>(room, 1));
      uLongf zSize = uLongf(room);
      int rc = compress2(packed.data(), &zSize, content.data(), uLong(content.size()), options.level);
      if (rc == Z_OK && zSize < content.size()) {
        data = packed.data();
        dataSize = zSize;
        header.compression = kSplZlib;
        ++compressedCount;
      }
    }
    header.storedSize = int32_t(dataSize);
    // Stored data of a file larger than one range is refused here; compressed data already fits
    // within room.
    if (dataSize > size_t(kSplMaxRangeSize)) {
      err << "spltool: " << f.path << ": its data (" << dataSize
          << " bytes) exceeds the largest range the updater fetches (104857599 bytes)\n";
      return kExitFailed;
    }
    // Every entry must end at or below INT32_MAX because offsets are signed 32-bit; position is
    // int64_t, so the sum itself cannot overflow.
    if (position + int64_t(kSplEntryHeaderSize) + int64_t(dataSize) > INT32_MAX) {
      err << "spltool: " << f.path << ": the package would reach 2 GiB, beyond the reach of its 32-bit offsets\n";
      return kExitFailed;
    }
    uint8_t entryBytes[kSplEntryHeaderSize];
    EncodeSplEntryHeader(header, entryBytes);
    if (!writer.Write(entryBytes, sizeof entryBytes) || !writer.Write(data, dataSize)) {
      err << "spltool: cannot write " << temp << "\n";
      return kExitFailed;
    }

    SplIndexEntry e;
    e.name = f.name;
    // The digest covers the unpacked content, not the bytes as stored.
    e.digest = Md5(content.data(), content.size());
    // The offset of the entry header, not of its data.
    e.offset = int32_t(position);
    e.key = header.key;
    e.lastWriteLow = lastWrite.low;
    e.lastWriteHigh = lastWrite.high;
    index.push_back(std::move(e));
    // One SHA-256 per entry of unpacked content, in entry order, for the signature block.
    if (sign) block.digests.push_back(Sha256(content.data(), content.size()));
    position += int64_t(kSplEntryHeaderSize) + int64_t(dataSize);
  }

  std::vector<uint8_t> indexBytes = EncodeSplIndex(index);
  // The signature block follows the records inside the index.
  const size_t blockSize = sign ? SplSignatureBlockSize(block.digests.size()) : 0;
  // The index records and the signature block are fetched as one range, so their sum must fit
  // kSplMaxRangeSize.
  if (indexBytes.size() + blockSize > size_t(kSplMaxRangeSize)) {
    err << "spltool: the index (" << indexBytes.size() + blockSize
        << " bytes) exceeds the largest range the updater fetches (104857599 bytes)\n";
    return kExitFailed;
  }
  if (position + int64_t(indexBytes.size() + blockSize) > INT32_MAX) {
    err << "spltool: the package would reach 2 GiB, beyond the reach of its 32-bit offsets\n";
    return kExitFailed;
  }
  SplFileHeader fileHeader;
  fileHeader.entryCount = int32_t(index.size());
  fileHeader.indexOffset = int32_t(position);
  // indexSize already counts the signature block, so the header bytes passed to SignSplIndex state
  // the final size.
  fileHeader.indexSize = int32_t(indexBytes.size() + blockSize);
  // Encoded before signing, because SignSplIndex receives the final header bytes together with the
  // records.
  EncodeSplFileHeader(fileHeader, headerBytes);
  if (sign) {
    std::vector<uint8_t> blockBytes;
    if (!SignSplIndex(headerBytes, indexBytes, &block, signingKey, &blockBytes)) {
      err << "spltool: libgcrypt could not sign with " << options.signKeyFile << "\n";
      return kExitFailed;
    }
    // The block goes after the records, matching the blockSize counted above.
    indexBytes.insert(indexBytes.end(), blockBytes.begin(), blockBytes.end());
  }
  // The order matters: the index is appended at the end, then the seek back writes the header,
  // then Close flushes and reports any pending error.
  if (!writer.Write(indexBytes.data(), indexBytes.size()) || !writer.WriteAt0(headerBytes, sizeof headerBytes) ||
      !writer.Close()) {
    err << "spltool: cannot write " << temp << "\n";
    return kExitFailed;
  }
  // The writer is told to keep its file only after the rename succeeded, so a failed rename still
  // deletes the temporary file.
  if (!plat::RenameReplace(temp.c_str(), package.c_str())) {
    err << "spltool: cannot move " << temp << " to " << package << "\n";
    return kExitFailed;
  }
  writer.Committed();
  // Adds the index bytes, now including any signature block, so the report gives the final file
  // size.
  position += int64_t(indexBytes.size());
  out << "packed " << index.size() << " entries (" << compressedCount << " compressed, "
      << index.size() - compressedCount << " stored) into " << package << ", " << position << " bytes\n";
  if (sign) {
    Ed25519PublicKey publicKey;
    // Derives the public key so the output shows which key verifies the package.
    Ed25519PublicFromPrivate(signingKey, &publicKey);
    out << "signed: serial " << block.serial << ", "
        << (block.expires ? "expires " + FormatUtc(block.expires) : std::string("never expires"))
        << ", public key " << HexText(publicKey.data(), publicKey.size()) << "\n";
  }
  return kExitOk;
}

}  // namespace spltool
