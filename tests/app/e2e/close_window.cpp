// Test helper: waits for the updater's window (caption "Veltrane") and asks
// it to close, as a user would:
//   close_window.exe escape   a press of the Escape key
//   close_window.exe close    the window's Close command (WM_CLOSE)
// Exit status 0 when the request was delivered, 1 when no window appeared
// within 60 seconds.
#include <windows.h>

#include <cstring>

int main(int argc, char** argv) {
  bool escape = argc > 1 && std::strcmp(argv[1], "escape") == 0;
  for (int waited = 0; waited < 60000; waited += 50) {
    HWND window = ::FindWindowA(nullptr, "Veltrane");
    if (window != nullptr) {
      if (escape) {
        ::PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        ::PostMessageA(window, WM_KEYUP, VK_ESCAPE, 0xC0010001);
      } else {
        ::PostMessageA(window, WM_CLOSE, 0, 0);
      }
      return 0;
    }
    ::Sleep(50);
  }
  return 1;
}
