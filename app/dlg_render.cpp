// Drawing the window: the still frame of the paint handler and the turning
// frames of the timer.
#include <cstdio>

#include "app/auto_update_dlg.h"
#include "app/core/progress_text.h"
#include "app/mem_dc1.h"
#include "update/status_board.h"

namespace {

// Composes each frame off screen: a memory DC the size of the background receives the background,
// the ring and two texts through GDI+, and the result goes to the layered window. Timer frames
// turn the ring by m_fRingAngle and clear the pacing stamp; the paint frame draws it upright in
// blue. Both record the progress they drew in m_nShownProgress.
const wchar_t kFontFamily[] = L"Times New Roman";
const Gdiplus::REAL kFontSize = 18.0f;
const wchar_t kLabel[] = L"正在下载资源包：";
const Gdiplus::REAL kLabelX = 45.0f;
const Gdiplus::REAL kPercentX = 200.0f;
// Text sits this many pixels above the ring's bottom edge; a 300-pixel-tall ring puts it at y =
// 255.
const int kTextAboveBottom = 45;

const Gdiplus::Color kLabelColour(0xFF, 0xFF, 0xD9, 0x08);
const Gdiplus::Color kPercentColour(0xFF, 0xFF, 0xFD, 0xBC);
const Gdiplus::Color kPaintFrameColour(0xFF, 0x00, 0x00, 0xFF);

void DrawImageAt(Gdiplus::Graphics& graphics, Gdiplus::Image* image, const RECT& rect) {
  if (image == nullptr) return;
  // The rectangles hold the pictures' own sizes, so they are drawn unscaled at the rectangle's
  // top-left.
  graphics.DrawImage(image, Gdiplus::Rect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
}

// The label and the percentage text under the ring.
void DrawRingTexts(Gdiplus::Graphics& graphics, const RECT& ring, const wchar_t* percent,
                   const Gdiplus::Color& labelColour, const Gdiplus::Color& percentColour) {
  Gdiplus::FontFamily family(kFontFamily);
  Gdiplus::Font font(&family, kFontSize, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
  Gdiplus::SolidBrush labelBrush(labelColour);
  Gdiplus::SolidBrush percentBrush(percentColour);
  const Gdiplus::REAL textY = static_cast<Gdiplus::REAL>(ring.bottom - kTextAboveBottom);

  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
  // A zero-sized layout rectangle means no wrapping or clipping; only the left and top position
  // matter.
  graphics.DrawString(kLabel, -1, &font, Gdiplus::RectF(kLabelX, textY, 0, 0), nullptr, &labelBrush);
  graphics.DrawString(percent, -1, &font, Gdiplus::RectF(kPercentX, textY, 0, 0), nullptr, &percentBrush);
}

}  // namespace

void CAutoUpdateDlg::SetLayeredStyle() {
  LONG style = ::GetWindowLongA(m_hWnd, GWL_EXSTYLE);
  // Adds WS_EX_LAYERED only when missing, so repeated frames do not rewrite the style.
  if ((style & WS_EX_LAYERED) == 0) ::SetWindowLongA(m_hWnd, GWL_EXSTYLE, style | WS_EX_LAYERED);
}

void CAutoUpdateDlg::BuildPercentText(wchar_t* text, int capacity) {
  // The drawn value is kept, since FinishStepsDue only fires once it equals the board's progress.
  m_nShownProgress = g_status.progress.load();
  char narrow[512] = {};
  FormatProgressPercent(m_nShownProgress, narrow, sizeof(narrow));
  // A failed conversion leaves an empty string rather than stale text.
  if (::MultiByteToWideChar(CP_ACP, 0, narrow, -1, text, capacity) == 0 && capacity > 0) text[0] = L'\0';
}

void CAutoUpdateDlg::DrawTimerFrame() {
  CPaintDC dc(this);
  CMemDC1 memDC(&dc, m_rcBackground);
  LayeredWindowUpdate present = {m_hWnd, m_rcBackground, memDC.GetSafeHdc()};
  SetLayeredStyle();
  {
    Gdiplus::Graphics graphics(memDC.GetSafeHdc());
    DrawImageAt(graphics, m_pBackground, m_rcBackground);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);

    // Turn about the ring picture's centre.
    int cx = (m_rcRing.right - m_rcRing.left) / 2;
    int cy = (m_rcRing.bottom - m_rcRing.top) / 2;
    // Prepended transforms apply to the picture in reverse order: shift by minus the centre,
    // rotate, shift back; a 200x200 ring turns about (100, 100).
    graphics.TranslateTransform(static_cast<Gdiplus::REAL>(cx), static_cast<Gdiplus::REAL>(cy),
                                Gdiplus::MatrixOrderPrepend);
    graphics.RotateTransform(m_fRingAngle, Gdiplus::MatrixOrderPrepend);
    graphics.TranslateTransform(static_cast<Gdiplus::REAL>(-cx), static_cast<Gdiplus::REAL>(-cy),
                                Gdiplus::MatrixOrderPrepend);
    DrawImageAt(graphics, m_pRing, m_rcRing);
    graphics.ResetTransform();

    wchar_t percent[64] = {};
    BuildPercentText(percent, 64);
    DrawRingTexts(graphics, m_rcRing, percent, kLabelColour, kPercentColour);

    // Clearing the stamp makes TimerFrameDue take a fresh one on the next tick.
    m_dwFrameTick = 0;
  }  // the GDI+ objects go here, before the frame is shown
  present.Present();
}

void CAutoUpdateDlg::DrawPaintFrame() {
  CPaintDC dc(this);
  CMemDC1 memDC(&dc, m_rcBackground);
  LayeredWindowUpdate present = {m_hWnd, m_rcBackground, memDC.GetSafeHdc()};
  SetLayeredStyle();
  {
    Gdiplus::Graphics graphics(memDC.GetSafeHdc());
    DrawImageAt(graphics, m_pBackground, m_rcBackground);
    DrawImageAt(graphics, m_pRing, m_rcRing);

    wchar_t percent[64] = {};
    BuildPercentText(percent, 64);
    DrawRingTexts(graphics, m_rcRing, percent, kPaintFrameColour, kPaintFrameColour);

    CDialog::OnPaint();
  }
  present.Present();
}
