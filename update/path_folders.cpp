// Folder routines for local paths: both "/" and "\" separate components.
#include <cstring>

#include "platform/file.h"
#include "update/te_zorvel_download.h"

bool TeZorvelDownload::ParentFolder(const char* path, char* folder, size_t capacity) {
  const char* slash = std::strrchr(path, '/');
  const char* backslash = std::strrchr(path, '\\');
  long c = -1;
  if (slash != nullptr) c = slash - path;
  if (backslash != nullptr && backslash - path > c) c = backslash - path;
  if (c <= 0) return false;
  if (std::strcmp(path, "./") == 0 || std::strcmp(path, ".\\") == 0) return false;
  // A separator right after a drive letter's colon: the drive root has no
  // parent to make.
  const char* colon = std::strchr(path, ':');
  if (colon != nullptr && colon - path > 0 && c == (colon - path) + 1) return false;
  if (static_cast<size_t>(c) >= capacity) return false;
  std::memcpy(folder, path, static_cast<size_t>(c));
  folder[c] = '\0';
  return true;
}

bool TeZorvelDownload::EnsureFolder(const char* folder) {
  if (plat::Exists(folder)) return true;
  char parent[kPathArea];
  if (ParentFolder(folder, parent, sizeof(parent))) EnsureFolder(parent);
  plat::MakeFolder(folder);  // a failure shows when the file is created
  return true;
}
