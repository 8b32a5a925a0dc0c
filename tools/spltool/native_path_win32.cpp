/*
 * Converts between narrow paths in the system ANSI code page (CP_ACP) and wide std::filesystem
 * paths.
 */
#include <windows.h>

#include "tools/spltool/native_path.h"

namespace spltool {

std::filesystem::path PathFromNarrow(const std::string& narrow) {
  if (narrow.empty()) return std::filesystem::path();
  // The first call only measures; when conversion fails n is 0 and an empty path results.
  int n = MultiByteToWideChar(CP_ACP, 0, narrow.data(), int(narrow.size()), nullptr, 0);
  std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, narrow.data(), int(narrow.size()), &wide[0], n);
  return std::filesystem::path(wide);
}

bool NarrowFromPath(const std::filesystem::path& path, std::string* narrow) {
  const std::wstring& wide = path.native();
  narrow->clear();
  // An empty path converts to an empty string and counts as success.
  if (wide.empty()) return true;
  BOOL usedDefault = FALSE;
  // WC_NO_BEST_FIT_CHARS together with usedDefault makes any character without an exact code-page
  // form fail instead of being replaced by a look-alike.
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), nullptr, 0,
                              nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return false;
  narrow->assign(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), &(*narrow)[0], n,
                      nullptr, &usedDefault);
  // Checked again because the second call reports substitutions on its own.
  return !usedDefault;
}

}  // namespace spltool
