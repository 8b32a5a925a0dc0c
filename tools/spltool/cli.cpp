#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/spltool/spltool.h"

namespace spltool {

namespace {

const char kUsage[] =
    "usage: spltool pack <folder> <package> [--store] [--level N] [--skip-empty]\n"
    "       spltool list <package> [--json]\n"
    "       spltool verify <package>\n"
    "\n"
    "pack    one entry per regular file under <folder>, named \"/\" + its relative path;\n"
    "        zlib level N (0-9, default 6) where that is smaller than the file, stored\n"
    "        otherwise or always with --store; empty files are refused unless\n"
    "        --skip-empty leaves them out\n"
    "list    header fields and one line per entry (one JSON object with --json)\n"
    "verify  every check the updater makes; exit status 0 when the package is good\n";

int Usage(std::ostream& err, const std::string& problem) {
  if (!problem.empty()) err << "spltool: " << problem << "\n";
  err << kUsage;
  return kExitUsage;
}

bool ParseLevel(const char* text, int* level) {
  if (std::strlen(text) != 1 || text[0] < '0' || text[0] > '9') return false;
  *level = text[0] - '0';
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
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (command == "pack" && a == "--store") {
      pack.store = true;
    } else if (command == "pack" && a == "--skip-empty") {
      pack.skipEmpty = true;
    } else if (command == "pack" && a == "--level") {
      if (i + 1 >= argc || !ParseLevel(argv[i + 1], &pack.level)) {
        return Usage(err, "--level needs a number from 0 to 9");
      }
      ++i;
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
    return Pack(positional[0], positional[1], pack, out, err);
  }
  if (command == "list") {
    if (positional.size() != 1) return Usage(err, "list needs <package>");
    return List(positional[0], json, out, err);
  }
  if (command == "verify") {
    if (positional.size() != 1) return Usage(err, "verify needs <package>");
    return Verify(positional[0], out, err);
  }
  return Usage(err, "unknown command " + command);
}

}  // namespace spltool
