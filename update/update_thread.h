// The update thread: runs one complete update under a crash guard.
#pragma once
#include <cstdint>

// Thread entry (the argument is not used): 1 when the driver ran to its end,
// 0 after a fault on this thread.
uint32_t UpdateThreadMain(void* unused);
// Runs one update to its outcome on the calling thread; always 1.
int32_t RunUpdate();
