// File operations of the framework.
#pragma once

class CFile {
 public:
  // Deletes the file. Unlike a throwing removal this reports failure by its
  // result, so callers decide what a file that cannot be removed means.
  static bool Remove(const char* path);
};
