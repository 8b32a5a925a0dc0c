// A fresh folder under the system temporary folder, removed with everything
// in it when the object goes away. Header-only so every test area can use it.
#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

namespace autest {

class TempFolder {
 public:
  TempFolder() {
    namespace fs = std::filesystem;
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = ".";
    std::random_device rd;
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
      fs::path candidate =
          base / ("au_test_" + std::to_string(rd()) + "_" + std::to_string(counter++));
      if (fs::create_directory(candidate, ec)) root_ = candidate.string();
    }
  }
  ~TempFolder() {
    namespace fs = std::filesystem;
    if (root_.empty()) return;
    std::error_code ec;
    // Files a test left read-only would stop the removal on Windows.
    for (auto it = fs::recursive_directory_iterator(root_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
    fs::remove_all(root_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !root_.empty(); }
  // The folder itself, without a trailing separator.
  const std::string& path() const { return root_; }
  // A name inside the folder, joined with "/" (accepted by both platforms).
  std::string Path(const std::string& name) const { return root_ + "/" + name; }

 private:
  std::string root_;
};

// The whole file read in text mode ("\r\n" on Windows comes back as "\n");
// empty when it cannot be opened.
inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace autest
