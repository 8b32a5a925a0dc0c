// spltool: builds, lists and verifies update packages. Each command writes
// its normal output to `out` and its diagnostics to `err` and returns the
// process exit code, so tests can run them in-process.
#pragma once
#include <cstdint>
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
  // Signing: the private key file; empty leaves the package unsigned.
  std::string signKeyFile;
  uint64_t serial = 0;
  uint64_t expires = 0;  // Unix seconds, UTC; 0: never
};

// Packs every regular file under `folder` into `package`. The package is
// written next to its final name first and only replaces it when complete.
int Pack(const std::string& folder, const std::string& package, const PackOptions& options,
         std::ostream& out, std::ostream& err);
// Prints the header and one line per entry, or one JSON object with `json`.
int List(const std::string& package, bool json, std::ostream& out, std::ostream& err);
// Applies every check the updater makes to the whole package; with a public
// key file (not empty) also the signature, the expiry and every entry's
// SHA-256, as a build with that key does.
int Verify(const std::string& package, std::ostream& out, std::ostream& err);
int Verify(const std::string& package, const std::string& publicKeyFile, std::ostream& out, std::ostream& err);
// Makes a new Ed25519 key pair: the private key file is created for its
// owner alone, and neither file may exist yet. The private key is never
// printed.
int Keygen(const std::string& privateKeyFile, const std::string& publicKeyFile, std::ostream& out,
           std::ostream& err);

// "YYYY-MM-DD" (midnight UTC at the start of that day) or
// "YYYY-MM-DDTHH:MM:SSZ" as Unix seconds; false for anything else or a time
// before 1970.
bool ParseUtcDate(const std::string& text, uint64_t* unixSeconds);
// Unix seconds as "YYYY-MM-DD HH:MM:SS UTC".
std::string FormatUtc(uint64_t unixSeconds);

// Parses the command line (argv[0] is the program) and runs the command.
int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace spltool
