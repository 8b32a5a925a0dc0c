// Device contexts and bitmaps of the framework: CGdiObject, CBitmap, CDC and
// CPaintDC. Each object owns its handle unless it was only attached.
#pragma once
#include <windows.h>

#include "app/framework/afx_wnd.h"

class CGdiObject : public CObject {
 public:
  CGdiObject() = default;
  ~CGdiObject() override;
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  // Takes the handle without owning it: it is not deleted by this object.
  void AttachBorrowed(HGDIOBJ object);
  BOOL DeleteObject();
  HGDIOBJ GetSafeHandle() const { return m_hObject; }

  HGDIOBJ m_hObject = nullptr;

 private:
  bool m_owned = false;

  friend class CBitmap;
};

class CDC;

class CBitmap : public CGdiObject {
 public:
  // A bitmap of the same format as the device context's.
  BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
  // A top-down 32-bit bitmap whose pixels carry premultiplied alpha, as a
  // per-pixel-alpha layered window needs; `bits` receives the pixels.
  BOOL CreateAlphaBitmap(CDC* dc, int width, int height, void** bits);
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
};

class CDC : public CObject {
 public:
  CDC() = default;
  ~CDC() override;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  // A memory device context compatible with `dc`, or with the screen.
  BOOL CreateCompatibleDC(CDC* dc);
  BOOL DeleteDC();
  // Wraps a device context this object does not own.
  void Attach(HDC dc);
  HDC Detach();
  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }

  // Selects the bitmap; returns the one selected before, which stays valid
  // until the next selection through this object.
  CBitmap* SelectObject(CBitmap* bitmap);
  BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, DWORD rop);
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  COLORREF SetTextColor(COLORREF colour) { return ::SetTextColor(m_hDC, colour); }
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }

  HDC m_hDC = nullptr;

 private:
  bool m_owned = false;
  CBitmap m_previous;
};

// BeginPaint on construction, EndPaint on destruction.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* window);
  ~CPaintDC() override;

  PAINTSTRUCT m_ps = {};

 private:
  HWND m_hWnd;
};
