// Command line of the console front end.
#pragma once
#include <string>

namespace autoupdate {

constexpr int kExitSucceeded = 0;
constexpr int kExitServerFailed = 2;
constexpr int kExitLocalFailed = 3;
constexpr int kExitUsage = 64;
constexpr int kExitInterrupted = 130;

struct Options {
  std::string server;  // empty: the built-in server value
  std::string folder;  // absolute, without a trailing separator
  bool help = false;
};

// Reads `--server VALUE`, `--folder DIR` (also `--name=value`), `-h`/`--help`.
// The folder is made absolute (default: the current folder). False with a
// message in *error for anything else.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error);

// A server value the updater can put into its package URL: host[:port]
// optionally followed by a path, no scheme, no white space.
bool IsUsableServerValue(const std::string& value);

std::string UsageText(const char* program);

}  // namespace autoupdate
