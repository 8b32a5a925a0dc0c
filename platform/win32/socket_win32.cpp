// Winsock 2 sockets. Winsock 2.2 is started by a static object of this file
// before main runs and cleaned up after it; its start-up result is not
// examined (every later call would fail on its own).
#include "platform/socket.h"
#include "platform/common/socket_internal.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace plat {
namespace {

struct WinsockSession {
  WinsockSession() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockSession() { WSACleanup(); }
};
WinsockSession g_winsockSession;

// Only WSAETIMEDOUT is told apart; every other Winsock error is recorded as Other.
void RecordError(int err) {
  RecordSocketError(err == WSAETIMEDOUT ? SocketError::TimedOut : SocketError::Other);
}

// SOCKET is unsigned, and INVALID_SOCKET (all bits set) converts to intptr_t -1, which is why
// kInvalid is -1.
SOCKET S(intptr_t h) { return static_cast<SOCKET>(h); }

constexpr intptr_t kInvalid = -1;  // INVALID_SOCKET: all bits set

sockaddr_in MakeAddress(uint32_t addressNetworkOrder, uint16_t port) {
  sockaddr_in addr;
  // Zeroing fills sin_zero. The address is already in network order, and only the port is
  // converted, so port 8080 (0x1F90) is stored as bytes 1F 90.
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = addressNetworkOrder;
  addr.sin_port = htons(port);
  return addr;
}

// select() on one socket, for reading or for writing. A failed connection
// counts for writing too, so the next send fails at once.
bool SelectOne(SOCKET s, bool forWriting, uint32_t timeoutMs) {
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(s, &ready);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(s, &failed);
  timeval tv;
  // For example, 2500 ms becomes tv_sec 2 and tv_usec 500000.
  tv.tv_sec = static_cast<long>(timeoutMs / 1000);
  tv.tv_usec = static_cast<long>((timeoutMs % 1000) * 1000);
  // Winsock ignores select's first argument. A failed connect is reported in the except set, which
  // is why writing passes one. Both a time-out (0) and SOCKET_ERROR give false.
  if (forWriting) return ::select(0, nullptr, &ready, &failed, &tv) > 0;
  return ::select(0, &ready, nullptr, nullptr, &tv) > 0;
}

}  // namespace

bool ResolveIPv4At(const char* host, bool takeLast, uint32_t* addressNetworkOrder) {
  if (host == nullptr || addressNetworkOrder == nullptr) return false;
  // gethostbyname keeps its answer per thread; it is copied out before this
  // thread makes another Winsock call.
  hostent* h = gethostbyname(host);
  if (h == nullptr || h->h_addrtype != AF_INET || h->h_addr_list == nullptr ||
      h->h_addr_list[0] == nullptr) {
    return false;
  }
  int pick = 0;
  // With three addresses, pick walks from 0 to 2, taking the last one.
  if (takeLast) {
    while (h->h_addr_list[pick + 1] != nullptr) ++pick;
  }
  // The four bytes are copied as they are, already in network order.
  std::memcpy(addressNetworkOrder, h->h_addr_list[pick], sizeof(uint32_t));
  return true;
}

uint32_t LoopbackIPv4() { return htonl(INADDR_LOOPBACK); }

Socket Socket::CreateTcp() {
  Socket s;
  SOCKET h = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // On failure the returned Socket stays invalid and the error is recorded.
  if (h == INVALID_SOCKET) {
    RecordError(WSAGetLastError());
    return s;
  }
  s.handle_ = static_cast<intptr_t>(h);
  return s;
}

bool Socket::IsValid() const { return handle_ != kInvalid; }

void Socket::Close() {
  if (handle_ != kInvalid) {
    ::closesocket(S(handle_));
    handle_ = kInvalid;
  }
}

void Socket::CloseWithReset() {
  if (handle_ == kInvalid) return;
  linger l;
  // Linger on with a zero time makes closesocket abort the connection with a reset instead of a
  // graceful close, discarding unsent data.
  l.l_onoff = 1;
  l.l_linger = 0;
  ::setsockopt(S(handle_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  Close();
}

bool Socket::Connect(uint32_t addressNetworkOrder, uint16_t port) {
  sockaddr_in addr = MakeAddress(addressNetworkOrder, port);
  // Blocks until the connection is made or fails; the failure is recorded for the caller.
  if (::connect(S(handle_), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR) {
    RecordError(WSAGetLastError());
    return false;
  }
  return true;
}

bool Socket::SetReceiveTimeout(uint32_t ms) {
  // On Winsock SO_RCVTIMEO takes a DWORD of milliseconds. A receive that runs out fails with
  // WSAETIMEDOUT, recorded as TimedOut.
  DWORD v = ms;
  return ::setsockopt(S(handle_), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&v),
                      sizeof v) == 0;
}

bool Socket::SetNoDelay(bool on) {
  BOOL v = on ? TRUE : FALSE;
  return ::setsockopt(S(handle_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&v),
                      sizeof v) == 0;
}

bool Socket::AcknowledgePromptly() {
  // An ACK frequency of 1 stays set for the socket (Windows 10 1703 and
  // later; older systems and Wine refuse the control code).
  constexpr DWORD kSetAckFrequency = _WSAIOW(IOC_VENDOR, 23);
  DWORD frequency = 1, returned = 0;
  // False when the system refuses the control code; the socket keeps working as before.
  return ::WSAIoctl(S(handle_), kSetAckFrequency, &frequency, sizeof frequency, nullptr, 0, &returned,
                    nullptr, nullptr) == 0;
}

int64_t Socket::Send(const void* data, size_t n) {
  // The length is capped at 0x7FFFFFFF, and send may take fewer bytes than asked, so the result is
  // the count actually sent.
  int count = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
  int r = ::send(S(handle_), static_cast<const char*>(data), count, 0);
  if (r == SOCKET_ERROR) {
    RecordError(WSAGetLastError());
    return -1;
  }
  return r;
}

// 0 means the peer closed gracefully. Unlike Send, success resets the recorded error to None.
int64_t Socket::Receive(void* buffer, size_t n) {
  int count = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
  int r = ::recv(S(handle_), static_cast<char*>(buffer), count, 0);
  if (r == SOCKET_ERROR) {
    RecordError(WSAGetLastError());
    return -1;
  }
  RecordSocketError(SocketError::None);
  return r;
}

void Socket::ShutdownSend() {
  // Half-close: no more sends, but data from the peer can still be received.
  if (handle_ != kInvalid) ::shutdown(S(handle_), SD_SEND);
}

bool Socket::SetReuseAddress(bool on) {
  BOOL v = on ? TRUE : FALSE;
  return ::setsockopt(S(handle_), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&v),
                      sizeof v) == 0;
}

bool Socket::Bind(uint32_t addressNetworkOrder, uint16_t port) {
  sockaddr_in addr = MakeAddress(addressNetworkOrder, port);
  return ::bind(S(handle_), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

bool Socket::Listen(int backlog) { return ::listen(S(handle_), backlog) == 0; }

Socket Socket::Accept() {
  Socket s;
  // Blocks until a peer connects; the peer's address is not asked for.
  SOCKET h = ::accept(S(handle_), nullptr, nullptr);
  if (h == INVALID_SOCKET) {
    RecordError(WSAGetLastError());
    return s;
  }
  s.handle_ = static_cast<intptr_t>(h);
  return s;
}

uint16_t Socket::LocalPort() const {
  sockaddr_in addr;
  int len = sizeof addr;
  std::memset(&addr, 0, sizeof addr);
  // 0 on failure. After Bind to port 0, this reports the port the system picked.
  if (::getsockname(S(handle_), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

bool Socket::WaitReadable(uint32_t timeoutMs) {
  // False at once for a closed socket, without calling select.
  return handle_ != kInvalid && SelectOne(S(handle_), false, timeoutMs);
}

bool Socket::WaitWritable(uint32_t timeoutMs) {
  return handle_ != kInvalid && SelectOne(S(handle_), true, timeoutMs);
}

}  // namespace plat
