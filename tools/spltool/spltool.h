// spltool: builds, lists and verifies update packages. Each command writes
// its normal output to `out` and its diagnostics to `err` and returns the
// process exit code, so tests can run them in-process.
#pragma once
#include <ostream>
#include <string>

namespace spltool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 64;

struct PackOptions {
  bool store = false;  // never compress
  int level = 6;  // zlib level 0..9
  bool skipEmpty = false;  // leave out empty files instead of refusing them
};

// Packs every regular file under `folder` into `package`. The package is
// written next to its final name first and only replaces it when complete.
int Pack(const std::string& folder, const std::string& package, const PackOptions& options,
         std::ostream& out, std::ostream& err);
// Prints the header and one line per entry, or one JSON object with `json`.
int List(const std::string& package, bool json, std::ostream& out, std::ostream& err);
// Applies every check the updater makes to the whole package.
int Verify(const std::string& package, std::ostream& out, std::ostream& err);

// Parses the command line (argv[0] is the program) and runs the command.
int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace spltool
