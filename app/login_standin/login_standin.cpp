// A stand-in for the game's login manager "ZIZovovEzizidi.bin", for tests
// and the demo: it records how it was started and exits at once.
// Each start appends one line to "LoginManagerStarts.txt" beside the
// program:  <local date and time>|<working folder>|<command line>
#include <windows.h>

#include <cstdio>
#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char record[MAX_PATH] = {};
  DWORD n = ::GetModuleFileNameA(nullptr, record, sizeof(record));
  char* slash = std::strrchr(record, '\\');
  if (n == 0 || n >= sizeof(record) || slash == nullptr) return 1;
  std::snprintf(slash + 1, sizeof(record) - static_cast<size_t>(slash + 1 - record), "LoginManagerStarts.txt");

  char folder[MAX_PATH] = {};
  ::GetCurrentDirectoryA(sizeof(folder), folder);
  SYSTEMTIME now;
  ::GetLocalTime(&now);

  std::FILE* file = std::fopen(record, "ab");
  if (file == nullptr) return 1;
  std::fprintf(file, "%04d-%02d-%02d %02d:%02d:%02d.%03d|%s|%s\n", now.wYear, now.wMonth, now.wDay, now.wHour,
               now.wMinute, now.wSecond, now.wMilliseconds, folder, ::GetCommandLineA());
  std::fclose(file);
  return 0;
}
