// Message-map dispatch and the window wrapper.
#include "app/framework/afx_wnd.h"

// The root map has only a terminator entry and no base, which ends every walk up the class chain.
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

bool CCmdTarget::DispatchMessageMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  UINT key = message;
  // All seven colour messages are looked up under the one key WM_CTLCOLOR, while the handler still
  // receives the real message number.
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) key = WM_CTLCOLOR;
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    // Entries are scanned up to the terminator, whose pfn is null; the first match wins, so a
    // derived class's entry hides a base entry for the same message.
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn != nullptr; ++e) {
      if (e->nMessage != key) continue;
      // Commands from buttons, menus (notification 0) and accelerators (1).
      if (key == WM_COMMAND && (e->nID != LOWORD(wParam) || HIWORD(wParam) > 1)) continue;
      *result = e->pfn(this, message, wParam, lParam);
      return true;
    }
  }
  return false;
}

bool CCmdTarget::OnCmdMsg(UINT id) {
  LRESULT ignored = 0;
  // Built like a menu command, with notification 0 and no control handle, so only entries with
  // this id match.
  return DispatchMessageMap(WM_COMMAND, MAKEWPARAM(id, 0), 0, &ignored);
}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }

void CWnd::GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }

void CWnd::GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
  RECT self;
  ::GetWindowRect(m_hWnd, &self);
  // A hidden or minimised owner gives no useful rectangle, so such an owner is treated like no
  // owner at all.
  HWND owner = alternateOwner ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
  RECT area;
  if (owner != nullptr && ::IsWindowVisible(owner) && !::IsIconic(owner)) {
    ::GetWindowRect(owner, &area);
  } else {
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    HMONITOR monitor = ::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY);
    // If the monitor cannot be queried the window is left where it is.
    if (!::GetMonitorInfoA(monitor, &info)) return;
    area = info.rcWork;
  }
  int width = self.right - self.left;
  int height = self.bottom - self.top;
  // Example: a work area from 0 to 1920 and a window 800 wide give x = (1920 - 800) / 2 = 560; a
  // window wider than the area gets an x left of area.left.
  int x = area.left + ((area.right - area.left) - width) / 2;
  int y = area.top + ((area.bottom - area.top) - height) / 2;
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::SetWindowText(const char* text) { ::SetWindowTextA(m_hWnd, text); }

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  return ::SetTimer(m_hWnd, id, elapseMs, proc);
}

BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return nullptr; }
