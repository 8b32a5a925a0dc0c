// The install folder choice's file-system and registry calls on Windows.
#include "app/install_folder_win32.h"

#include <direct.h>
#include <shlwapi.h>
#include <windows.h>


namespace {
// One value name serves both reading and writing, so a path stored by StoreInstallPath is what
// QueryInstallPath reads whenever the two key paths name the same key.
constexpr char kValueName[] = "InstallPath";

// Closes a registry key when it goes out of scope.
class RegKey {
 public:
  RegKey() = default;
  ~RegKey() {
    if (m_key) ::RegCloseKey(m_key);
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  // Handed to the registry calls that open or create a key; the destructor closes whatever they
  // stored.
  HKEY* Out() { return &m_key; }
  HKEY Get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};
}  // namespace

Win32InstallFolderSystem::Win32InstallFolderSystem(const char* readKey, const char* writeParent,
                                                   const char* writeChild)
    : m_readKey(readKey), m_writeParent(writeParent), m_writeChild(writeChild) {}

bool Win32InstallFolderSystem::QueryInstallPath(char* buffer, uint32_t capacity, uint32_t* size) {
  RegKey key;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, m_readKey, 0, KEY_READ, key.Out()) != ERROR_SUCCESS) return false;
  // In, the buffer's capacity; out, the bytes written. A value larger than the capacity fails the
  // query, and false is returned.
  DWORD length = capacity;
  if (::RegQueryValueExA(key.Get(), kValueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &length) !=
      ERROR_SUCCESS) {
    return false;
  }
  *size = length;
  return true;
}

bool Win32InstallFolderSystem::StoreInstallPath(const char* text, uint32_t size) {
  RegKey parent;
  // The parent must already exist; only the child below it is created.
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, m_writeParent, 0, KEY_READ | KEY_WRITE, parent.Out()) != ERROR_SUCCESS) {
    return false;
  }
  RegKey child;
  // RegCreateKeyExA opens the child if it exists and creates it otherwise; each early return
  // closes the parent through RegKey.
  if (::RegCreateKeyExA(parent.Get(), m_writeChild, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                        nullptr, child.Out(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // size is passed on as the byte count given, so the caller decides whether the terminator is
  // stored.
  return ::RegSetValueExA(child.Get(), kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size) ==
         ERROR_SUCCESS;
}

void Win32InstallFolderSystem::MakeFolder(const char* path) { _mkdir(path); }

void Win32InstallFolderSystem::CreateFolder(const char* path) { ::CreateDirectoryA(path, nullptr); }

bool Win32InstallFolderSystem::IsDirectory(const char* path) { return ::PathIsDirectoryA(path) != FALSE; }

void Win32InstallFolderSystem::SetWorkingFolder(const char* path) { ::SetCurrentDirectoryA(path); }
