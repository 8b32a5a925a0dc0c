// Files and folders. Paths are narrow text in the system code page; both "/"
// and "\" separate components (the POSIX backend turns "\" into "/").
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace plat {

// A Windows FILETIME: 100 ns intervals since 1601-01-01 UTC.
struct FileTime {
  uint32_t low = 0;
  uint32_t high = 0;
  uint64_t Value() const { return (uint64_t(high) << 32) | low; }
  static FileTime FromValue(uint64_t v) { return FileTime{uint32_t(v), uint32_t(v >> 32)}; }
};

// One open file; closes itself. Move-only.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading. On Windows no other opener may share it.
  static File OpenRead(const char* path);
  // Creates the file for writing, replacing an existing one, with normal
  // attributes and no sharing on Windows.
  static File CreateReplace(const char* path);

  bool IsOpen() const;
  // Size in bytes, or -1 when it cannot be taken.
  int64_t Size() const;
  // One read call of at most n bytes: the count read, 0 at the end, -1 on error.
  int64_t Read(void* buffer, size_t n);
  // One write call (looping only where the platform writes short): true when
  // all n bytes were written.
  bool Write(const void* data, size_t n);
  // Sets only the last-write time; creation and access times are left alone.
  bool SetLastWriteTime(FileTime time);
  void Close();

 private:
  intptr_t handle_ = -1;
};

// fopen with the platform's path rules (for code that wants C streams).
std::FILE* OpenStream(const char* path, const char* mode);

// Appends text to a file opened in text mode "a+" and closes it again.
// False when the file cannot be opened (for example a missing folder).
bool AppendText(const char* path, const char* text, size_t n);
// Clears read-only, hidden and system attributes (POSIX: adds owner write).
bool SetAttributesNormal(const char* path);
bool Exists(const char* path);       // file or folder
bool IsDirectory(const char* path);
bool MakeFolder(const char* path);   // one level; true when it exists afterwards
bool RemoveFile(const char* path);
// Replaces `to` by `from` atomically where the platform allows it.
bool RenameReplace(const char* from, const char* to);
bool GetLastWriteTime(const char* path, FileTime* time);
bool SetCurrentFolder(const char* path);

}  // namespace plat
