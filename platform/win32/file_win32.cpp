// Files and folders on Win32. Paths are narrow text in the ANSI code page and
// go to the *A functions unchanged.
#include "platform/file.h"

#include <windows.h>

namespace plat {
namespace {

// handle_ keeps the HANDLE as an intptr_t. The -1 that Close writes converts back to
// INVALID_HANDLE_VALUE, so IsOpen reads it as closed.
HANDLE H(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
intptr_t FromHandle(HANDLE h) { return reinterpret_cast<intptr_t>(h); }
static_assert(sizeof(intptr_t) >= sizeof(HANDLE), "handle does not fit");

FILETIME ToFiletime(FileTime t) {
  FILETIME ft;
  ft.dwLowDateTime = t.low;
  ft.dwHighDateTime = t.high;
  return ft;
}

}  // namespace

// Share mode 0 keeps every other open of the file out while this handle lives. On failure handle_
// holds INVALID_HANDLE_VALUE and IsOpen is false.
File File::OpenRead(const char* path) {
  File f;
  f.handle_ = FromHandle(CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  return f;
}

// CREATE_ALWAYS truncates an existing file to zero bytes or creates a new one.
File File::CreateReplace(const char* path) {
  File f;
  f.handle_ = FromHandle(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  return f;
}

bool File::IsOpen() const { return H(handle_) != INVALID_HANDLE_VALUE; }

int64_t File::Size() const {
  LARGE_INTEGER size;
  // -1 stands for both a closed file and a failed size query.
  if (!IsOpen() || !GetFileSizeEx(H(handle_), &size)) return -1;
  return size.QuadPart;
}

int64_t File::Read(void* buffer, size_t n) {
  if (!IsOpen()) return -1;
  // The count is capped at 0x7FFFFFFF, so a larger request reads at most that much. A result of 0
  // means end of file, so callers loop until they have what they need.
  DWORD want = n > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(n);
  DWORD got = 0;
  if (!ReadFile(H(handle_), buffer, want, &got, nullptr)) return -1;
  return got;
}

bool File::Write(const void* data, size_t n) {
  if (!IsOpen()) return false;
  const char* p = static_cast<const char*>(data);
  // WriteFile takes 32-bit counts; larger blocks go in pieces.
  while (n > 0) {
    // Pieces are at most 1 GiB. For example, 3 GiB goes as three writes when each completes fully.
    // put == 0 counts as failure, so a stalled write cannot spin forever.
    DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD put = 0;
    if (!WriteFile(H(handle_), p, want, &put, nullptr) || put == 0) return false;
    p += put;
    n -= put;
  }
  return true;
}

bool File::SetLastWriteTime(FileTime time) {
  if (!IsOpen()) return false;
  FILETIME ft = ToFiletime(time);
  // The null pointers leave the creation and last-access times unchanged; only the last-write time
  // is set.
  return SetFileTime(H(handle_), nullptr, nullptr, &ft) != 0;
}

// Safe to call twice: after the first call IsOpen is false.
void File::Close() {
  if (IsOpen()) {
    CloseHandle(H(handle_));
    handle_ = -1;
  }
}

std::FILE* OpenStream(const char* path, const char* mode) { return std::fopen(path, mode); }

bool AppendText(const char* path, const char* text, size_t n) {
  // Text mode: the run-time library writes each "\n" as "\r\n".
  std::FILE* f = std::fopen(path, "a+");
  if (f == nullptr) return false;
  bool ok = std::fwrite(text, 1, n, f) == n;
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

bool SetAttributesNormal(const char* path) {
  return SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL) != 0;
}

// True for folders as well as files.
bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const char* path) {
  DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MakeFolder(const char* path) {
  if (CreateDirectoryA(path, nullptr)) return true;
  // Success also covers a folder that already existed. A plain file with that name still gives
  // false.
  return IsDirectory(path);
}

bool RemoveFile(const char* path) { return DeleteFileA(path) != 0; }

bool RenameReplace(const char* from, const char* to) {
  // MOVEFILE_REPLACE_EXISTING overwrites an existing target instead of failing.
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool GetLastWriteTime(const char* path, FileTime* time) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
  // Works on a path without opening the file. *time is left untouched on failure.
  time->low = data.ftLastWriteTime.dwLowDateTime;
  time->high = data.ftLastWriteTime.dwHighDateTime;
  return true;
}

// The current folder is process-wide, so every relative path, such as "./Log/", resolves against
// it afterwards.
bool SetCurrentFolder(const char* path) { return SetCurrentDirectoryA(path) != 0; }

}  // namespace plat
