// The object and window classes of the framework: CObject, CCmdTarget and
// CWnd, a thin owner-less wrapper of one window handle.
#pragma once
#include <windows.h>

#include "app/framework/afx_msgmap.h"

class CObject {
 public:
  virtual ~CObject() = default;
};

// Anything that can receive messages and commands through a message map.
class CCmdTarget : public CObject {
 public:
  // Runs the handler of the first map entry that matches, searching this
  // class's map and then its bases'. False when no entry matches.
  bool DispatchMessageMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // A WM_COMMAND with this id, routed through the map only.
  bool OnCmdMsg(UINT id);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
};

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  HWND GetSafeHwnd() const { return m_hWnd; }
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  BOOL IsIconic() const;
  void GetClientRect(RECT* rect) const;
  void GetWindowRect(RECT* rect) const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  // Centres the window over its owner, or, without one, in the work area of
  // the monitor it is on.
  void CenterWindow(CWnd* alternateOwner = nullptr);
  void SetWindowText(const char* text);
  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc);
  BOOL KillTimer(UINT_PTR id);

  HWND m_hWnd = nullptr;

 protected:
  // Base handling of the messages a derived class may map.
  void OnPaint() {}
  void OnDestroy() {}
  // Nullptr: the system's default colours.
  HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT kind);

  DECLARE_MESSAGE_MAP()
};
