// Util.dll: three identifiers of this machine for the updater's log.
//   GetMid  the system drive's volume serial number
//   GetM2   the Windows installation's machine GUID
//   GetMAC  the first network adapter's hardware address
// Each writes a zero-terminated text into (buffer, size) and returns its
// length, or 0 (with an empty text) when the value cannot be read.
#include <windows.h>
#include <iphlpapi.h>

#include <cstdio>

namespace {

int Put(char* buffer, int size, const char* text) {
  if (buffer == nullptr || size <= 0) return 0;
  int n = std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
  return n < 0 ? 0 : (n < size ? n : size - 1);
}

}  // namespace

extern "C" int WINAPI GetMid(char* buffer, int size) {
  char root[MAX_PATH] = {};
  UINT n = ::GetWindowsDirectoryA(root, sizeof(root));
  if (n < 3 || n >= sizeof(root)) return Put(buffer, size, "");
  root[3] = '\0';  // "C:\"
  DWORD serial = 0;
  if (!::GetVolumeInformationA(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) {
    return Put(buffer, size, "");
  }
  char text[16];
  std::snprintf(text, sizeof(text), "%04X-%04X", static_cast<unsigned>(serial >> 16),
                static_cast<unsigned>(serial & 0xFFFF));
  return Put(buffer, size, text);
}

extern "C" int WINAPI GetM2(char* buffer, int size) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", 0,
                      KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    return Put(buffer, size, "");
  }
  char guid[128] = {};
  DWORD length = sizeof(guid) - 1;
  DWORD type = 0;
  LONG status = ::RegQueryValueExA(key, "MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(guid), &length);
  ::RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return Put(buffer, size, "");
  return Put(buffer, size, guid);
}

extern "C" int WINAPI GetMAC(char* buffer, int size) {
  ULONG bytes = 0;
  if (::GetAdaptersInfo(nullptr, &bytes) != ERROR_BUFFER_OVERFLOW || bytes == 0) return Put(buffer, size, "");
  IP_ADAPTER_INFO* adapters = static_cast<IP_ADAPTER_INFO*>(::HeapAlloc(::GetProcessHeap(), 0, bytes));
  if (adapters == nullptr) return Put(buffer, size, "");
  int result = Put(buffer, size, "");
  if (::GetAdaptersInfo(adapters, &bytes) == NO_ERROR && adapters->AddressLength > 0) {
    char text[3 * MAX_ADAPTER_ADDRESS_LENGTH + 1] = {};
    int at = 0;
    for (UINT i = 0; i < adapters->AddressLength && i < MAX_ADAPTER_ADDRESS_LENGTH; ++i) {
      at += std::snprintf(text + at, sizeof(text) - static_cast<size_t>(at), i ? "-%02X" : "%02X",
                          adapters->Address[i]);
    }
    result = Put(buffer, size, text);
  }
  ::HeapFree(::GetProcessHeap(), 0, adapters);
  return result;
}
