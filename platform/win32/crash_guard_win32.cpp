// Crash guard on Win32. mingw has no __try/__except, so a vectored exception
// handler watches for hardware faults; on a guarded thread it writes a
// minidump and ends that thread with exit code 0. Faults on other threads
// and software exceptions (C++ throws among them) pass through untouched.
#include "platform/crash_guard.h"

#include <cstring>
#include <windows.h>
#include <dbghelp.h>

namespace plat {
namespace {

using MiniDumpWriteDumpFn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                          PMINIDUMP_EXCEPTION_INFORMATION,
                                          PMINIDUMP_USER_STREAM_INFORMATION,
                                          PMINIDUMP_CALLBACK_INFORMATION);

struct Guard {
  const char* dumpPath = nullptr;
};

// A Win32 TLS slot rather than thread_local: mingw's emulated TLS may
// allocate on first use, which a fault handler must not do.
DWORD g_slot = TLS_OUT_OF_INDEXES;
INIT_ONCE g_installOnce = INIT_ONCE_STATIC_INIT;

// Error-severity system status codes: access violation, in-page error,
// illegal or privileged instruction, integer and float faults, stack
// overflow. Software exceptions carry the customer bit and are not faults.
bool IsHardwareFault(DWORD code) { return (code & 0xF0000000u) == 0xC0000000u; }

LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
  DWORD lastError = GetLastError();
  Guard* guard = static_cast<Guard*>(TlsGetValue(g_slot));
  if (guard == nullptr || info == nullptr || info->ExceptionRecord == nullptr ||
      !IsHardwareFault(info->ExceptionRecord->ExceptionCode)) {
    SetLastError(lastError);
    return EXCEPTION_CONTINUE_SEARCH;
  }
  TlsSetValue(g_slot, nullptr);
  WriteCrashDump(info, guard->dumpPath);
  ExitThread(0);
}

BOOL CALLBACK Install(PINIT_ONCE, PVOID, PVOID*) {
  g_slot = TlsAlloc();
  if (g_slot != TLS_OUT_OF_INDEXES) AddVectoredExceptionHandler(1, OnException);
  return TRUE;
}

uint32_t CallBody(GuardedBody body, void* arg, const char* dumpPath, void* outer) {
  try {
    return body(arg);
  } catch (...) {
    TlsSetValue(g_slot, outer);
    WriteCrashDump(nullptr, dumpPath);
    return 0;
  }
}

}  // namespace

int32_t WriteCrashDump(const void* information, const char* path) {
  CreateDirectoryA("./ExceptionDump", nullptr);
  char target[256] = {};
  const char* source = path != nullptr ? path : "./ExceptionDump/LastException.dmp";
  std::strncpy(target, source, sizeof(target) - 1);
  HANDLE file = CreateFileA(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kExecuteHandler;
  // Loaded on demand and never unloaded: the process may be in a poor state.
  HMODULE library = LoadLibraryA("dbghelp.dll");
  if (library != nullptr) {
    auto write = reinterpret_cast<MiniDumpWriteDumpFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "MiniDumpWriteDump")));
    if (write != nullptr) {
      MINIDUMP_EXCEPTION_INFORMATION exception;
      exception.ThreadId = GetCurrentThreadId();
      exception.ExceptionPointers =
          static_cast<EXCEPTION_POINTERS*>(const_cast<void*>(information));
      exception.ClientPointers = TRUE;
      write(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal,
            information != nullptr ? &exception : nullptr, nullptr, nullptr);
    }
  }
  CloseHandle(file);
  return kExecuteHandler;
}

uint32_t RunCrashGuarded(GuardedBody body, void* arg, const char* dumpPath) {
  InitOnceExecuteOnce(&g_installOnce, Install, nullptr, nullptr);
  if (g_slot == TLS_OUT_OF_INDEXES) return body(arg);
  Guard guard;
  guard.dumpPath = dumpPath;
  void* outer = TlsGetValue(g_slot);
  TlsSetValue(g_slot, &guard);
  uint32_t result = CallBody(body, arg, dumpPath, outer);
  TlsSetValue(g_slot, outer);
  return result;
}

}  // namespace plat
