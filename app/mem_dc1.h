// The off-screen surface of one frame and the hand-over of a finished frame
// to the layered window.
#pragma once
#include <windows.h>

#include "app/framework/afx_dc.h"

// A memory device context with a 32-bit premultiplied-alpha bitmap covering
// `m_rect` of the target; on destruction the surface is copied to the
// target and released.
class CMemDC1 : public CDC {
 public:
  CMemDC1(CDC* pDC, const RECT& rect);
  ~CMemDC1() override;

 private:
  CBitmap m_bitmap;
  CBitmap* m_pOldBitmap = nullptr;
  CDC* m_pDC;
  RECT m_rect;
};

// Presents a finished surface as the whole content of a per-pixel-alpha
// layered window, at the window's current screen position.
struct LayeredWindowUpdate {
  HWND window;
  RECT area;
  HDC source;

  void Present() const;
};
