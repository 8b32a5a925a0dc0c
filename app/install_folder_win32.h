// The install folder choice's file-system and registry calls on Windows.
#pragma once
#include "app/core/install_folder.h"

class Win32InstallFolderSystem : public InstallFolderSystem {
 public:
  // The value is read from HKEY_CURRENT_USER `readKey` and written below
  // `writeParent` in its subkey `writeChild` (the same key, spelt as the
  // updater has always spelt it); tests name a key of their own.
  explicit Win32InstallFolderSystem(const char* readKey = "Software\\ZorMini",
                                    const char* writeParent = "software",
                                    const char* writeChild = "ZorMini");

  bool QueryInstallPath(char* buffer, uint32_t capacity, uint32_t* size) override;
  bool StoreInstallPath(const char* text, uint32_t size) override;
  void MakeFolder(const char* path) override;
  void CreateFolder(const char* path) override;
  bool IsDirectory(const char* path) override;
  void SetWorkingFolder(const char* path) override;

 private:
  const char* m_readKey;
  const char* m_writeParent;
  const char* m_writeChild;
};
