// Runs a program as a child process with its output captured, bounded in time.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e {

struct ProgramResult {
  int exitStatus = -1;  // -1 when it did not exit by itself
  bool timedOut = false;
  std::string out;
  std::string err;
};

// args[0] is the program's path. `during` runs on the calling thread right
// after the start (to signal the child, say). The child is killed after
// timeoutMs.
ProgramResult RunProgram(const std::vector<std::string>& args, int timeoutMs,
                         const std::function<void(pid_t)>& during = nullptr);

}  // namespace e2e
