// The application object: start-up and shut-down of AutoUpdate.exe.
#include "app/auto_update_app.h"

#include "app/auto_update_dlg.h"
#include "app/core/install_folder.h"
#include "app/install_folder_win32.h"

// Runs the whole program inside InitInstance: GDI+ is started, the install folder is settled and
// the main dialog runs modally; returning false skips the message loop, so ExitInstance shuts GDI+
// down next.
BEGIN_MESSAGE_MAP(CAutoUpdateApp, CWinApp)
  ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CAutoUpdateApp::CAutoUpdateApp() = default;

CAutoUpdateApp theApp;

BOOL CAutoUpdateApp::InitInstance() {
  AfxEnableControlContainer();
  Gdiplus::GdiplusStartup(&m_gdiplusToken, &m_gdiplusStartupInput, nullptr);
  CWinApp::InitInstance();

  ChooseInstallFolder();

  CAutoUpdateDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  // The dialog lives on this stack frame, so the main-window pointer must not outlive it.
  m_pMainWnd = nullptr;
  return FALSE;
}

int CAutoUpdateApp::ExitInstance() {
  Gdiplus::GdiplusShutdown(m_gdiplusToken);
  return CWinApp::ExitInstance();
}

void CAutoUpdateApp::ChooseInstallFolder() {
  Win32InstallFolderSystem system;
  ::ChooseInstallFolder(system);
}
