// An entry's data made ready for installing: unpacked and digested on the
// download worker that fetched it, so that the update thread only checks
// the outcome and writes the file.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "net/download_manager.h"
#include "update/md5.h"
#include "update/sha256.h"
#include "update/spl_package.h"

class EntryUnpack : public TeTaskJob {
 public:
  // `header` is the entry header the data belongs to; the SHA-256 is taken
  // only when `wantSha256`.
  EntryUnpack(const SplEntryHeader& header, bool wantSha256);

  // Unpacks the entry's data and digests the unpacked bytes. Stored data is
  // not copied: content() then points into `data`, which must stay valid
  // while the outcome is used.
  void Run(const uint8_t* data, int32_t length) override;
  // Room for a compressed entry's unpacked bytes.
  int64_t ExtraBytes() const override;
  void Release() override { unpacked_.reset(); }

  // How unpacking went: Ok, StoredSizeMismatch, or another code when the
  // data cannot be unpacked to exactly unpackedSize bytes (NoData before Run).
  SplUnpackCheck check() const { return check_; }
  // The unpacked bytes (header.unpackedSize of them) when check() is Ok.
  const uint8_t* content() const { return content_; }
  const Md5Digest& md5() const { return md5_; }
  const std::optional<Sha256Digest>& sha256() const { return sha256_; }

 private:
  SplEntryHeader header_;
  bool wantSha256_;
  SplUnpackCheck check_ = SplUnpackCheck::NoData;
  const uint8_t* content_ = nullptr;
  std::unique_ptr<uint8_t[]> unpacked_;
  Md5Digest md5_;
  std::optional<Sha256Digest> sha256_;
};
