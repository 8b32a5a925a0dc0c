/*
 * Implements the scripted loopback peer. Start binds a listener to an OS-chosen loopback port and
 * runs Run on its own thread. Run accepts one connection at a time and walks the shared step list
 * with a single index that carries over from one connection to the next. Each step either waits
 * for a request head, which is recorded under mutex_, or fires on accept. It then sends its answer
 * and closes, holds the connection, or waits for the next request. Stop sets stopping_, which each
 * wait loop checks every 20 ms, then joins the thread and closes the listener.
 */
#include "tests/net/scripted_peer.h"

namespace nettest {

ScriptedPeer::ScriptedPeer(std::vector<Step> steps) : steps_(std::move(steps)) {}

ScriptedPeer::~ScriptedPeer() { Stop(); }

bool ScriptedPeer::Start() {
  listener_ = plat::Socket::CreateTcp();
  if (!listener_.IsValid() || !listener_.Bind(plat::LoopbackIPv4(), 0) || !listener_.Listen(8)) {
    return false;
  }
  port_ = listener_.LocalPort();
  thread_ = std::thread(&ScriptedPeer::Run, this);
  // The thread is already running when this returns false, so Stop (also called by the destructor)
  // still joins it.
  return port_ != 0;
}

void ScriptedPeer::Stop() {
  stopping_.store(true);
  if (thread_.joinable()) thread_.join();
  listener_.Close();
}

std::string ScriptedPeer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> ScriptedPeer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool ScriptedPeer::ReadRequest(plat::Socket& s, std::string* head) {
  head->clear();
  // Reading a byte at a time stops exactly at the blank line, so the next request on the same
  // connection stays unread in the socket.
  while (head->find("\r\n\r\n") == std::string::npos) {
    if (stopping_.load()) return false;
    if (!s.WaitReadable(20)) continue;
    char c;
    if (s.Receive(&c, 1) <= 0) return false;
    head->push_back(c);
  }
  return true;
}

void ScriptedPeer::Hold(plat::Socket& s) {
  char buf[256];
  while (!stopping_.load()) {
    // Client bytes are read and thrown away; only a receive of zero or less (the client closed or
    // failed) ends the hold early.
    if (s.WaitReadable(20) && s.Receive(buf, sizeof buf) <= 0) return;
  }
}

void ScriptedPeer::Run() {
  size_t next = 0;
  while (!stopping_.load()) {
    if (!listener_.WaitReadable(20)) continue;
    plat::Socket s = listener_.Accept();
    if (!s.IsValid()) continue;
    connections_.fetch_add(1);
    for (;;) {
      // Once every step is used, this and each later connection is held without any answer.
      if (next >= steps_.size()) {
        Hold(s);
        break;
      }
      const Step& step = steps_[next];
      if (!step.onAccept) {
        std::string head;
        if (!ReadRequest(s, &head)) break;
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(head);
      }
      // The index moves on before the send, so a failed send still uses up the step.
      ++next;
      if (!s.SendAll(step.answer.data(), step.answer.size())) break;
      if (step.close) break;
      if (step.onAccept) {
        // Nothing more is scripted on this connection: keep it open until the
        // client is done.
        Hold(s);
        break;
      }
    }
  }
}

RefusingPort::RefusingPort() : socket_(plat::Socket::CreateTcp()) {
  if (socket_.IsValid() && socket_.Bind(plat::LoopbackIPv4(), 0)) port_ = socket_.LocalPort();
}

}  // namespace nettest
