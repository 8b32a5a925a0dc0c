// The off-screen surface of one frame.
#include "app/mem_dc1.h"

CMemDC1::CMemDC1(CDC* pDC, const RECT& rect) : m_pDC(pDC), m_rect(rect) {
  CreateCompatibleDC(pDC);
  // The layered window's per-pixel blend needs an alpha channel, which a
  // bitmap compatible with a screen device context does not carry.
  m_bitmap.CreateAlphaBitmap(pDC, rect.right - rect.left, rect.bottom - rect.top, nullptr);
  m_pOldBitmap = SelectObject(&m_bitmap);
}

CMemDC1::~CMemDC1() {
  if (m_pDC != nullptr) {
    m_pDC->BitBlt(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, this,
                  m_rect.left, m_rect.top, SRCCOPY);
  }
  if (m_pOldBitmap != nullptr) SelectObject(m_pOldBitmap);
  m_bitmap.DeleteObject();
  DeleteDC();
}

void LayeredWindowUpdate::Present() const {
  RECT screen;
  ::GetWindowRect(window, &screen);
  POINT destination = {screen.left, screen.top};
  SIZE size = {area.right - area.left, area.bottom - area.top};
  POINT sourcePoint = {0, 0};
  BLENDFUNCTION blend = {};
  blend.BlendOp = AC_SRC_OVER;
  blend.BlendFlags = 0;
  blend.SourceConstantAlpha = 255;
  blend.AlphaFormat = AC_SRC_ALPHA;
  ::UpdateLayeredWindow(window, nullptr, &destination, &size, source, &sourcePoint, 0, &blend, ULW_ALPHA);
}
