// The application object of AutoUpdate.exe.
#pragma once
#include <windows.h>
// GDI+ needs the COM declarations that WIN32_LEAN_AND_MEAN leaves out, and
// min/max, which NOMINMAX leaves out.
#include <objidl.h>
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include "app/framework/afxwin.h"

class CAutoUpdateApp : public CWinApp {
 public:
  CAutoUpdateApp();

  // Starts GDI+, settles the install folder and runs the main dialog; always
  // false, so the application ends when the dialog has ended.
  BOOL InitInstance() override;
  // Shuts GDI+ down.
  int ExitInstance() override;

  // Fills the install folder from the registry, or probes for one and
  // records it there.
  void ChooseInstallFolder();

 private:
  Gdiplus::GdiplusStartupInput m_gdiplusStartupInput;
  ULONG_PTR m_gdiplusToken = 0;

  DECLARE_MESSAGE_MAP()
};

extern CAutoUpdateApp theApp;
