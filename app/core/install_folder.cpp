// The install folder choice of the application start-up.
#include "app/core/install_folder.h"

#include <cstdio>
#include <cstring>

#include "update/status_board.h"

int32_t InstallFolderFromRegistry = 0;

namespace {

constexpr uint32_t kPathArea = sizeof(g_status.baseFolder);  // 512
static_assert(kPathArea == 512, "the install folder is a 512-byte text");

// A value that filled the whole area without a terminator is the tail of a
// longer path: taking its first 511 characters would name some other folder,
// so such a value counts as absent and the folder is probed for instead.
bool ReadRegisteredFolder(InstallFolderSystem& system, char* folder) {
  char buffer[kPathArea] = {};
  uint32_t size = 0;
  if (!system.QueryInstallPath(buffer, kPathArea, &size)) return false;
  if (std::memchr(buffer, '\0', kPathArea) == nullptr) return false;
  std::memcpy(folder, buffer, kPathArea);
  return true;
}

void ProbeDrives(InstallFolderSystem& system, char* folder) {
  static const char kDrives[] = {'D', 'E', 'F', 'C'};
  for (char drive : kDrives) {
    char parent[32];
    char candidate[48];
    std::snprintf(parent, sizeof(parent), "%c:\\Program Files (x86)", drive);
    std::snprintf(candidate, sizeof(candidate), "%c:\\Program Files (x86)\\ZorvelMini", drive);
    system.MakeFolder(parent);
    system.MakeFolder(candidate);
    std::snprintf(folder, kPathArea, "%s", candidate);
    system.MakeFolder(folder);
    system.SetWorkingFolder(folder);
    if (system.IsDirectory(folder)) return;
    system.CreateFolder(folder);
    if (system.IsDirectory(folder)) return;
  }
  // No drive gave a folder: the C candidate stays in `folder`.
}

}  // namespace

void ChooseInstallFolder(InstallFolderSystem& system) {
  char* folder = g_status.baseFolder;
  InstallFolderFromRegistry = 0;
  if (ReadRegisteredFolder(system, folder)) {
    InstallFolderFromRegistry = 1;
    return;
  }
  ProbeDrives(system, folder);
  // A failing write is silent: the next start simply probes again.
  system.StoreInstallPath(folder, static_cast<uint32_t>(std::strlen(folder) + 1));
}
