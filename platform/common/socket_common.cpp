// Socket members that do not depend on the backend. handle_ is -1 when no
// socket is owned on either platform (INVALID_SOCKET on Windows).
#include "platform/socket.h"
#include "platform/common/socket_internal.h"

namespace plat {
namespace {
thread_local SocketError t_lastError = SocketError::None;
}

void RecordSocketError(SocketError error) { t_lastError = error; }

SocketError LastSocketError() { return t_lastError; }

bool ResolveIPv4(const char* host, uint32_t* addressNetworkOrder) {
  return ResolveIPv4At(host, false, addressNetworkOrder);
}

bool ResolveIPv4Last(const char* host, uint32_t* addressNetworkOrder) {
  return ResolveIPv4At(host, true, addressNetworkOrder);
}

Socket::~Socket() { Close(); }

Socket::Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

bool Socket::SendAll(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    int64_t r = Send(p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace plat
