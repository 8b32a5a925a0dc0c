// A modal dialog built from a dialog template resource, with its messages
// routed through the message map.
#pragma once
#include <windows.h>

#include "app/framework/afx_dc.h"
#include "app/framework/afx_wnd.h"

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override = default;

  // Runs the dialog until EndDialog; its result, or -1 when the dialog
  // could not be created.
  virtual INT_PTR DoModal();
  // WM_INITDIALOG: nonzero lets the system set the default focus.
  virtual BOOL OnInitDialog();
  void EndDialog(int result);

 protected:
  // The stock OK and Cancel commands: end the dialog with IDOK / IDCANCEL.
  virtual void OnOK();
  virtual void OnCancel();

  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

  DECLARE_MESSAGE_MAP()
};

// Colour message handlers get the device context and the control's window
// as temporary framework objects.
template <class T, HBRUSH (T::*F)(CDC*, CWnd*, UINT)>
LRESULT afx::CallCtlColor(CCmdTarget* target, UINT message, WPARAM wParam, LPARAM lParam) {
  CDC dc;
  dc.Attach(reinterpret_cast<HDC>(wParam));
  CWnd control;
  control.m_hWnd = reinterpret_cast<HWND>(lParam);
  HBRUSH brush = (static_cast<T*>(target)->*F)(&dc, &control, message - WM_CTLCOLORMSGBOX);
  dc.Detach();
  return reinterpret_cast<LRESULT>(brush);
}
