// Crash guard for one thread: a hardware fault (access violation, bus error,
// illegal instruction, arithmetic fault) or an escaping C++ exception while
// the guarded body runs is caught on the faulting thread, leaves a dump file
// behind and ends the guarded run with 0. Faults on other threads are left to
// whatever handled them before.
#pragma once
#include <cstdint>

namespace plat {

// The filter decision of the dump writer (EXCEPTION_EXECUTE_HANDLER).
constexpr int32_t kExecuteHandler = 1;

// Writes what the platform offers about a fault to `path` (null: the path
// "./ExceptionDump/LastException.dmp"), creating "./ExceptionDump" first.
// Windows: a minidump (MiniDumpNormal) through MiniDumpWriteDump of
// "dbghelp.dll" loaded at run time; `information` is the EXCEPTION_POINTERS*.
// An empty file stays when the library or its export is missing.
// POSIX: a short text report with the signal, the fault address and a
// backtrace; `information` is the siginfo_t*.
// `information` may be null (an escaping C++ exception). A file that cannot be
// created leaves no dump. Always kExecuteHandler.
int32_t WriteCrashDump(const void* information, const char* path);

using GuardedBody = uint32_t (*)(void* arg);

// Runs body(arg) on the calling thread and returns its result. After a fault
// on this thread while body runs, the dump is written to dumpPath and the
// guarded run ends with exit code 0: on POSIX this call then returns 0; on
// Windows the thread ends at once with exit code 0 (nothing after this call
// runs on it). An exception escaping body writes a dump without fault
// information and makes this call return 0 on both.
// Objects that lived in body's frames are abandoned, not destroyed: whatever
// other threads still use must not live on the guarded thread's stack.
uint32_t RunCrashGuarded(GuardedBody body, void* arg, const char* dumpPath);

}  // namespace plat
