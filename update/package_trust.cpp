/*
 * Holds the key a run checks packages with, and the results of that check. The key comes from a
 * mutex-guarded test override or from the build setting. CheckIndex verifies the index's signature
 * block against that key and the serial recorded in the install folder, then keeps each entry's
 * signed SHA-256 by name for EntryDigest. RecordInstalled later raises the recorded serial to the
 * verified package's.
 */
#include "update/package_trust.h"

#include <ctime>
#include <mutex>
#include <string>

#include "update/build_settings.h"
#include "update/installed_serial.h"
#include "update/status_board.h"
#include "update/te_zorvel_download.h"

namespace {

std::mutex g_keyMutex;
bool g_keyOverridden = false;
std::string g_keyOverride;  // "" runs without a key

// The log text of each refusal.
const char* RefusalText(SplSignatureCheck check) {
  switch (check) {
    case SplSignatureCheck::Ok: break;
    case SplSignatureCheck::NoBlock: return "spl文件没有签名";
    case SplSignatureCheck::MalformedBlock:
    case SplSignatureCheck::UnsupportedVersion: return "spl文件签名格式错误";
    case SplSignatureCheck::BadSignature: return "spl文件签名无效";
    case SplSignatureCheck::Expired: return "spl文件签名已过期";
    case SplSignatureCheck::SerialRollback: return "spl文件序列号低于已安装版本";
  }
  // Also the text for Ok, which CheckIndex never passes.
  return "spl文件签名无效";
}

}  // namespace

bool PackageTrust::SetPublicKeyForTest(const char* keyText) {
  Ed25519PublicKey key;
  // Parses before taking the lock, so a bad key text leaves the override untouched; null and ""
  // skip parsing.
  if (keyText != nullptr && *keyText != '\0' && !ParseEd25519KeyText(keyText, &key)) return false;
  std::lock_guard<std::mutex> lock(g_keyMutex);
  g_keyOverridden = keyText != nullptr;
  g_keyOverride = keyText != nullptr ? keyText : "";
  return true;
}

PackageTrust::PackageTrust() {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    // The text is copied under the lock, so a later override does not change an object already
    // constructed.
    text = g_keyOverridden ? g_keyOverride : std::string(build_settings::kPublicKey);
  }
  if (text.empty()) return;
  keyed_ = true;
  // The build refuses a malformed key setting, so this fails only for a
  // broken build; it then refuses every package rather than none.
  if (!ParseEd25519KeyText(text, &key_)) key_.fill(0);
}

bool PackageTrust::CheckIndex(const SplFileHeader& header, const uint8_t* index, size_t length, size_t recordsEnd,
                              const SplIndex& parsed, const char* baseFolder) {
  // Cleared first so that a refused or unkeyed index leaves no digests from an earlier call.
  verified_ = false;
  digests_.clear();
  if (!keyed_) {
    LogStep("未设置发布者公钥，不校验spl文件签名");
    return true;
  }
  uint8_t headerBytes[kSplFileHeaderSize];
  EncodeSplFileHeader(header, headerBytes);
  SplSignatureBlock block;
  // With no record, ReadInstalledSerial gives 0, so any serial passes the rollback check.
  SplSignatureCheck check =
      CheckSplSignature(headerBytes, index, length, recordsEnd, header.entryCount, key_,
                        static_cast<int64_t>(std::time(nullptr)), ReadInstalledSerial(baseFolder), &block);
  if (check != SplSignatureCheck::Ok) {
    g_status.state = ServerFailed;
    LogStep(RefusalText(check));
    return false;
  }
  // The map holds the record that won for each name; its digest is the one
  // at the same position in the block.
  for (const auto& item : parsed) {
    digests_[item.first] = block.digests[static_cast<size_t>(item.second.record)];
  }
  verified_ = true;
  serial_ = block.serial;
  LogStep(("spl文件签名有效，序列号:" + std::to_string(block.serial)).c_str());
  return true;
}

std::optional<Sha256Digest> PackageTrust::EntryDigest(const std::string& name) const {
  if (!verified_) return std::nullopt;
  auto it = digests_.find(name);
  if (it == digests_.end()) return std::nullopt;
  return it->second;
}

void PackageTrust::RecordInstalled(const char* baseFolder) const {
  if (!verified_) return;
  // Only raises the record: with 7 recorded and serial_ 5, nothing is written.
  if (ReadInstalledSerial(baseFolder) < serial_) WriteInstalledSerial(baseFolder, serial_);
}
