// Linked into a copy of the console program for tests: the first handled
// answer faults, so that the crash guard ends the update thread.
#include <cstdint>

#include "update/te_zorvel_download.h"

namespace {

// In the unmapped first page, and not null, so that no sanitizer reports the
// store before it faults.
volatile uintptr_t g_nowhere = 16;

__attribute__((no_sanitize("address", "undefined"))) void Fault(RequestKind) {
  *reinterpret_cast<volatile int*>(g_nowhere) = 1;
}

struct InstallFault {
  InstallFault() { TeZorvelDownload::SetHandlerHookForTest(Fault); }
} g_installFault;

}  // namespace
