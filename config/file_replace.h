// Writing a whole file so that readers see either the old or the new
// contents, never a half-written file.
#pragma once
#include <cstddef>

using RenameFunction = bool (*)(const char* from, const char* to);

// Writes `data` to "<path>.tmp" and renames it over `path`. When the temporary
// file cannot be written, it is removed and `path` is left untouched. When the
// rename cannot replace `path` (on Windows, for instance, while another
// program holds it open), `path` is rewritten in place instead. `rename` is
// the platform's replacing rename unless a test needs it to fail.
bool WriteFileReplacing(const char* path, const void* data, size_t n,
                        RenameFunction rename = nullptr);
