// nginx, Apache httpd and lighttpd as test fixtures (native builds only):
// each runs as an ordinary child process on 127.0.0.1 with its own config,
// pid file, logs and document root in a fresh temp folder, on a port nobody
// listens on. The configs live in scripts/real_server.sh, shared with the
// demo and benchmark scripts. System services are never touched.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace realsrv {

enum class Kind { Nginx, Apache, Lighttpd };

// One answered request as the server logged it.
struct AccessEntry {
  int clientPort = 0;  // tells the connections apart
  int status = 0;
  std::string range;   // the request's Range value, "-" when it had none
};

const char* KindName(Kind kind);  // "nginx", "apache", "lighttpd"
std::vector<Kind> AllKinds();

class RealServer {
 public:
  explicit RealServer(Kind kind);
  // Stops the server and removes its temp folder.
  ~RealServer();
  RealServer(const RealServer&) = delete;
  RealServer& operator=(const RealServer&) = delete;

  // True when the server's binary (and bash for the script) is installed.
  static bool Installed(Kind kind);

  // Starts the server with an access log that names each request's
  // connection; returns once its port accepts. On failure Error() says why.
  bool Start();
  // Ends the process named in the pid file and waits for it.
  void Stop();

  // Writes a file into the document root (before or after Start), making the
  // folders its name holds.
  bool PutFile(const std::string& name, const std::string& bytes);

  Kind kind() const { return kind_; }
  uint16_t Port() const { return port_; }
  std::string Url(const std::string& name) const;  // "http://127.0.0.1:<port>/<name>"
  const std::string& Error() const { return error_; }

  // The access log, one entry per answered request, in the order logged.
  // Complete only after Stop (lighttpd buffers it).
  std::vector<AccessEntry> AccessLog() const;
  // Distinct client connections seen in the access log so far.
  int ConnectionsInAccessLog() const;
  // The server's error log (for failure messages).
  std::string ErrorLog() const;

 private:
  bool StartOnce();

  Kind kind_;
  std::string root_;     // temp folder holding doc/ and run/
  std::string docRoot_;
  std::string workDir_;
  uint16_t port_ = 0;
  int child_ = -1;       // pid of the server we started
  std::string error_;
};

}  // namespace realsrv
