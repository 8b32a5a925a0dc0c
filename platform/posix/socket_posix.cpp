// BSD sockets. Sends use MSG_NOSIGNAL so that writing to a connection the
// peer has closed fails with an error instead of killing the process.
#include "platform/socket.h"
#include "platform/common/socket_internal.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace plat {
namespace {

// recv returns EAGAIN or EWOULDBLOCK once an SO_RCVTIMEO time-out runs out, so those count as
// TimedOut. Every other errno counts as Other.
void RecordError(int err) {
  RecordSocketError((err == EAGAIN || err == EWOULDBLOCK) ? SocketError::TimedOut
                                                          : SocketError::Other);
}

// The descriptor is kept in the intptr_t handle, with -1 meaning none.
int Fd(intptr_t h) { return static_cast<int>(h); }

// The address must already be in network order; only the port is converted here from host order.
// Zeroing first clears the sin_zero padding.
sockaddr_in MakeAddress(uint32_t addressNetworkOrder, uint16_t port) {
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = addressNetworkOrder;
  addr.sin_port = htons(port);
  return addr;
}

// Waits for the poll events on fd; true when one of them came.
bool PollFor(int fd, short events, uint32_t timeoutMs) {
  pollfd p;
  p.fd = fd;
  p.events = events;
  p.revents = 0;
  // poll takes an int time-out, so larger values are clamped. 0xFFFFFFFF waits about 24.8 days
  // rather than forever. Both 0 (time-out) and -1 (error) give false. POLLERR or POLLHUP in
  // revents still count as ready.
  int r = ::poll(&p, 1, static_cast<int>(timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFFu : timeoutMs));
  return r > 0;
}

}  // namespace

// Walks the resolver's list in order. With takeLast false it stops at the first IPv4 entry; with
// takeLast true each later entry overwrites, so the last one stays. The output is written only
// when an entry is found.
bool ResolveIPv4At(const char* host, bool takeLast, uint32_t* addressNetworkOrder) {
  if (host == nullptr || addressNetworkOrder == nullptr) return false;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &answer) != 0 || answer == nullptr) return false;
  bool found = false;
  for (addrinfo* a = answer; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      *addressNetworkOrder = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      found = true;
      if (!takeLast) break;
    }
  }
  freeaddrinfo(answer);
  return found;
}

uint32_t LoopbackIPv4() { return htonl(INADDR_LOOPBACK); }

Socket Socket::CreateTcp() {
  Socket s;
  // SOCK_CLOEXEC keeps the descriptor out of programs started through exec.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    RecordError(errno);
    return s;
  }
  s.handle_ = fd;
  return s;
}

bool Socket::IsValid() const { return handle_ >= 0; }

void Socket::Close() {
  if (handle_ >= 0) {
    ::close(Fd(handle_));
    handle_ = -1;
  }
}

// Linger on with time 0 makes close drop unsent data and send a reset. A failing setsockopt is
// ignored, and the socket is closed anyway.
void Socket::CloseWithReset() {
  if (handle_ < 0) return;
  linger l;
  l.l_onoff = 1;
  l.l_linger = 0;
  ::setsockopt(Fd(handle_), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  Close();
}

bool Socket::Connect(uint32_t addressNetworkOrder, uint16_t port) {
  sockaddr_in addr = MakeAddress(addressNetworkOrder, port);
  int r;
  do {
    r = ::connect(Fd(handle_), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    RecordError(errno);
    return false;
  }
  return true;
}

// 0 ms gives a zero timeval, which means no time-out. For example, 2500 ms becomes 2 s plus 500000
// µs.
bool Socket::SetReceiveTimeout(uint32_t ms) {
  timeval tv;
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return ::setsockopt(Fd(handle_), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

bool Socket::SetNoDelay(bool on) {
  int v = on ? 1 : 0;
  return ::setsockopt(Fd(handle_), IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) == 0;
}

bool Socket::AcknowledgePromptly() {
#ifdef TCP_QUICKACK
  int v = 1;
  return ::setsockopt(Fd(handle_), IPPROTO_TCP, TCP_QUICKACK, &v, sizeof v) == 0;
#else
  return false;
#endif
}

// A single send may take fewer than n bytes, and callers must loop over the rest. Success leaves
// the recorded error as it was.
int64_t Socket::Send(const void* data, size_t n) {
  ssize_t r;
  do {
    r = ::send(Fd(handle_), data, n, MSG_NOSIGNAL);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    RecordError(errno);
    return -1;
  }
  return r;
}

int64_t Socket::Receive(void* buffer, size_t n) {
  ssize_t r;
  do {
    r = ::recv(Fd(handle_), buffer, n, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    RecordError(errno);
    return -1;
  }
  // Any success, including 0 for the peer's close, clears the per-thread error. A time-out check
  // after reading then reflects only the last call.
  RecordSocketError(SocketError::None);
  return r;
}

void Socket::ShutdownSend() {
  if (handle_ >= 0) ::shutdown(Fd(handle_), SHUT_WR);
}

bool Socket::SetReuseAddress(bool on) {
  int v = on ? 1 : 0;
  return ::setsockopt(Fd(handle_), SOL_SOCKET, SO_REUSEADDR, &v, sizeof v) == 0;
}

bool Socket::Bind(uint32_t addressNetworkOrder, uint16_t port) {
  sockaddr_in addr = MakeAddress(addressNetworkOrder, port);
  return ::bind(Fd(handle_), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

bool Socket::Listen(int backlog) { return ::listen(Fd(handle_), backlog) == 0; }

Socket Socket::Accept() {
  Socket s;
  int fd;
  do {
    // Null address arguments mean the peer's address is not collected.
    fd = ::accept4(Fd(handle_), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    RecordError(errno);
    return s;
  }
  s.handle_ = fd;
  return s;
}

uint16_t Socket::LocalPort() const {
  sockaddr_in addr;
  socklen_t len = sizeof addr;
  std::memset(&addr, 0, sizeof addr);
  // Also 0 before the socket is bound.
  if (::getsockname(Fd(handle_), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

bool Socket::WaitReadable(uint32_t timeoutMs) {
  // An invalid handle gives false without calling poll.
  return handle_ >= 0 && PollFor(Fd(handle_), POLLIN, timeoutMs);
}

bool Socket::WaitWritable(uint32_t timeoutMs) {
  return handle_ >= 0 && PollFor(Fd(handle_), POLLOUT, timeoutMs);
}

}  // namespace plat
