// Machine identifiers from Util.dll.
#include "app/machine_ids.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "app/auto_update_dlg.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "update/status_board.h"

namespace {

using IdentifierExport = int(WINAPI*)(char* buffer, int size);
constexpr int kFieldSize = 260;

// Loads the library from a named folder only: the application's own folder,
// then the install folder. A plain-name load would also search the working
// folder and PATH, where some other Util.dll could stand in for ours.
HMODULE LoadFromKnownFolder(const char* library) {
  char path[MAX_PATH] = {};
  DWORD n = ::GetModuleFileNameA(nullptr, path, sizeof(path));
  if (n > 0 && n < sizeof(path)) {
    char* slash = std::strrchr(path, '\\');
    if (slash != nullptr) {
      slash[1] = '\0';
      if (std::strlen(path) + std::strlen(library) < sizeof(path)) {
        std::strcat(path, library);
        if (HMODULE module = ::LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) return module;
      }
    }
  }
  int m = std::snprintf(path, sizeof(path), "%s\\%s", g_status.baseFolder, library);
  if (g_status.baseFolder[0] == '\0' || m < 0 || m >= static_cast<int>(sizeof(path))) return nullptr;
  return ::LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void AppendIdentifier(const char* text) {
  plat::LocalTime date = plat::Now();
  char path[256] = {};
  int n = std::snprintf(path, sizeof(path), "%s\\Log\\%04d-%02d-%02d DownloadFlie.log", g_status.baseFolder,
                        date.year, date.month, date.day);
  if (n < 0 || n >= static_cast<int>(sizeof(path))) return;
  std::FILE* file = plat::OpenStream(path, "a+");
  if (file == nullptr) return;
  // The time of the entry is read again: it may belong to the next day.
  plat::LocalTime time = plat::Now();
  char entry[300] = {};  // room for a whole 260-byte identifier
  std::snprintf(entry, sizeof(entry), "\n%02d:%02d:%02d,%s\n", time.hour, time.minute, time.second, text);
  std::fputs(entry, file);
  std::fclose(file);
}

}  // namespace

void ReadMachineIdentifier(const char* library, const char* exportName, char* field) {
  HMODULE module = LoadFromKnownFolder(library);
  if (module == nullptr) return;
  auto get = reinterpret_cast<IdentifierExport>(reinterpret_cast<void*>(::GetProcAddress(module, exportName)));
  if (get != nullptr) {
    get(field, kFieldSize);
    field[kFieldSize - 1] = '\0';
    AppendIdentifier(field);
  }
  ::FreeLibrary(module);
}

void CAutoUpdateDlg::ReadMid() { ReadMachineIdentifier("Util.dll", "GetMid", m_szMid); }

void CAutoUpdateDlg::ReadM2() { ReadMachineIdentifier("Util.dll", "GetM2", m_szM2); }

void CAutoUpdateDlg::ReadMac() { ReadMachineIdentifier("Util.dll", "GetMAC", m_szMac); }
