// The completion steps: end the dialog, make the desktop shortcut once per
// installation, remove the old micro-client shortcut, start the login
// manager from the install folder and wait for pending reports.
#include <io.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstring>

#include "app/auto_update_dlg.h"
#include "app/core/completion_text.h"
#include "platform/clock.h"
#include "report/report_queue.h"
#include "update/download_log.h"
#include "update/status_board.h"

namespace {

const char kShortcutName[] = "Veltrane.lnk";
const char kOldShortcutName[] = "Veltrane微端.lnk";
const char* const kOtherProductsShortcuts[] = {
    "C:/Users/Administrator/Desktop/Duskmere.lnk",
    "C:/Users/Administrator/Desktop/Ironvale.lnk",
};

// The current user's desktop folder; false when it cannot be found.
bool FindDesktopFolder(char* folder) {
  LPITEMIDLIST items = nullptr;
  bool found = false;
  if (SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &items)) && items != nullptr) {
    found = ::SHGetPathFromIDListA(items, folder) != FALSE && folder[0] != '\0';
    ::CoTaskMemFree(items);
  }
  return found;
}

// Starts the login manager. The program is named by its full path (the
// install folder's, or the working folder's) so that no search path can put
// another program in its place; the command line it sees is unchanged.
void StartLoginManager(const LoginLaunch& launch) {
  char application[MAX_PATH] = {};
  const char* workingFolder = nullptr;
  if (launch.fromInstallFolder) {
    if (!JoinPath(application, sizeof(application), g_status.baseFolder, kLoginManagerFile)) return;
    workingFolder = g_status.baseFolder;
  } else {
    DWORD n = ::GetFullPathNameA(kLoginManagerFile, sizeof(application), application, nullptr);
    if (n == 0 || n >= sizeof(application)) return;
  }

  char commandLine[256] = {};
  std::snprintf(commandLine, sizeof(commandLine), "%s", launch.commandLine);
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (::CreateProcessA(application, commandLine, nullptr, nullptr, TRUE, CREATE_DEFAULT_ERROR_MODE, nullptr,
                       workingFolder, &startup, &process)) {
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
}

}  // namespace

int CreateDesktopShortcut(const char* target, const char* folder) {
  IShellLinkA* link = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link)))) {
    return 0;
  }
  IPersistFile* file = nullptr;
  if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    link->Release();
    return 0;
  }
  link->SetPath(target);
  link->SetDescription("");
  link->SetShowCmd(0);

  HRESULT saved = E_FAIL;
  char path[264] = {};
  wchar_t widePath[260] = {};
  if (JoinPath(path, sizeof(path), folder, kShortcutName) &&
      ::MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, 260) > 0) {
    saved = file->Save(widePath, TRUE);
  }
  file->Release();
  link->Release();
  return SUCCEEDED(saved) ? 1 : 0;
}

void CAutoUpdateDlg::FinishUpdate() {
  // The dialog ends once this timer message has been handled; the window
  // keeps its last frame until then.
  OnOK();

  const char* base = g_status.baseFolder;
  char iniPath[512] = {};
  std::snprintf(iniPath, sizeof(iniPath), "%s\\LastConfig.ini", base);
  char marker[128] = {};
  ::GetPrivateProfileStringA(kShortcutSection, kShortcutKey, "", marker, sizeof(marker), iniPath);
  bool shortcutDue = !ShortcutMarkerSet(marker);
  if (shortcutDue) ::WritePrivateProfileStringA(kShortcutSection, kShortcutKey, "1", iniPath);

  ::CoInitialize(nullptr);
  char target[512] = {};
  std::snprintf(target, sizeof(target), "%s\\AutoUpdate.exe", base);
  char desktop[MAX_PATH] = {};
  bool haveDesktop = FindDesktopFolder(desktop);
  // Without a desktop folder there is nowhere to put the shortcut or to look
  // for the old one; the launch below does not depend on either.
  if (shortcutDue && haveDesktop) {
    for (const char* other : kOtherProductsShortcuts) ::DeleteFileA(other);
    if (CreateDesktopShortcut(target, desktop) == 0) CreateDesktopShortcut(target, desktop);
  }
  ::CoUninitialize();

  char oldShortcut[264] = {};
  if (haveDesktop && JoinPath(oldShortcut, sizeof(oldShortcut), desktop, kOldShortcutName) &&
      _access(oldShortcut, 0) == 0 && !CFile::Remove(oldShortcut)) {
    // Left for the user to remove; the update itself has succeeded, so the
    // game is still started.
    plat::LocalTime now = plat::Now();
    DownloadLog("\n%02d:%02d:%02d,删除旧快捷方式失败:%s\n", now.hour, now.minute, now.second, oldShortcut);
  }

  LoginLaunch launch;
  BuildLoginLaunch(base, &launch);
  if (launch.fromInstallFolder) {
    ::SetCurrentDirectoryA(base);
    if (!::PathIsDirectoryA(base)) ::CreateDirectoryA(base, nullptr);
  }
  StartLoginManager(launch);

  while (ReportQueueCount() != 0) ::Sleep(100);
}
