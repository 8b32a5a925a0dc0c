/*
 * On POSIX a narrow path is the native byte string, so both conversions copy it unchanged and
 * never fail.
 */
#include "tools/spltool/native_path.h"

namespace spltool {

std::filesystem::path PathFromNarrow(const std::string& narrow) { return std::filesystem::path(narrow); }

bool NarrowFromPath(const std::filesystem::path& path, std::string* narrow) {
  *narrow = path.native();
  return true;
}

}  // namespace spltool
