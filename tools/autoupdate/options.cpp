/*
 * Turns the command line into Options. Each --server or --folder takes either the text after '='
 * or the next argument, and a later one replaces an earlier one. -h/--help only sets a flag, so
 * the remaining arguments are still checked. The server value loses its trailing slashes and must
 * pass IsUsableServerValue. The folder is made absolute and normalized once all arguments have
 * been read.
 */
#include "tools/autoupdate/options.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "update/build_settings.h"

namespace autoupdate {
namespace {

// The URL area holds "http://" + value + "/RezovaZOZiraZozevOVire.zod".
constexpr size_t kMaxServerValue = 400;

std::string AbsoluteFolder(const std::string& dir, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path = fs::absolute(fs::path(dir.empty() ? "." : dir), ec);
  if (ec) {
    *error = "cannot make '" + dir + "' absolute: " + ec.message();
    return {};
  }
  std::string text = path.lexically_normal().string();
  // The install folder is written without a trailing separator; the root
  // itself becomes empty, so that "/name" still lands under it.
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

}  // namespace

bool IsUsableServerValue(const std::string& value) {
  if (value.empty() || value.size() > kMaxServerValue) return false;
  if (value.find("://") != std::string::npos) return false;
  if (value[0] == '/' || value[0] == ':') return false;
  for (unsigned char c : value) {
    // Control bytes, space and DEL are refused; bytes from 0x80 up pass.
    if (c <= ' ' || c == 0x7F) return false;
  }
  return true;
}

bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error) {
  bool folderGiven = false;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    size_t eq = arg.find('=');
    // Only --name=value is split, so "-h=1" stays whole and is reported as unknown.
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    if (name == "-h" || name == "--help") {
      options->help = true;
      continue;
    }
    if (name != "--server" && name != "--folder") {
      *error = "unknown argument '" + arg + "'";
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= argc) {
        *error = name + " needs a value";
        return false;
      }
      // The next argument is taken as the value whatever it looks like.
      value = argv[++i];
    }
    if (name == "--server") {
      while (!value.empty() && value.back() == '/') value.pop_back();
      if (!IsUsableServerValue(value)) {
        *error = "'" + value + "' is not a server value (HOST[:PORT][/PATH], no scheme)";
        return false;
      }
      options->server = value;
    } else {
      if (value.empty()) {
        *error = "--folder needs a folder";
        return false;
      }
      folder = value;
      folderGiven = true;
    }
  }
  options->folder = AbsoluteFolder(folderGiven ? folder : ".", error);
  // An empty folder with no error message is the root "/", which is accepted.
  if (options->folder.empty() && !error->empty()) return false;
  return true;
}

std::string UsageText(const char* program) {
  std::string text = "usage: ";
  text += program;
  text +=
      " [--server HOST[:PORT][/PATH]] [--folder DIR]\n"
      "Brings the client files in DIR up to date from the update package on the server.\n"
      "  --server  the server value, without scheme (default: ";
  text += build_settings::kUpdateServer;
  text +=
      ")\n"
      "  --folder  the install folder, created when missing (default: the current folder)\n"
      "Exit status: 0 updated, 2 server failed, 3 local failure, 130 interrupted, 64 bad arguments.\n";
  return text;
}

}  // namespace autoupdate
