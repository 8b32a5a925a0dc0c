// Texts and decisions of the completion steps that need no window: the
// shortcut marker in LastConfig.ini and the login manager's command line.
#pragma once
#include <cstddef>

// File and entry names of the completion steps.
constexpr const char kLoginManager[] = "./ZIZovovEzizidi.bin";
constexpr const char kLoginManagerFile[] = "ZIZovovEzizidi.bin";
constexpr const char kShortcutSection[] = "CreateFileShortcut";
constexpr const char kShortcutKey[] = "DesktopPath1";

// The marker counts as set when it has at least one character and its
// leading decimal digits (as atoi reads them) are not 0.
bool ShortcutMarkerSet(const char* markerText);

struct LoginLaunch {
  // The command line handed to the login manager.
  char commandLine[256];
  // True when the install folder is not empty: the launch then runs from the
  // install folder; otherwise from whatever the working folder is, with the
  // switch "-ExecuteZorvel".
  bool fromInstallFolder;
};

// Chooses the launch form for the install folder `baseFolder`.
void BuildLoginLaunch(const char* baseFolder, LoginLaunch* launch);

// "%s\%s" into `out`; false (and `out` empty) when it does not fit, so that a
// cut path never names some other file.
bool JoinPath(char* out, size_t size, const char* folder, const char* name);
