// IPv4 TCP sockets: the client calls of the download engine plus the
// server-side calls (bind/listen/accept) that loopback test servers use.
// Winsock 2.2 is started once during static initialisation on Windows and
// cleaned up at exit; callers never start or stop it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

// Why the calling thread's last failed socket call failed.
enum class SocketError : int32_t {
  None = 0,
  // A receive ran into the receive time-out (WSAETIMEDOUT on Windows,
  // EAGAIN/EWOULDBLOCK after SO_RCVTIMEO on POSIX).
  TimedOut = 1,
  // Anything else: refused, reset, unreachable, bad handle ...
  Other = 2,
};

// Kept per thread; set by every failing Connect, Send, Receive and Accept
// (and reset to None by a succeeding Receive), so it stays readable after
// unrelated work such as closing the socket.
SocketError LastSocketError();
inline bool LastSocketErrorIsTimeout() { return LastSocketError() == SocketError::TimedOut; }

// 127.0.0.1 in network byte order.
uint32_t LoopbackIPv4();

// Resolves a host name or dotted IPv4 text to its first IPv4 address, in
// network byte order. Safe on several threads at once.
bool ResolveIPv4(const char* host, uint32_t* addressNetworkOrder);
// The same look-up, taking the last IPv4 address the resolver lists (the
// report delivery's choice among several addresses of one host).
bool ResolveIPv4Last(const char* host, uint32_t* addressNetworkOrder);

// One TCP socket (IPv4, stream); closes itself. Move-only.
class Socket {
 public:
  Socket() = default;
  ~Socket();
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // A new, unconnected socket; IsValid() is false when it cannot be made.
  static Socket CreateTcp();

  bool IsValid() const;
  void Close();
  // Closes with a reset (linger 0) instead of an orderly shutdown.
  void CloseWithReset();

  // Blocking connect with the system's own time-out.
  bool Connect(uint32_t addressNetworkOrder, uint16_t port);
  // Receive time-out (SO_RCVTIMEO); 0 means none.
  bool SetReceiveTimeout(uint32_t ms);
  bool SetNoDelay(bool on);
  // Asks the stack to acknowledge what arrives next at once instead of
  // holding the ACK for the delayed-ACK timer. Call after each request:
  // Linux drops back to delayed ACKs by itself. A server that keeps an
  // answer's last short segment until the earlier ones are acknowledged
  // (Nagle's rule, as nginx does for header plus sendfile body) otherwise
  // waits out that timer on every answer. False when the system has no
  // such switch; nothing else changes then.
  bool AcknowledgePromptly();

  // One send call: the count sent, or -1 on error. Never raises SIGPIPE.
  int64_t Send(const void* data, size_t n);
  // Loops until all n bytes are sent; false on error.
  bool SendAll(const void* data, size_t n);
  // One receive call of at most n bytes: the count received, 0 when the
  // peer closed, -1 on error (see LastSocketError for a time-out).
  int64_t Receive(void* buffer, size_t n);
  // Ends the sending direction (the peer reads end of stream).
  void ShutdownSend();

  // Server side. Port 0 lets the system pick one (see LocalPort).
  bool SetReuseAddress(bool on);
  bool Bind(uint32_t addressNetworkOrder, uint16_t port);
  bool Listen(int backlog);
  // Blocks for the next connection; invalid socket on failure.
  Socket Accept();
  // The bound local port in host order; 0 when unknown.
  uint16_t LocalPort() const;

  // Waits until the socket is readable (data, a pending connection or the
  // peer's close): true when it is, false on time-out or error.
  bool WaitReadable(uint32_t timeoutMs);
  // Waits until the send buffer has room (or the connection has failed):
  // true when it has, false on time-out or error. Lets a sender that must
  // stay stoppable avoid blocking on a peer that no longer reads.
  bool WaitWritable(uint32_t timeoutMs);

 private:
  // SOCKET on Windows (all bits set when invalid), the descriptor on POSIX.
  intptr_t handle_ = -1;
};

}  // namespace plat
