/*
 * Reads and writes the install folder's serial record. Reading accepts only decimal digits
 * followed by CR or LF bytes, and turns any other content, a missing file or an overlong path into
 * 0. Writing goes to a .tmp file that then replaces the record by rename.
 */
#include "update/installed_serial.h"

#include <cstdio>
#include <string>

#include "platform/file.h"

namespace {

constexpr size_t kPathArea = 512;

// "<baseFolder>\<name>" into path; false when it does not fit (a cut path
// would name some other file).
bool SerialPath(const char* baseFolder, const char* name, char (&path)[kPathArea]) {
  int n = std::snprintf(path, sizeof(path), "%s\\%s", baseFolder, name);
  return n >= 0 && static_cast<size_t>(n) < sizeof(path);
}

}  // namespace

uint64_t ReadInstalledSerial(const char* baseFolder) {
  char path[kPathArea];
  if (!SerialPath(baseFolder, "InstalledSerial.txt", path)) return 0;
  plat::File file = plat::File::OpenRead(path);
  if (!file.IsOpen()) return 0;
  char text[32] = {};
  int64_t got = file.Read(text, sizeof(text) - 1);
  if (got <= 0) return 0;
  uint64_t value = 0;
  int64_t i = 0;
  for (; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
    uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Rejects before multiplying: at 1844674407370955161, a digit 6 would pass UINT64_MAX and so
    // gives 0, while a 5 gives exactly UINT64_MAX.
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  // Digits, then a line end and nothing else; anything else is no record.
  if (i == 0) return 0;
  for (; i < got; ++i) {
    if (text[i] != '\r' && text[i] != '\n') return 0;
  }
  return value;
}

bool WriteInstalledSerial(const char* baseFolder, uint64_t serial) {
  char path[kPathArea], temp[kPathArea];
  if (!SerialPath(baseFolder, "InstalledSerial.txt", path) ||
      !SerialPath(baseFolder, "InstalledSerial.txt.tmp", temp)) {
    return false;
  }
  const std::string text = std::to_string(serial) + "\n";
  plat::File file = plat::File::CreateReplace(temp);
  if (!file.IsOpen()) return false;
  bool written = file.Write(text.data(), text.size());
  file.Close();
  if (!written || !plat::RenameReplace(temp, path)) {
    // Leaves no temporary file behind when the write or the rename fails.
    plat::RemoveFile(temp);
    return false;
  }
  return true;
}
