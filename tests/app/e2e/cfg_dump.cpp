// Test helper: prints the entries of an AutoUpdate.cfg as "key=value" lines,
// read with the updater's own ConfigStore. Exit status 1 when the file
// cannot be read or holds a bad record.
#include <cstdio>

#include "config/config_store.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cfg_dump <AutoUpdate.cfg>\n");
    return 2;
  }
  ConfigStore store;
  if (!store.Load(argv[1])) return 1;
  for (const auto& entry : store.Entries()) std::printf("%s=%s\n", entry.first.c_str(), entry.second.c_str());
  return 0;
}
