/*
 * Starts a program with posix_spawn, with its stdin on /dev/null and its stdout and stderr going
 * to fresh temporary files. It then polls every 10 ms until the program exits or its time runs
 * out, and kills it with SIGKILL in the latter case. The captured files are read back into the
 * result and deleted.
 */
#include "tests/update_e2e/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

std::string TakeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  unlink(path.c_str());
  return s.str();
}

// mkstemp creates the file, so the child's open below needs no O_CREAT; only the name is kept.
std::string TempName() {
  char pattern[] = "/tmp/au-e2e-out-XXXXXX";
  int fd = mkstemp(pattern);
  if (fd >= 0) close(fd);
  return pattern;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& args, int timeoutMs,
                         const std::function<void(pid_t)>& during) {
  ProgramResult result;
  const std::string outPath = TempName();
  const std::string errPath = TempName();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_TRUNC, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // argv[0] is used as a path as it stands; there is no PATH search.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result.err = "cannot start " + args[0];
    return result;
  }
  if (during) during(pid);

  // The deadline starts after `during` returns, so time spent there does not count against
  // timeoutMs.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child ended by a signal, including the SIGKILL on timeout, keeps exitStatus at -1.
  if (!result.timedOut && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  result.out = TakeFile(outPath);
  result.err = TakeFile(errPath);
  return result;
}

}  // namespace e2e
