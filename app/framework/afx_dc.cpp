// Device contexts and bitmaps.
#include "app/framework/afx_dc.h"

// Releases the handle through DeleteObject, so a borrowed handle is dropped without being
// destroyed.
CGdiObject::~CGdiObject() { DeleteObject(); }

void CGdiObject::AttachBorrowed(HGDIOBJ object) {
  // Any owned handle held before is destroyed first, so attaching never leaks the previous one.
  DeleteObject();
  m_hObject = object;
  m_owned = false;
}

BOOL CGdiObject::DeleteObject() {
  if (m_hObject == nullptr) return FALSE;
  // A borrowed handle counts as a successful delete even though nothing is destroyed.
  BOOL ok = m_owned ? ::DeleteObject(m_hObject) : TRUE;
  m_hObject = nullptr;
  m_owned = false;
  return ok;
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  DeleteObject();
  m_hObject = ::CreateCompatibleBitmap(dc->m_hDC, width, height);
  // Ownership follows success: after a failed creation the object holds nothing, and a later
  // DeleteObject returns FALSE.
  m_owned = m_hObject != nullptr;
  return m_owned;
}

BOOL CBitmap::CreateAlphaBitmap(CDC* dc, int width, int height, void** bits) {
  DeleteObject();
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height selects top-down rows: height 100 gives biHeight -100, so row 0 of the
  // pixels is the top line.
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  m_hObject = ::CreateDIBSection(dc ? dc->m_hDC : nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  m_owned = m_hObject != nullptr;
  if (bits) *bits = pixels;
  return m_owned;
}

CDC::~CDC() {
  if (m_owned) DeleteDC();
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
  if (m_owned) DeleteDC();
  m_hDC = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
  m_owned = m_hDC != nullptr;
  return m_owned;
}

BOOL CDC::DeleteDC() {
  if (m_hDC == nullptr || !m_owned) return FALSE;
  BOOL ok = ::DeleteDC(m_hDC);
  m_hDC = nullptr;
  m_owned = false;
  return ok;
}

void CDC::Attach(HDC dc) {
  if (m_owned) DeleteDC();
  m_hDC = dc;
  m_owned = false;
}

HDC CDC::Detach() {
  HDC dc = m_hDC;
  m_hDC = nullptr;
  m_owned = false;
  return dc;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  HGDIOBJ before = ::SelectObject(m_hDC, bitmap->m_hObject);
  // On failure m_previous keeps what it held, and nullptr tells the caller there is nothing to
  // restore.
  if (before == nullptr || before == HGDI_ERROR) return nullptr;
  // Borrowed, because the bitmap selected before belongs to whoever created it; the next selection
  // through this object overwrites this slot.
  m_previous.AttachBorrowed(before);
  return &m_previous;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, DWORD rop) {
  return ::BitBlt(m_hDC, x, y, width, height, source->m_hDC, sourceX, sourceY, rop);
}

CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window->m_hWnd) { Attach(::BeginPaint(m_hWnd, &m_ps)); }

CPaintDC::~CPaintDC() {
  ::EndPaint(m_hWnd, &m_ps);
  // EndPaint has released the BeginPaint context, so Detach clears the handle and nothing uses it
  // afterwards.
  Detach();
}
