// Files and folders on POSIX. Engine paths use "\" as Windows does; every
// path is copied into a bounded local area with "\" turned into "/" first.
#include "platform/file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000;

// The converted path; empty (and not ok) when the input does not fit.
class NativePath {
 public:
  explicit NativePath(const char* path) {
    if (path == nullptr) return;
    size_t n = strnlen(path, sizeof(text_));
    if (n >= sizeof(text_)) return;
    for (size_t i = 0; i < n; ++i) text_[i] = path[i] == '\\' ? '/' : path[i];
    text_[n] = '\0';
    ok_ = true;
  }
  bool ok() const { return ok_; }
  const char* c_str() const { return text_; }

 private:
  char text_[PATH_MAX] = {};
  bool ok_ = false;
};

int Fd(intptr_t handle) { return static_cast<int>(handle); }

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Floor division keeps times before 1970 right: -1 tick is second -1 plus
// 999,999,900 ns, not second 0 minus 100 ns.
bool ToTimespec(FileTime time, timespec* out) {
  uint64_t value = time.Value();
  if (value > static_cast<uint64_t>(INT64_MAX)) return false;
  int64_t ticks = static_cast<int64_t>(value) - kUnixEpochAsFileTime;
  int64_t seconds = ticks / kTicksPerSecond;
  int64_t rest = ticks % kTicksPerSecond;
  if (rest < 0) {
    rest += kTicksPerSecond;
    seconds -= 1;
  }
  out->tv_sec = static_cast<time_t>(seconds);
  if (static_cast<int64_t>(out->tv_sec) != seconds) return false;
  out->tv_nsec = static_cast<long>(rest * 100);
  return true;
}

bool FromTimespec(const timespec& ts, FileTime* out) {
  int64_t seconds = static_cast<int64_t>(ts.tv_sec);
  // Beyond these bounds the tick count would not fit or fall before 1601.
  if (seconds > (INT64_MAX - kUnixEpochAsFileTime) / kTicksPerSecond - 1) return false;
  if (seconds < -(kUnixEpochAsFileTime / kTicksPerSecond)) return false;
  int64_t ticks = seconds * kTicksPerSecond + ts.tv_nsec / 100 + kUnixEpochAsFileTime;
  if (ticks < 0) return false;
  *out = FileTime::FromValue(static_cast<uint64_t>(ticks));
  return true;
}

}  // namespace

File File::OpenRead(const char* path) {
  File f;
  NativePath p(path);
  if (p.ok()) f.handle_ = OpenRetrying(p.c_str(), O_RDONLY, 0);
  return f;
}

File File::CreateReplace(const char* path) {
  File f;
  NativePath p(path);
  if (p.ok()) f.handle_ = OpenRetrying(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  return f;
}

bool File::IsOpen() const { return handle_ >= 0; }

int64_t File::Size() const {
  struct stat st;
  if (!IsOpen() || ::fstat(Fd(handle_), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t File::Read(void* buffer, size_t n) {
  if (!IsOpen()) return -1;
  ssize_t got;
  do {
    got = ::read(Fd(handle_), buffer, n);
  } while (got < 0 && errno == EINTR);
  return got;
}

bool File::Write(const void* data, size_t n) {
  if (!IsOpen()) return false;
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t put = ::write(Fd(handle_), p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

bool File::SetLastWriteTime(FileTime time) {
  if (!IsOpen()) return false;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time stays as it is
  if (!ToTimespec(time, &times[1])) return false;
  return ::futimens(Fd(handle_), times) == 0;
}

void File::Close() {
  if (handle_ >= 0) {
    ::close(Fd(handle_));
    handle_ = -1;
  }
}

std::FILE* OpenStream(const char* path, const char* mode) {
  NativePath p(path);
  if (!p.ok()) return nullptr;
  return std::fopen(p.c_str(), mode);
}

bool AppendText(const char* path, const char* text, size_t n) {
  // What fopen "a+" does here, without the stream: the download workers log
  // a line for every request, and the stream's buffer and status call cost
  // more than the write itself. Text mode changes nothing on POSIX.
  NativePath p(path);
  if (!p.ok()) return false;
  int fd;
  do {
    fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  bool ok = true;
  while (n > 0) {
    const ssize_t w = ::write(fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      break;
    }
    text += w;
    n -= static_cast<size_t>(w);
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool SetAttributesNormal(const char* path) {
  NativePath p(path);
  struct stat st;
  if (!p.ok() || ::stat(p.c_str(), &st) != 0) return false;
  if (st.st_mode & S_IWUSR) return true;
  return ::chmod(p.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool Exists(const char* path) {
  NativePath p(path);
  struct stat st;
  return p.ok() && ::stat(p.c_str(), &st) == 0;
}

bool IsDirectory(const char* path) {
  NativePath p(path);
  struct stat st;
  return p.ok() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolder(const char* path) {
  NativePath p(path);
  if (!p.ok()) return false;
  if (::mkdir(p.c_str(), 0777) == 0) return true;
  return IsDirectory(path);
}

bool RemoveFile(const char* path) {
  NativePath p(path);
  return p.ok() && ::unlink(p.c_str()) == 0;
}

bool RenameReplace(const char* from, const char* to) {
  NativePath f(from);
  NativePath t(to);
  return f.ok() && t.ok() && ::rename(f.c_str(), t.c_str()) == 0;
}

bool GetLastWriteTime(const char* path, FileTime* time) {
  NativePath p(path);
  struct stat st;
  if (!p.ok() || ::stat(p.c_str(), &st) != 0) return false;
  return FromTimespec(st.st_mtim, time);
}

bool SetCurrentFolder(const char* path) {
  NativePath p(path);
  return p.ok() && ::chdir(p.c_str()) == 0;
}

}  // namespace plat
