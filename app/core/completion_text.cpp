// Texts and decisions of the completion steps.
#include "app/core/completion_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Window-free decisions of the completion steps: whether the shortcut marker is set, which form
// the login manager's launch takes, and path joining that refuses cut results.
bool ShortcutMarkerSet(const char* markerText) {
  return markerText[0] != '\0' && std::atoi(markerText) != 0;
}

void BuildLoginLaunch(const char* baseFolder, LoginLaunch* launch) {
  std::memset(launch->commandLine, 0, sizeof(launch->commandLine));
  launch->fromInstallFolder = baseFolder[0] != '\0';
  if (launch->fromInstallFolder) {
    std::snprintf(launch->commandLine, sizeof(launch->commandLine), "%s", kLoginManager);
  } else {
    // With no install folder the program is quoted and given the switch; with one, it gets no
    // switch.
    std::snprintf(launch->commandLine, sizeof(launch->commandLine), "\"%s\" -ExecuteZorvel",
                  kLoginManager);
  }
}

bool JoinPath(char* out, size_t size, const char* folder, const char* name) {
  int n = std::snprintf(out, size, "%s\\%s", folder, name);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    if (size > 0) out[0] = '\0';
    return false;
  }
  return true;
}
