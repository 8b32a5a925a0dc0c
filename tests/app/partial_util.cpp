// A Util.dll with only some of the identifier exports, for the tests; and
// one that fills the whole buffer.
#include <windows.h>

#include <cstring>

extern "C" __declspec(dllexport) int WINAPI GetMid(char* buffer, int size) {
  std::strncpy(buffer, "partial-mid", static_cast<size_t>(size));
  return 11;
}

extern "C" __declspec(dllexport) int WINAPI GetMAC(char* buffer, int size) {
  std::strncpy(buffer, "partial-mac", static_cast<size_t>(size));
  return 11;
}

extern "C" __declspec(dllexport) int WINAPI GetLong(char* buffer, int size) {
  std::memset(buffer, 'L', static_cast<size_t>(size - 1));
  buffer[size - 1] = '\0';
  return size - 1;
}
