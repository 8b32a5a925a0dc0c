// The application object: one instance, constructed during static
// initialisation; the entry point runs its InitInstance and ExitInstance.
#pragma once
#include <windows.h>

#include "app/framework/afx_wnd.h"

// The stock help command.
constexpr UINT ID_HELP = 0xE146;

class CWinApp : public CCmdTarget {
 public:
  explicit CWinApp(const char* appName = nullptr);
  ~CWinApp() override;

  // False ends the application at once: ExitInstance runs and its result is
  // the process exit code. True runs the message loop first.
  virtual BOOL InitInstance();
  virtual int ExitInstance();
  // The message loop, for applications whose InitInstance returns true.
  virtual int Run();

  // The stock help command handler; there is no help file, so it does nothing.
  void OnHelp();

  HINSTANCE m_hInstance = nullptr;
  const char* m_pszAppName;
  CWnd* m_pMainWnd = nullptr;

  DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
// Control-container support is for ActiveX controls; these dialogs host none.
void AfxEnableControlContainer();
