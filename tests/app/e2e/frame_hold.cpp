// A Util.dll for the Wine end-to-end test: the real identifiers, plus a
// message hook on the thread that loads it (the window's thread, during the
// dialog's set-up) that pauses the animation twice so that screenshots can
// be taken without racing the 20 ms timer:
//   1. after the first frame (drawn by the paint handler) for kHoldMs;
//   2. after two more timer ticks (the first turning frame) for kHoldMs.
//      It must come early: the window closes 200 ms after it has shown 100%,
//      and on a busy machine timer ticks come further apart than 20 ms.
// Timer messages are only held back, never dropped for good; everything
// else the window does runs as usual. At the start of each pause a marker
// file "FrameHold-first.txt" / "FrameHold-timer.txt" appears beside the
// library, which is the harness's cue to take its screenshot.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" int WINAPI UtilGetMid(char* buffer, int size);
extern "C" int WINAPI UtilGetM2(char* buffer, int size);
extern "C" int WINAPI UtilGetMAC(char* buffer, int size);

namespace {

constexpr DWORD kHoldMs = 4000;
constexpr int kTimerTicksBeforeSecondHold = 2;

enum Phase { WaitFirstPaint, FirstPaintDispatched, HoldFirst, Count, HoldTimer, Done };

HHOOK g_hook = nullptr;
Phase g_phase = WaitFirstPaint;
DWORD g_holdUntil = 0;
int g_ticks = 0;

void WriteMarker(const char* name) {
  char path[MAX_PATH] = {};
  HMODULE self = nullptr;
  ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&WriteMarker), &self);
  DWORD n = ::GetModuleFileNameA(self, path, sizeof(path));
  char* slash = std::strrchr(path, '\\');
  if (n == 0 || slash == nullptr) return;
  std::snprintf(slash + 1, sizeof(path) - static_cast<size_t>(slash + 1 - path), "%s", name);
  if (std::FILE* f = std::fopen(path, "w")) {
    std::fprintf(f, "%lu\n", static_cast<unsigned long>(::GetTickCount()));
    std::fclose(f);
  }
}

bool Holding() { return static_cast<int32_t>(::GetTickCount() - g_holdUntil) < 0; }

LRESULT CALLBACK OnGetMessage(int code, WPARAM removal, LPARAM lParam) {
  MSG* msg = reinterpret_cast<MSG*>(lParam);
  if (code == HC_ACTION && removal == PM_REMOVE && msg != nullptr) {
    switch (g_phase) {
      case WaitFirstPaint:
        if (msg->message == WM_PAINT) g_phase = FirstPaintDispatched;
        break;
      case FirstPaintDispatched:
        // The paint message has been handled: the first frame is on screen.
        WriteMarker("FrameHold-first.txt");
        g_holdUntil = ::GetTickCount() + kHoldMs;
        g_phase = HoldFirst;
        [[fallthrough]];
      case HoldFirst:
        if (msg->message == WM_TIMER) {
          if (Holding()) {
            msg->message = WM_NULL;
          } else {
            g_phase = Count;
          }
        }
        if (g_phase != Count) break;
        [[fallthrough]];
      case Count:
        if (msg->message == WM_TIMER && ++g_ticks > kTimerTicksBeforeSecondHold) {
          WriteMarker("FrameHold-timer.txt");
          g_holdUntil = ::GetTickCount() + kHoldMs;
          g_phase = HoldTimer;
          msg->message = WM_NULL;
        }
        break;
      case HoldTimer:
        if (msg->message == WM_TIMER) {
          if (Holding()) {
            msg->message = WM_NULL;
          } else {
            g_phase = Done;
          }
        }
        break;
      case Done:
        break;
    }
  }
  return ::CallNextHookEx(g_hook, code, removal, lParam);
}

void InstallOnce() {
  if (g_hook != nullptr) return;
  // The updater frees the library after each look-up; the hook lives here,
  // so the library stays loaded for the rest of the process.
  HMODULE self = nullptr;
  ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&OnGetMessage), &self);
  g_hook = ::SetWindowsHookExA(WH_GETMESSAGE, &OnGetMessage, nullptr, ::GetCurrentThreadId());
}

}  // namespace

extern "C" int WINAPI GetMid(char* buffer, int size) {
  InstallOnce();
  return UtilGetMid(buffer, size);
}

extern "C" int WINAPI GetM2(char* buffer, int size) { return UtilGetM2(buffer, size); }

extern "C" int WINAPI GetMAC(char* buffer, int size) { return UtilGetMAC(buffer, size); }
