/*
 * Runs a real web server as a child process through a bash script, all inside a temp tree holding
 * doc/ and run/. The constructor makes that tree. Start retries StartOnce up to three times: each
 * try picks a fresh port, forks, execs bash with the script, and polls until the port accepts.
 * Stop sends SIGTERM to the pid from the pid file and to the child, reaps the child, and falls
 * back to SIGKILL. The log readers parse files in run/, and the destructor stops the server and
 * removes the tree.
 */
#include "tests/support/real_servers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/raw_client.h"

#ifndef AU_REAL_SERVER_SCRIPT
#error "AU_REAL_SERVER_SCRIPT must name scripts/real_server.sh"
#endif

extern char** environ;

namespace realsrv {
namespace {

// Installed checks these paths with access(X_OK); the empty string returned for an unknown kind
// fails that check.
const char* Binary(Kind kind) {
  switch (kind) {
    case Kind::Nginx: return "/usr/sbin/nginx";
    case Kind::Apache: return "/usr/sbin/apache2";
    case Kind::Lighttpd: return "/usr/sbin/lighttpd";
  }
  return "";
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits for the child to end, up to timeoutMs; true when it has been reaped.
bool ReapWithin(pid_t pid, int timeoutMs) {
  // Polls every 20 ms; ECHILD means there is no such child left to wait for, which counts as
  // reaped.
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    SleepMs(20);
  }
  return false;
}

}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Nginx: return "nginx";
    case Kind::Apache: return "apache";
    case Kind::Lighttpd: return "lighttpd";
  }
  return "";
}

std::vector<Kind> AllKinds() { return {Kind::Nginx, Kind::Apache, Kind::Lighttpd}; }

RealServer::RealServer(Kind kind) : kind_(kind) {
  char pattern[] = "/tmp/au-real-XXXXXX";
  // mkdtemp fills in XXXXXX in place; on failure root_ stays empty, and Start and PutFile then
  // refuse.
  if (mkdtemp(pattern) != nullptr) {
    root_ = pattern;
    docRoot_ = root_ + "/doc";
    workDir_ = root_ + "/run";
    // The servers' workers may run as another user and must reach the files.
    chmod(root_.c_str(), 0755);
    mkdir(docRoot_.c_str(), 0755);
    mkdir(workDir_.c_str(), 0755);
  }
}

RealServer::~RealServer() {
  Stop();
  if (!root_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
}

bool RealServer::Installed(Kind kind) {
  // bash is required too, because the child execs /bin/bash to run the script.
  return access(Binary(kind), X_OK) == 0 && access("/bin/bash", X_OK) == 0;
}

bool RealServer::PutFile(const std::string& name, const std::string& bytes) {
  if (docRoot_.empty()) return false;
  // Names may carry folders ("kwrt/update/x.zod"), as a real update server has.
  std::filesystem::path path(docRoot_ + "/" + name);
  std::error_code ec;
  // The error is ignored here; a missing folder makes the open fail, and the stream state reports
  // it.
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string RealServer::Url(const std::string& name) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

bool RealServer::Start() {
  if (root_.empty()) {
    error_ = "no temp folder";
    return false;
  }
  if (!Installed(kind_)) {
    error_ = std::string(Binary(kind_)) + " is not installed";
    return false;
  }
  // A free port can be taken by someone else between our probe and the
  // server's bind; a fresh port on the next try settles that.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Each StartOnce probes a new port, so a port taken by someone else is not reused.
    if (StartOnce()) return true;
  }
  return false;
}

bool RealServer::StartOnce() {
  port_ = testsrv::UnusedLoopbackPort();
  std::string out = workDir_ + "/" + KindName(kind_) + ".out";
  std::string port = std::to_string(port_);
  // Everything the child needs is made before fork: only async-signal-safe
  // calls may follow it in a threaded process.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // 11 is the length of "ACCESS_LOG="; any inherited value is dropped so the child sees exactly
    // one ACCESS_LOG=1.
    if (std::strncmp(*e, "ACCESS_LOG=", 11) != 0) env.push_back(*e);
  }
  env.push_back("ACCESS_LOG=1");
  std::vector<char*> envp;
  // envp points into the strings of env, which stay alive through fork and execve.
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  const char* argv[] = {"bash", AU_REAL_SERVER_SCRIPT, "run", KindName(kind_), workDir_.c_str(),
                        docRoot_.c_str(), port.c_str(), nullptr};
  pid_t pid = fork();
  if (pid < 0) {
    error_ = "fork failed";
    return false;
  }
  if (pid == 0) {
    // The child's stdout and stderr go to run/<kind>.out, whose text goes into error_ if the child
    // exits early.
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    // The script execs the server, so the child is the server's master.
    execve("/bin/bash", const_cast<char* const*>(argv), envp.data());
    // Reached only when execve failed.
    _exit(127);
  }
  child_ = pid;
  // Polls for up to 15 s in 25 ms steps. A child that exits is reaped here and child_ is reset, so
  // Stop never signals a reaped pid.
  for (int waited = 0; waited < 15000; waited += 25) {
    if (testsrv::ConnectLoopback(port_).IsValid()) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      child_ = -1;
      error_ = std::string(KindName(kind_)) + " exited: " + ReadWhole(out) + ErrorLog();
      return false;
    }
    SleepMs(25);
  }
  error_ = std::string(KindName(kind_)) + " did not accept on port " + port + ": " + ErrorLog();
  // Stops a child that is still running but never accepted on the port.
  Stop();
  return false;
}

void RealServer::Stop() {
  if (child_ < 0) return;
  std::string pidFile = workDir_ + "/" + KindName(kind_) + ".pid";
  // strtol gives 0 for a missing or empty pid file, which falls back to child_.
  long fromFile = std::strtol(ReadWhole(pidFile).c_str(), nullptr, 10);
  pid_t target = fromFile > 0 ? static_cast<pid_t>(fromFile) : child_;
  kill(target, SIGTERM);
  // The pid file may name another process, so the child is signalled as well.
  if (target != child_) kill(child_, SIGTERM);
  if (!ReapWithin(child_, 10000)) {
    kill(child_, SIGKILL);
    ReapWithin(child_, 5000);
  }
  child_ = -1;
}

std::vector<AccessEntry> RealServer::AccessLog() const {
  // Lines: <client port> <status> "<range>"
  std::vector<AccessEntry> entries;
  std::istringstream in(ReadWhole(workDir_ + "/access.log"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    AccessEntry e;
    std::string range;
    // Lines whose first two fields are not integers are skipped.
    if (!(fields >> e.clientPort >> e.status)) continue;
    std::getline(fields, range);
    size_t open = range.find('"'), close = range.rfind('"');
    // Takes the text between the first and last quote; without such a pair, range stays empty.
    if (open != std::string::npos && close > open) e.range = range.substr(open + 1, close - open - 1);
    entries.push_back(e);
  }
  return entries;
}

int RealServer::ConnectionsInAccessLog() const {
  std::set<int> ports;
  // Entries are counted by distinct client port, one per connection.
  for (const AccessEntry& e : AccessLog()) ports.insert(e.clientPort);
  return static_cast<int>(ports.size());
}

std::string RealServer::ErrorLog() const {
  return ReadWhole(workDir_ + "/" + KindName(kind_) + "-error.log");
}

}  // namespace realsrv
