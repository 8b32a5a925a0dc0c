// A loopback peer that answers with bytes a test writes out in full, for the
// answers the shared test server will not produce (hostile part headers,
// exact short bodies) and for reading header blocks byte by byte. It serves
// one connection at a time; answer i goes to request i, counted over all
// connections.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"

namespace nettest {

struct Step {
  std::string answer;
  // Send the answer as soon as the connection is accepted, without waiting
  // for a request.
  bool onAccept = false;
  // Close the connection after the answer (otherwise it waits for the next
  // request on the same connection).
  bool close = false;
};

class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::vector<Step> steps);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  bool Start();
  void Stop();
  uint16_t Port() const { return port_; }
  std::string Url(const std::string& path = "/f") const;
  // The request heads received so far, byte for byte.
  std::vector<std::string> Requests() const;
  int Connections() const { return connections_.load(); }

 private:
  void Run();
  // Reads one request head; false when the peer closed or Stop was called.
  bool ReadRequest(plat::Socket& s, std::string* head);
  // Waits until the client closes or Stop is called.
  void Hold(plat::Socket& s);

  std::vector<Step> steps_;
  plat::Socket listener_;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

// A loopback port that is bound but never listened on, so that connecting to
// it is refused for as long as the object lives.
class RefusingPort {
 public:
  RefusingPort();
  uint16_t port() const { return port_; }

 private:
  plat::Socket socket_;
  uint16_t port_ = 0;
};

}  // namespace nettest
