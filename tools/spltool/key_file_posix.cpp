#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/spltool/key_file.h"

namespace spltool {

bool CreateNewFile(const std::string& path, const std::string& text, bool ownerOnly, std::string* error) {
  const mode_t mode = ownerOnly ? 0600 : 0644;
  // O_EXCL: an existing key is never overwritten, and a link planted at the
  // path is not followed.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    *error = "cannot write " + path;
    ::unlink(path.c_str());
  }
  return ok;
}

}  // namespace spltool
