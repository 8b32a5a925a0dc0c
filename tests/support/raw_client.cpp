#include "tests/support/raw_client.h"

#include "tests/support/test_socket.h"

namespace testsrv {

bool RawExchange(uint16_t port, const std::string& request, int idleMs, std::string* answer) {
  answer->clear();
  testsock::Handle s = testsock::ConnectLoopback(port);
  if (s == testsock::kNone) return false;
  bool sent = testsock::SendAll(s, request.data(), request.size());
  while (sent && testsock::WaitReadable(s, idleMs) > 0) {
    char buf[16384];
    long n = testsock::Recv(s, buf, sizeof buf);
    if (n <= 0) break;
    answer->append(buf, static_cast<size_t>(n));
  }
  testsock::Close(s);
  return sent;
}

void SplitHead(const std::string& answer, std::string* head, std::string* body) {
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
