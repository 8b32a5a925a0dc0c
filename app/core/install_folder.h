// Settles the install folder at start-up: the folder recorded in the
// registry, or else the first of four drives' "Program Files (x86)\ZorvelMini"
// that exists or can be made, which is then recorded for later starts.
#pragma once
#include <cstdint>

// The file-system and registry calls the choice makes, so that it runs
// against the real machine in the application and against a fake in tests.
class InstallFolderSystem {
 public:
  virtual ~InstallFolderSystem() = default;
  // Reads HKEY_CURRENT_USER "Software\ZorMini" "InstallPath" into `buffer`
  // (zero-filled by the caller, `capacity` bytes). False when the key or the
  // value is missing or the value does not fit; on success `*size` holds the
  // number of bytes the registry stored (terminator included, if it had one).
  virtual bool QueryInstallPath(char* buffer, uint32_t capacity, uint32_t* size) = 0;
  // Opens HKEY_CURRENT_USER "software", creates or opens "ZorMini" below it
  // and sets "InstallPath" (REG_SZ) to `size` bytes of `text`.
  virtual bool StoreInstallPath(const char* text, uint32_t size) = 0;
  // The run-time library's make-directory call; its result is not needed.
  virtual void MakeFolder(const char* path) = 0;
  // CreateDirectoryA without security attributes; its result is not needed.
  virtual void CreateFolder(const char* path) = 0;
  // PathIsDirectoryA.
  virtual bool IsDirectory(const char* path) = 0;
  // SetCurrentDirectoryA; its result is not needed.
  virtual void SetWorkingFolder(const char* path) = 0;
};

// 1 when this start took the install folder from the registry, 0 when it
// probed for one. Recorded in LastConfig.ini by the main dialog.
extern int32_t InstallFolderFromRegistry;

// Fills g_status.baseFolder and InstallFolderFromRegistry; after probing it
// records the folder in the registry. Failures are silent: without a usable
// drive the C candidate is kept.
void ChooseInstallFolder(InstallFolderSystem& system);
