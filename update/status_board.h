// The status board shared by the update thread and the window.
#pragma once
#include <atomic>
#include <cstdint>

enum UpdateState : int32_t {
  Running = 0,
  Succeeded = 1,
  ServerFailed = 2,
  LocalFailed = 3,
};

struct UpdateStatus {
  // Each is one aligned 32-bit word read and written whole; readers may see
  // a value one step old and are built for that.
  std::atomic<int32_t> state{0};
  std::atomic<int32_t> progress{0};
  std::atomic<int32_t> cancelRequested{0};
  // Install folder without a trailing separator; written once at start-up
  // before any other thread exists.
  char baseFolder[512] = {};
  // Scratch block for one file's contents; update thread only.
  uint8_t* fileBuffer = nullptr;
  int32_t fileBufferSize = 4194304;
};
static_assert(sizeof(std::atomic<int32_t>) == 4, "board fields are 32-bit words");

extern UpdateStatus g_status;

// Makes sure fileBuffer holds at least `needed` bytes (compared as signed
// 32-bit). A larger block replaces the old one without keeping its contents;
// the block never shrinks. False only when allocation fails.
bool EnsureFileBuffer(int32_t needed);
// Allocates fileBuffer with fileBufferSize bytes if there is none yet.
bool AllocateFileBuffer();
