/*
 * Writes a file through a sibling temporary that is renamed over the target, and rewrites the
 * target in place when the rename fails. The temporary is removed whenever its contents are not
 * renamed into place.
 */
#include "config/file_replace.h"

#include <cstdio>
#include <string>

#include "platform/file.h"

namespace {

// Writes and closes `f`; true only when every byte reached the file.
bool WriteAndClose(std::FILE* f, const void* data, size_t n) {
  bool ok = n == 0 || std::fwrite(data, 1, n, f) == n;
  // Flush, error check and close each run even after a failed write, so the stream is closed on
  // every path.
  ok = std::fflush(f) == 0 && ok;
  ok = !std::ferror(f) && ok;
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

}  // namespace

bool WriteFileReplacing(const char* path, const void* data, size_t n, RenameFunction rename) {
  if (rename == nullptr) rename = plat::RenameReplace;
  const std::string temp = std::string(path) + ".tmp";
  std::FILE* f = plat::OpenStream(temp.c_str(), "wb");
  if (f == nullptr) return false;
  if (!WriteAndClose(f, data, n)) {
    plat::RemoveFile(temp.c_str());
    return false;
  }
  if (rename(temp.c_str(), path)) return true;

  f = plat::OpenStream(path, "wb");
  const bool ok = f != nullptr && WriteAndClose(f, data, n);
  plat::RemoveFile(temp.c_str());
  return ok;
}
