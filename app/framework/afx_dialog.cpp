// Modal dialogs.
#include "app/framework/afx_dialog.h"

#include "app/framework/afx_app.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  // Called through the member pointer, so derived classes' overrides run.
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

INT_PTR CDialog::DoModal() {
  HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  return ::DialogBoxParamA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(m_nIDTemplate), parent,
                           &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

BOOL CDialog::OnInitDialog() { return TRUE; }

void CDialog::EndDialog(int result) { ::EndDialog(m_hWnd, result); }

void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

INT_PTR CDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  bool handled = DispatchMessageMap(message, wParam, lParam, &result);
  if (!handled && message == WM_COMMAND && lParam == 0) {
    // Commands the dialog does not handle go on to the application.
    if (CWinApp* app = AfxGetApp()) handled = app->OnCmdMsg(LOWORD(wParam));
  }
  if (!handled) return FALSE;
  switch (message) {
    // These messages return their result directly from a dialog procedure.
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_QUERYDRAGICON:
      return static_cast<INT_PTR>(result);
    default:
      ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
      return TRUE;
  }
}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Nothing may unwind through the system's dispatcher: a failure in a
  // handler ends with that message treated as not handled.
  try {
    if (message == WM_INITDIALOG) {
      CDialog* self = reinterpret_cast<CDialog*>(lParam);
      ::SetWindowLongPtrA(window, DWLP_USER, lParam);
      self->m_hWnd = window;
      return self->OnInitDialog();
    }
    CDialog* self = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(window, DWLP_USER));
    if (self == nullptr) return FALSE;
    INT_PTR result = self->Dispatch(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
      ::SetWindowLongPtrA(window, DWLP_USER, 0);
      self->m_hWnd = nullptr;
    }
    return result;
  } catch (...) {
    return FALSE;
  }
}
