/*
 * Wraps BSD sockets and Winsock behind one small loopback-TCP API, carrying every socket as an
 * intptr_t Handle with kNone for failure. ListenLoopback and ConnectLoopback call EnsureStarted
 * themselves, and Accept and the I/O calls take handles from them. WaitReadable bounds a wait
 * before Recv, and ShutdownBoth wakes a blocked thread before Close frees the handle.
 */
#include "tests/support/test_socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstring>
#include <mutex>

namespace testsock {
namespace {

#ifdef _WIN32
using Native = SOCKET;
// Winsock's INVALID_SOCKET is an unsigned all-ones value, so kNone is mapped to and from it
// explicitly instead of relying on the cast.
Native ToNative(Handle h) { return h == kNone ? INVALID_SOCKET : static_cast<Native>(h); }
Handle FromNative(Native s) { return s == INVALID_SOCKET ? kNone : static_cast<Handle>(s); }
#else
using Native = int;
Native ToNative(Handle h) { return static_cast<Native>(h); }
// socket() and accept() report failure with -1 here, and any negative descriptor becomes kNone.
Handle FromNative(Native s) { return s < 0 ? kNone : static_cast<Handle>(s); }
#endif

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

void EnsureStarted() {
#ifdef _WIN32
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
#endif
}

Handle ListenLoopback(uint16_t port, uint16_t* boundPort) {
  EnsureStarted();
  Native s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (FromNative(s) == kNone) return kNone;
#ifndef _WIN32
  // Lets a test listen again on the port it just closed (TIME_WAIT).
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
  sockaddr_in a = LoopbackAddress(port);
  // A failed bind or listen closes the new socket before returning kNone, so no descriptor leaks;
  // 64 is the accept backlog.
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 64) != 0) {
    Close(FromNative(s));
    return kNone;
  }
  if (boundPort) {
    sockaddr_in got;
    socklen_t len = sizeof got;
    // With port 0 the system picks an ephemeral port, and only getsockname reveals which one.
    getsockname(s, reinterpret_cast<sockaddr*>(&got), &len);
    *boundPort = ntohs(got.sin_port);
  }
  return FromNative(s);
}

Handle Accept(Handle listener) {
  Native s = accept(ToNative(listener), nullptr, nullptr);
  if (FromNative(s) != kNone) {
    int one = 1;
    // Nagle's delay is turned off on accepted sockets so small replies leave at once.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  }
  return FromNative(s);
}

Handle ConnectLoopback(uint16_t port) {
  EnsureStarted();
  Native s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (FromNative(s) == kNone) return kNone;
  sockaddr_in a = LoopbackAddress(port);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    Close(FromNative(s));
    return kNone;
  }
  return FromNative(s);
}

int WaitReadable(Handle h, int timeoutMs) {
#ifdef _WIN32
  fd_set set;
  FD_ZERO(&set);
  FD_SET(ToNative(h), &set);
  timeval tv;
  // For example, 1500 ms becomes 1 s and 500000 µs.
  tv.tv_sec = timeoutMs / 1000;
  tv.tv_usec = (timeoutMs % 1000) * 1000;
  int r = select(0, &set, nullptr, nullptr, &tv);
  return r > 0 ? 1 : (r == 0 ? 0 : -1);
#else
  pollfd p;
  p.fd = ToNative(h);
  p.events = POLLIN;
  p.revents = 0;
  int r = poll(&p, 1, timeoutMs);
  return r > 0 ? 1 : (r == 0 ? 0 : -1);
#endif
}

long Send(Handle h, const void* data, size_t n) {
#ifdef _WIN32
  int r = send(ToNative(h), static_cast<const char*>(data), static_cast<int>(n), 0);
  return r == SOCKET_ERROR ? -1 : r;
#else
  // MSG_NOSIGNAL makes a send to a closed peer fail with -1 rather than raise SIGPIPE.
  ssize_t r = send(ToNative(h), data, n, MSG_NOSIGNAL);
  return r < 0 ? -1 : static_cast<long>(r);
#endif
}

long Recv(Handle h, void* data, size_t n) {
#ifdef _WIN32
  int r = recv(ToNative(h), static_cast<char*>(data), static_cast<int>(n), 0);
  return r == SOCKET_ERROR ? -1 : r;
#else
  ssize_t r = recv(ToNative(h), data, n, 0);
  return r < 0 ? -1 : static_cast<long>(r);
#endif
}

bool SendAll(Handle h, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    long r = Send(h, p, n);
    // A zero-byte send counts as failure, so the loop cannot spin forever.
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void ShutdownBoth(Handle h) {
  // kNone is ignored here and in Close, so cleanup can run on handles that were never opened.
  if (h == kNone) return;
#ifdef _WIN32
  shutdown(ToNative(h), SD_BOTH);
#else
  shutdown(ToNative(h), SHUT_RDWR);
#endif
}

void Close(Handle h) {
  if (h == kNone) return;
#ifdef _WIN32
  closesocket(ToNative(h));
#else
  close(ToNative(h));
#endif
}

uint16_t UnusedLoopbackPort() {
  uint16_t port = 0;
  // If listening fails, the port stays 0 and Close ignores kNone. Otherwise the port is free once
  // closed, though nothing holds it for the caller.
  Handle s = ListenLoopback(0, &port);
  Close(s);
  return port;
}

}  // namespace testsock
