// The process-wide status board and its scratch file buffer.
#include "update/status_board.h"

#include <cstdlib>

UpdateStatus g_status;

bool EnsureFileBuffer(int32_t needed) {
  if (needed > g_status.fileBufferSize) {
    // The old contents are not needed any more: release before allocating so
    // the two blocks never exist at once.
    std::free(g_status.fileBuffer);
    g_status.fileBuffer = nullptr;
    g_status.fileBufferSize = needed;
  }
  return AllocateFileBuffer();
}

bool AllocateFileBuffer() {
  if (g_status.fileBuffer == nullptr && g_status.fileBufferSize > 0) {
    g_status.fileBuffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(g_status.fileBufferSize)));
  }
  return g_status.fileBuffer != nullptr;
}
