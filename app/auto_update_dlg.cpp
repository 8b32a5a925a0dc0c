// The main dialog: set-up, timer, cancel and teardown.
#include "app/auto_update_dlg.h"

#include <direct.h>
#include <objidl.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstring>

#include "app/core/finish_check.h"
#include "app/core/frame_pacing.h"
#include "app/core/install_folder.h"
#include "report/report_queue.h"
#include "report/report_thread.h"
#include "update/build_settings.h"
#include "update/status_board.h"
#include "update/update_thread.h"

// Runs the updater's one dialog. Set-up loads the two PNG pictures, starts the report thread,
// settles the working and log folders, writes LastConfig.ini entries, then starts a 20 ms timer
// and the update thread. Each tick handles a cancel request, paces the ring through TimerFrameDue
// and asks FinishStepsDue whether the completion steps are due, reading shared state from
// g_status.
HANDLE g_hReportThread = nullptr;

namespace {

// Feeds GetTickCount to the pacing and finish checks, which accept any TickSource.
class SystemTicks : public TickSource {
 public:
  uint32_t Now() override { return ::GetTickCount(); }
};

// Nothing may unwind out of a thread entry.
DWORD WINAPI ReportThreadEntry(LPVOID argument) {
  try {
    return ReportThreadMain(argument);
  } catch (...) {
    return 0;
  }
}

DWORD WINAPI UpdateThreadEntry(LPVOID argument) {
  try {
    return UpdateThreadMain(argument);
  } catch (...) {
    return 0;
  }
}

// Asks the report thread to end and waits for it (at once when it already
// has ended).
void StopReportThread() {
  // The wait below has no time limit, so the dialog blocks until the report thread has returned
  // after this flag is cleared.
  g_reportRun.store(0);
  if (g_hReportThread != nullptr) ::WaitForSingleObject(g_hReportThread, INFINITE);
}

}  // namespace

BEGIN_MESSAGE_MAP(CAutoUpdateDlg, CDialog)
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
  ON_WM_CTLCOLOR()
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_COMMAND(IDCANCEL, &CAutoUpdateDlg::OnCancelCommand)
END_MESSAGE_MAP()

CAutoUpdateDlg::CAutoUpdateDlg(CWnd* parent) : CDialog(IDD, parent) {
  m_hIcon = ::LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDI_AUTOUPDATE));
}

CAutoUpdateDlg::~CAutoUpdateDlg() = default;

BOOL CAutoUpdateDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

  HMODULE module = AfxGetInstanceHandle();
  // FindResourceA may give null; LoadPngResource then returns null and the rectangle keeps its
  // zero size.
  m_pBackground = LoadPngResource(module, ::FindResourceA(module, MAKEINTRESOURCEA(IDR_PNG_BACKGROUND), "PNG"));
  if (m_pBackground != nullptr) {
    UINT height = m_pBackground->GetHeight();
    UINT width = m_pBackground->GetWidth();
    ::SetRect(&m_rcBackground, 0, 0, static_cast<int>(width), static_cast<int>(height));
  }
  m_pRing = LoadPngResource(module, ::FindResourceA(module, MAKEINTRESOURCEA(IDR_PNG_RING), "PNG"));
  if (m_pRing != nullptr) {
    UINT height = m_pRing->GetHeight();
    UINT width = m_pRing->GetWidth();
    ::SetRect(&m_rcRing, 0, 0, static_cast<int>(width), static_cast<int>(height));
  }

  // A failed CreateThread leaves the handle null, which StopReportThread then skips.
  g_hReportThread = ::CreateThread(nullptr, 0, &ReportThreadEntry, nullptr, 0, nullptr);

  const char* base = g_status.baseFolder;
  ::SetCurrentDirectoryA(base);
  // Setting the working folder fails while the folder is missing, so it is made here and set
  // again.
  if (!::PathIsDirectoryA(base)) {
    ::CreateDirectoryA(base, nullptr);
    // A folder made just now becomes the working folder too, so the relative
    // paths of the report and update threads land in the install folder.
    ::SetCurrentDirectoryA(base);
  }

  char iniPath[512] = {};
  std::snprintf(iniPath, sizeof(iniPath), "%s\\LastConfig.ini", base);

  ReadMid();
  ReadM2();
  ReadMac();

  ::WritePrivateProfileStringA("DownloadPath", "Path", build_settings::kLanAddress, iniPath);
  ::WritePrivateProfileStringA("Defouat", "Path", build_settings::kLanAddress, iniPath);
  ::WritePrivateProfileStringA("Params", "Path", "0", iniPath);

  std::snprintf(iniPath, sizeof(iniPath), "%s\\LastConfig.ini", base);
  char startCount[16] = {};
  // StartCount is 1 when the folder came from the registry, 0 when this start probed for it.
  std::snprintf(startCount, sizeof(startCount), "%d", InstallFolderFromRegistry != 0 ? 1 : 0);
  ::WritePrivateProfileStringA("IsFristStart", "StartCount", startCount, iniPath);

  char logFolder[512] = {};
  std::snprintf(logFolder, sizeof(logFolder), "%s\\Log", base);
  // Two ways of making the folder: the run-time call, then CreateDirectoryA if no directory exists
  // yet.
  _mkdir(logFolder);
  if (!::PathIsDirectoryA(logFolder)) ::CreateDirectoryA(logFolder, nullptr);

  // Timer 1 fires about every 20 ms; animation, cancel handling and completion are all driven from
  // OnTimer.
  m_nTimerId = SetTimer(1, 20, nullptr);

  m_hUpdateThread = ::CreateThread(nullptr, 0, &UpdateThreadEntry, nullptr, 0, nullptr);

  if (m_pBackground != nullptr && m_pRing != nullptr) {
    MoveWindow(0, 0, m_rcBackground.right - m_rcBackground.left, m_rcBackground.bottom - m_rcBackground.top,
               TRUE);
    CenterWindow();
  }
  return TRUE;
}

void CAutoUpdateDlg::OnPaint() {
  if (IsIconic()) {
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    int cxIcon = ::GetSystemMetrics(SM_CXICON);
    int cyIcon = ::GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(&rect);
    // Centres the icon; with a 36-pixel-wide client and a 32-pixel icon, x is (36 - 32 + 1) / 2 =
    // 2.
    int x = (rect.right - rect.left - cxIcon + 1) / 2;
    int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
    return;
  }
  DrawPaintFrame();
}

HCURSOR CAutoUpdateDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

HBRUSH CAutoUpdateDlg::OnCtlColor(CDC* dc, CWnd* window, UINT kind) {
  HBRUSH brush = CDialog::OnCtlColor(dc, window, kind);
  if (kind == CTLCOLOR_STATIC) {
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(225, 225, 225));
    // A null brush with transparent mode lets static text sit on the drawn picture without a
    // filled background.
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
  }
  return brush;
}

void CAutoUpdateDlg::OnTimer(UINT_PTR) {
  // The cancel command only sets this flag; the dialog ends here, on the timer, after the report
  // thread has stopped.
  if (g_status.cancelRequested.load() != 0) {
    StopReportThread();
    CDialog::OnCancel();
    return;
  }

  SystemTicks ticks;
  if (TimerFrameDue(m_dwFrameTick, m_fRingAngle, ticks)) DrawTimerFrame();

  // The state is read before the progress, each once.
  int32_t state = g_status.state.load();
  int32_t progress = g_status.progress.load();
  // The completion steps run once, and only after 100% has been both reached and drawn.
  if (FinishStepsDue(state, progress, m_nShownProgress, m_dwFinishTick, m_bFinished, ticks)) FinishUpdate();

  SetWindowText("Veltrane");
}

void CAutoUpdateDlg::OnDestroy() {
  KillTimer(m_nTimerId);
  StopReportThread();
  CDialog::OnDestroy();
}

void CAutoUpdateDlg::OnCancelCommand() { g_status.cancelRequested.store(1); }

Gdiplus::Image* LoadPngResource(HMODULE module, HRSRC resource) {
  if (resource == nullptr) return nullptr;
  DWORD size = ::SizeofResource(module, resource);
  HGLOBAL loaded = ::LoadResource(module, resource);
  if (loaded == nullptr || size == 0) return nullptr;
  // The resource's memory cannot back a stream, so its bytes are copied into a movable global
  // block.
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == nullptr) return nullptr;
  const void* source = ::LockResource(loaded);
  void* target = ::GlobalLock(block);
  if (source == nullptr || target == nullptr) {
    if (target != nullptr) ::GlobalUnlock(block);
    ::GlobalFree(block);
    return nullptr;
  }
  std::memcpy(target, source, size);
  ::GlobalUnlock(block);

  IStream* stream = nullptr;
  // TRUE makes the stream free the block on its last release, so the block is freed by hand only
  // when no stream was made.
  if (::CreateStreamOnHGlobal(block, TRUE, &stream) != S_OK || stream == nullptr) {
    ::GlobalFree(block);
    return nullptr;
  }
  // From here the block belongs to the stream, which the image holds.
  Gdiplus::Image* image = new Gdiplus::Image(stream);
  stream->Release();
  if (image == nullptr) return nullptr;
  // A failed decode still yields an object, so its status decides the result.
  if (image->GetLastStatus() != Gdiplus::Ok) {
    delete image;
    return nullptr;
  }
  return image;
}
