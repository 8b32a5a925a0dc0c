/*
 * Creates a file that must not exist yet, optionally with an owner-only access list, writes the
 * whole text, flushes it and deletes the file again if any write step fails.
 */
#include <windows.h>
#include <sddl.h>

#include "tools/spltool/key_file.h"
#include "tools/spltool/native_path.h"

namespace spltool {

bool CreateNewFile(const std::string& path, const std::string& text, bool ownerOnly, std::string* error) {
  // Protected ("P": nothing inherited from the folder), one entry: full
  // access for the file's owner.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The descriptor exists only when ownerOnly is set; it is freed right after CreateFileW, which
  // has already used it for the new file.
  if (ownerOnly && !ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1,
                                                                         &descriptor, nullptr)) {
    *error = "cannot make an owner-only access list for " + path;
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
  const std::wstring wide = PathFromNarrow(path).wstring();
  // CREATE_NEW fails with ERROR_FILE_EXISTS on an existing path; share mode 0 keeps other openers
  // out while the text is written.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, ownerOnly ? &attributes : nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (descriptor) LocalFree(descriptor);
  if (h == INVALID_HANDLE_VALUE) {
    *error = GetLastError() == ERROR_FILE_EXISTS ? path + " exists already" : "cannot create " + path;
    return false;
  }
  DWORD written = 0;
  // A short write or a failed flush counts as failure just like a failed WriteFile.
  bool ok = WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size() &&
            FlushFileBuffers(h);
  // CloseHandle runs even after a failed write, so the handle is released before DeleteFileW.
  ok = CloseHandle(h) && ok;
  if (!ok) {
    *error = "cannot write " + path;
    DeleteFileW(wide.c_str());
  }
  return ok;
}

}  // namespace spltool
