// The main dialog: the updater's only window. Its set-up starts the report
// and update threads; its 20 ms timer animates the window, watches the
// status board and, once the update has succeeded and 100% has been shown,
// runs the completion steps.
#pragma once
#include <windows.h>

#include <cstdint>

#include "app/auto_update_app.h"
#include "app/framework/afxwin.h"
#include "res/resource.h"

class CAutoUpdateDlg : public CDialog {
 public:
  explicit CAutoUpdateDlg(CWnd* parent = nullptr);
  ~CAutoUpdateDlg() override;

  enum { IDD = IDD_AUTOUPDATE_DIALOG };

 protected:
  BOOL OnInitDialog() override;

  void OnPaint();
  HCURSOR OnQueryDragIcon();
  HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT kind);
  void OnTimer(UINT_PTR id);
  void OnDestroy();
  void OnCancelCommand();

  DECLARE_MESSAGE_MAP()

 private:
  // Rendering (dlg_render.cpp).
  void DrawPaintFrame();
  void DrawTimerFrame();
  void SetLayeredStyle();
  // Sets m_nShownProgress from the board and writes the percentage text.
  void BuildPercentText(wchar_t* text, int capacity);

  // Completion (dlg_finish.cpp).
  void FinishUpdate();

  // Machine identifiers (machine_ids.cpp).
  void ReadMid();
  void ReadM2();
  void ReadMac();

  HICON m_hIcon = nullptr;
  HANDLE m_hUpdateThread = nullptr;
  UINT_PTR m_nTimerId = 0;
  int32_t m_nShownProgress = 0;
  uint32_t m_dwFinishTick = 0;
  int32_t m_bFinished = 0;
  uint32_t m_dwFrameTick = 0;
  float m_fRingAngle = 0.0f;
  // Decoded once at set-up; kept until the process ends.
  Gdiplus::Image* m_pBackground = nullptr;
  Gdiplus::Image* m_pRing = nullptr;
  RECT m_rcBackground = {0, 0, 0, 0};
  RECT m_rcRing = {0, 0, 0, 0};
  char m_szMid[260] = {};
  char m_szM2[260] = {};
  char m_szMac[260] = {};
};

// Decodes a PNG resource of `module` through a stream on global memory;
// null when the resource is missing, cannot be loaded or cannot be decoded.
Gdiplus::Image* LoadPngResource(HMODULE module, HRSRC resource);

// Saves "Veltrane.lnk" in `folder`, pointing at `target`, shown hidden; 1
// when the shortcut file was saved, else 0. COM must be initialised.
int CreateDesktopShortcut(const char* target, const char* folder);

// The report thread's handle, filled by the dialog's set-up.
extern HANDLE g_hReportThread;
