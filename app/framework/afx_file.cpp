// File operations.
#include "app/framework/afx_file.h"

#include <windows.h>

// DeleteFileA's nonzero success becomes true; failure raises no exception.
bool CFile::Remove(const char* path) { return ::DeleteFileA(path) != FALSE; }
