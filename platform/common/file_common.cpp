// File members that do not depend on the backend: handle_ is -1 when no file
// is open on either platform (INVALID_HANDLE_VALUE on Windows).
#include "platform/file.h"

namespace plat {

File::~File() { Close(); }

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

}  // namespace plat
