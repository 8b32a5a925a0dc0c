/*
 * Loopback TCP helpers for tests, built on plat::Socket: connecting, finding a free port, a raw
 * request with a reply read until close or idleMs of silence, and cutting the reply at its first
 * blank line.
 */
#include "tests/support/raw_client.h"

namespace testsrv {

plat::Socket ConnectLoopback(uint16_t port) {
  plat::Socket s = plat::Socket::CreateTcp();
  // A failed connect closes the socket, so the caller sees an invalid one.
  if (s.IsValid() && !s.Connect(plat::LoopbackIPv4(), port)) s.Close();
  return s;
}

uint16_t UnusedLoopbackPort() {
  plat::Socket s = plat::Socket::CreateTcp();
  if (!s.IsValid() || !s.Bind(plat::LoopbackIPv4(), 0)) return 0;
  // The socket closes on return, so the port stays free only until someone else binds it.
  return s.LocalPort();
}

bool RawExchange(uint16_t port, const std::string& request, int idleMs, std::string* answer) {
  answer->clear();
  plat::Socket s = ConnectLoopback(port);
  if (!s.IsValid() || !s.SendAll(request.data(), request.size())) return false;
  while (s.WaitReadable(static_cast<uint32_t>(idleMs))) {
    char buf[16384];
    int64_t n = s.Receive(buf, sizeof buf);
    if (n <= 0) break;
    answer->append(buf, static_cast<size_t>(n));
  }
  return true;
}

void SplitHead(const std::string& answer, std::string* head, std::string* body) {
  // Cuts at the first "\r\n\r\n", which stays in head: "H\r\n\r\nB" gives head "H\r\n\r\n" and
  // body "B". Without one, the whole answer is the head and body is empty.
  size_t end = answer.find("\r\n\r\n");
  if (end == std::string::npos) {
    *head = answer;
    body->clear();
    return;
  }
  *head = answer.substr(0, end + 4);
  *body = answer.substr(end + 4);
}

}  // namespace testsrv
