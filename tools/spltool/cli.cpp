/*
 * Parses the spltool command line and hands it to Pack, List, Verify or Keygen. Run takes the
 * command from argv[1], then walks the remaining arguments once. Options that belong to that
 * command are consumed together with their values, and everything else is collected as a
 * positional argument. An argument starting with "--" that is not an option of this command is
 * refused as unknown. After the walk, Run checks the positional count and the option combinations
 * for the command before calling it, and every refusal prints the problem and the usage text to
 * err and returns kExitUsage.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/spltool/spltool.h"

namespace spltool {

namespace {

// Printed to out for the help commands and to err after every usage problem.
const char kUsage[] =
    "usage: spltool pack <folder> <package> [--store] [--level N] [--skip-empty]\n"
    "                    [--sign <private key file> --serial N [--expires DATE]]\n"
    "       spltool list <package> [--json]\n"
    "       spltool verify <package> [--key <public key file>]\n"
    "       spltool keygen <private key file> <public key file>\n"
    "\n"
    "pack    one entry per regular file under <folder>, named \"/\" + its relative path;\n"
    "        zlib level N (0-9, default 6) where that is smaller than the file, stored\n"
    "        otherwise or always with --store; empty files are refused unless\n"
    "        --skip-empty leaves them out; --sign adds the publisher's signature with\n"
    "        release serial N (0 to 18446744073709551615, higher than the last release)\n"
    "        and, with --expires, the date (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ, UTC)\n"
    "        from which updaters refuse the package\n"
    "list    header fields and one line per entry (one JSON object with --json)\n"
    "verify  every check the updater makes; exit status 0 when the package is good;\n"
    "        --key also checks the signature, the expiry and every SHA-256\n"
    "keygen  a new Ed25519 key pair, each key as 64 hex digits; the private key file\n"
    "        is readable by its owner only; existing files are never replaced\n";

// Returns kExitUsage so callers can return its result directly; an empty problem prints only the
// usage text, as when no command is given.
int Usage(std::ostream& err, const std::string& problem) {
  if (!problem.empty()) err << "spltool: " << problem << "\n";
  err << kUsage;
  return kExitUsage;
}

// Accepts exactly one digit, so "10", "07" and "" are refused; the result becomes the zlib level
// handed to compress2 in Pack.
bool ParseLevel(const char* text, int* level) {
  if (std::strlen(text) != 1 || text[0] < '0' || text[0] > '9') return false;
  *level = text[0] - '0';
  return true;
}

// Accepts one or more decimal digits with no sign or spaces; leading zeros are allowed, and
// *serial is written only on success.
bool ParseSerial(const char* text, uint64_t* serial) {
  uint64_t v = 0;
  if (*text == '\0') return false;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    uint64_t digit = uint64_t(*p - '0');
    // Checked before multiplying: v*10+digit fits only when v <= (UINT64_MAX-digit)/10. For
    // "18446744073709551615" the last step has v=1844674407370955161 and digit 5, the bound is
    // 1844674407370955161, so it passes; a final 6 lowers the bound to 1844674407370955160 and
    // fails.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *serial = v;
  return true;
}

}  // namespace

int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  if (argc < 2) return Usage(err, "");
  const std::string command = argv[1];
  if (command == "help" || command == "--help" || command == "-h") {
    out << kUsage;
    return kExitOk;
  }
  std::vector<std::string> positional;
  PackOptions pack;
  bool json = false;
  bool haveSerial = false;
  std::string publicKeyFile;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (command == "pack" && a == "--store") {
      pack.store = true;
    } else if (command == "pack" && a == "--skip-empty") {
      pack.skipEmpty = true;
    } else if (command == "pack" && a == "--level") {
      // The value must be the next argument; i skips over it only once it has parsed.
      if (i + 1 >= argc || !ParseLevel(argv[i + 1], &pack.level)) {
        return Usage(err, "--level needs a number from 0 to 9");
      }
      ++i;
    } else if (command == "pack" && (a == "--sign" || a == "--serial" || a == "--expires")) {
      if (i + 1 >= argc) return Usage(err, a + " needs a value");
      // The next argument is taken as the value whatever it looks like, so "--sign --serial" uses
      // "--serial" as the key file name.
      const char* value = argv[++i];
      if (a == "--sign") {
        pack.signKeyFile = value;
      } else if (a == "--serial") {
        // haveSerial is tracked apart from the value because serial 0 is valid and cannot mark
        // absence.
        if (!ParseSerial(value, &pack.serial)) return Usage(err, "--serial needs a whole number from 0 to 2^64-1");
        haveSerial = true;
      } else if (!ParseUtcDate(value, &pack.expires) || pack.expires == 0) {
        return Usage(err, "--expires needs a date after 1970-01-01: YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ (UTC)");
      }
    } else if (command == "verify" && a == "--key") {
      if (i + 1 >= argc) return Usage(err, "--key needs a public key file");
      publicKeyFile = argv[++i];
    } else if (command == "list" && a == "--json") {
      json = true;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return Usage(err, "unknown option " + a + " for " + command);
    } else {
      positional.push_back(a);
    }
  }
  if (command == "pack") {
    if (positional.size() != 2) return Usage(err, "pack needs <folder> and <package>");
    // A serial is the publisher's promise of order; it is never made up.
    if (!pack.signKeyFile.empty() && !haveSerial) return Usage(err, "--sign needs --serial N");
    // Serial and expiry only enter the signature block, which Pack uses only when signing, so
    // without --sign they would be dropped silently.
    if (pack.signKeyFile.empty() && (haveSerial || pack.expires != 0)) {
      return Usage(err, "--serial and --expires belong to a signed package: add --sign");
    }
    return Pack(positional[0], positional[1], pack, out, err);
  }
  if (command == "list") {
    if (positional.size() != 1) return Usage(err, "list needs <package>");
    return List(positional[0], json, out, err);
  }
  if (command == "verify") {
    if (positional.size() != 1) return Usage(err, "verify needs <package>");
    return Verify(positional[0], publicKeyFile, out, err);
  }
  if (command == "keygen") {
    if (positional.size() != 2) return Usage(err, "keygen needs <private key file> and <public key file>");
    return Keygen(positional[0], positional[1], out, err);
  }
  // Reached for any command other than the four above.
  return Usage(err, "unknown command " + command);
}

}  // namespace spltool
