// The manager's window in plain Win32: one top-level window whose panels it paints itself, the
// controls as its children, a tooltip for the Start button's hint and a window timer.
#include "manager/lvDVCmgrWindow.h"

#include "platform/win32/WinHeaders.h"
// After <windows.h>:
#include <commctrl.h>
#include <commdlg.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "manager/LV8_DVCmgrLayout.h"
#include "manager/win32/lvDVCmgrControlIds.h"

#ifndef WM_DPICHANGED
// Message handles this on a DPI change by moving the window and laying it out again; the define
// only applies when the included headers lack it.
#define WM_DPICHANGED 0x02E0
#endif

namespace {

using platform::win32::Narrow;
using platform::win32::Widen;

// Id of the one window timer: SetTimerEnabled starts and kills it, and WM_TIMER is checked against
// it before Timer1Timer runs.
constexpr UINT_PTR kTimer1 = 1;

COLORREF Ref(TRGB c) { return RGB(c.R, c.G, c.B); }
// Converts a length in 96-DPI design pixels to device pixels, with MulDiv rounding: 100 at 144 DPI
// gives 100*144/96 = 150.
int Scaled(int pixels, UINT dpi) { return MulDiv(pixels, static_cast<int>(dpi), 96); }

// Owner of a GDI object.
class TGdi {
 public:
  TGdi() = default;
  explicit TGdi(HGDIOBJ h) : zH(h) {}
  TGdi(TGdi&& o) noexcept : zH(std::exchange(o.zH, nullptr)) {}
  // The self-check keeps a move onto itself from deleting its own handle; otherwise the old object
  // is deleted before the other's handle is taken.
  TGdi& operator=(TGdi&& o) noexcept {
    if (this != &o) {
      Reset();
      zH = std::exchange(o.zH, nullptr);
    }
    return *this;
  }
  TGdi(const TGdi&) = delete;
  TGdi& operator=(const TGdi&) = delete;
  ~TGdi() { Reset(); }
  HGDIOBJ Get() const { return zH; }

 private:
  void Reset() {
    // DeleteObject runs only for a non-null handle, so an empty or moved-from owner deletes
    // nothing.
    if (zH) DeleteObject(zH);
    zH = nullptr;
  }
  HGDIOBJ zH = nullptr;
};

// The DPI of the window (Windows 10 and later) or of the system.
UINT DpiOf(HWND hwnd) {
  using TGetDpiForWindow = UINT(WINAPI*)(HWND);
  // GetDpiForWindow is looked up at run time rather than linked, so the program still loads where
  // user32 lacks it; a 0 answer falls through to the device context.
  if (auto f = reinterpret_cast<TGetDpiForWindow>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow"))))
    if (UINT dpi = f(hwnd)) return dpi;
  // Fallback: the logical pixels per inch of the window's device context, with 96 when that
  // reports 0.
  HDC dc = GetDC(hwnd);
  UINT dpi = static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSY));
  ReleaseDC(hwnd, dc);
  return dpi ? dpi : 96;
}

// Gives the outer window rectangle for a wanted client size, using the per-DPI adjustment when
// user32 has it so the frame matches the window's DPI.
RECT WindowRectFor(int clientWidth, int clientHeight, DWORD style, UINT dpi) {
  RECT r{0, 0, clientWidth, clientHeight};
  using TAdjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  if (auto f = reinterpret_cast<TAdjust>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi"))))
    f(&r, style, FALSE, 0, dpi);
  else
    AdjustWindowRectEx(&r, style, FALSE, 0);
  return r;
}

// Implements TDVCmgrView over plain Win32: zForm calls these view methods to read and change
// controls, and Message turns window messages into zForm.Handle calls; the object must outlive the
// window because Proc keeps a pointer to it.
class TDVCmgrWindow final : public TDVCmgrView {
 public:
  // The form gets this view before any window exists; zHwnd stays null until Run creates the
  // window.
  explicit TDVCmgrWindow(const TDVCmgrServices& services) : zForm(*this, services) {}
  TDVCmgrWindow(const TDVCmgrWindow&) = delete;
  TDVCmgrWindow& operator=(const TDVCmgrWindow&) = delete;

  int Run();

  // TDVCmgrView
  void SetCaption(const std::string& text) override { SetWindowTextW(zHwnd, Widen(text).c_str()); }
  std::string EditText(TDVCmgrEdit edit) const override { return TextOf(Control(EditId(edit))); }
  void SetEditText(TDVCmgrEdit edit, const std::string& text) override {
    // Setting an edit's text makes it send EN_CHANGE at once; zQuiet keeps that from reaching
    // E_NameChange or E_PortChange, so only the user's typing is reported to the form.
    zQuiet = true;
    SetWindowTextW(Control(EditId(edit)), Widen(text).c_str());
    zQuiet = false;
  }
  TEditFlag EditFlag(TDVCmgrEdit edit) const override { return zFlags[static_cast<size_t>(edit)]; }
  void SetEditFlag(TDVCmgrEdit edit, TEditFlag flag) override {
    // Repaints the edit only when the flag actually changes; WM_CTLCOLOREDIT then picks the colour
    // from zFlags.
    if (std::exchange(zFlags[static_cast<size_t>(edit)], flag) != flag) InvalidateRect(Control(EditId(edit)), nullptr, TRUE);
  }
  std::string LabelText(TDVCmgrLabel label) const override { return TextOf(Control(LabelId(label))); }
  void SetLabelText(TDVCmgrLabel label, const std::string& text) override {
    HWND h = Control(LabelId(label));
    // The text is written only when it differs, so repeated identical updates cause no redraw.
    if (TextOf(h) != text) SetWindowTextW(h, Widen(text).c_str());
  }
  void ShowMessage(const std::string& text) override {
    MessageBoxW(zHwnd, Widen(text).c_str(), Widen(kDVCmgrApplicationTitle).c_str(), MB_OK);
  }
  void SetOpenDialog(const std::string& initialFolder, const std::string& defaultExt) override {
    zDialogFolder = Widen(initialFolder);
    // The open dialog wants the default extension without its dot: ".xml" becomes "xml", and "xml"
    // stays as it is.
    zDialogExt = Widen(defaultExt.starts_with('.') ? defaultExt.substr(1) : defaultExt);
  }
  std::optional<std::string> ExecuteOpenDialog() override;
  void SetTimerEnabled(bool on) override {
    // SetTimer with an id already in use replaces that timer, so enabling twice leaves one timer
    // running.
    if (on)
      SetTimer(zHwnd, kTimer1, TfrmDVCmgr::kTimerInterval, nullptr);
    else
      KillTimer(zHwnd, kTimer1);
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept;
  LRESULT Message(UINT msg, WPARAM wp, LPARAM lp);

  // Any edit other than Name maps to the port edit.
  static TDVCmgrControl EditId(TDVCmgrEdit e) {
    return e == TDVCmgrEdit::Name ? TDVCmgrControl::E_Name : TDVCmgrControl::E_Port;
  }
  static TDVCmgrControl LabelId(TDVCmgrLabel l) {
    return l == TDVCmgrLabel::Status ? TDVCmgrControl::Label1 : TDVCmgrControl::L_XMLfile;
  }
  static std::string TextOf(HWND h) {
    // One extra character for the terminator GetWindowTextW writes; the string is then cut to the
    // count it reports: "abc" gives a buffer of 4 and a result of 3.
    std::wstring w(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
    w.resize(static_cast<size_t>(GetWindowTextW(h, w.data(), static_cast<int>(w.size()))));
    return Narrow(w);
  }
  HWND Control(TDVCmgrControl id) const { return zControls[static_cast<size_t>(id)]; }
  // Control slots share their index with kDVCmgrControls, so the matching slot's index finds the
  // spec; a window that is not one of the controls gives null.
  const TDVCmgrControlSpec* SpecOf(HWND h) const {
    for (size_t i = 0; i < zControls.size(); ++i)
      if (zControls[i] == h) return &kDVCmgrControls[i];
    return nullptr;
  }

  void CreateControls();
  void Layout();
  HFONT Font(int height, bool bold, bool italic);
  void MakeGlyph();
  void Paint();

  TfrmDVCmgr zForm;
  HWND zHwnd = nullptr;
  HWND zTooltip = nullptr;
  HWND zFocus = nullptr;  // the control that had the focus when the window was left
  std::array<HWND, kDVCmgrControls.size()> zControls{};
  std::array<TEditFlag, 2> zFlags{TEditFlag::Ordinary, TEditFlag::Ordinary};
  bool zQuiet = false;  // the form is putting a text in: no change to report
  UINT zDpi = 96;
  struct TFont {
    int Height;
    bool Bold, Italic;
    TGdi Handle;
  };
  std::vector<TFont> zFonts;  // for the current DPI
  TGdi zGlyph;
  TGdi zValidBrush{CreateSolidBrush(Ref(kValidColour))};
  TGdi zInvalidBrush{CreateSolidBrush(Ref(kInvalidColour))};
  std::wstring zDialogFolder, zDialogExt;
};

// Fonts are cached by design height, weight and slant, and the cache owns them; a negative height
// asks for that character height in device pixels.
HFONT TDVCmgrWindow::Font(int height, bool bold, bool italic) {
  for (const TFont& f : zFonts)
    if (f.Height == height && f.Bold == bold && f.Italic == italic) return static_cast<HFONT>(f.Handle.Get());
  HFONT h = CreateFontW(-Scaled(height, zDpi), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, italic, FALSE, FALSE,
                        DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                        DEFAULT_PITCH | FF_SWISS, Widen(kDVCmgrFontFace).c_str());
  // The vector may move its entries when it grows, but the handle value stays the same, so the
  // returned HFONT remains valid.
  zFonts.push_back({height, bold, italic, TGdi(h)});
  return h;
}

void TDVCmgrWindow::MakeGlyph() {
  // Pixel art: each pixel of the picture becomes a square block, so it stays crisp at any DPI.
  const int size = Scaled(kSaveGlyphSize, zDpi);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = size;
  bi.bmiHeader.biHeight = -size;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  // If the bitmap cannot be made the button keeps whatever picture it had.
  if (!bmp || !bits) return;
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // Packed as 0x00RRGGBB, the byte order a 32-bit BI_RGB pixel has, matching the colour bits taken
  // from the picture below.
  const uint32_t back = (uint32_t(GetRValue(face)) << 16) | (uint32_t(GetGValue(face)) << 8) | GetBValue(face);
  auto* out = static_cast<uint32_t*>(bits);
  const TSaveGlyph& g = SaveGlyph();
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Nearest-neighbour scaling: at 192 DPI size is twice kSaveGlyphSize, so target columns 0
      // and 1 both read source column 0 and each source pixel becomes a 2x2 block.
      uint32_t p = g[size_t((y * kSaveGlyphSize / size) * kSaveGlyphSize + x * kSaveGlyphSize / size)];
      // A zero top byte marks a transparent pixel, which takes the button face colour; any other
      // value keeps the low 24 colour bits.
      out[size_t(y * size + x)] = (p >> 24) ? (p & 0xFFFFFF) : back;
    }
  // Assigning deletes the previous glyph's bitmap, so only the latest picture is kept.
  zGlyph = TGdi(bmp);
  SendMessageW(Control(TDVCmgrControl::B_Start), BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp));
}

void TDVCmgrWindow::CreateControls() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  // Controls without a tab stop first, then the tab stops in their tab order: the dialog
  // manager moves the focus in the order the children were made.
  std::vector<const TDVCmgrControlSpec*> order;
  // With TabOrder values -1, 2, 0 and 1, the order is the -1 control, then those with 0, 1 and 2.
  for (const auto& s : kDVCmgrControls)
    if (s.TabOrder < 0) order.push_back(&s);
  for (int tab = 0; tab < static_cast<int>(kDVCmgrControls.size()); ++tab)
    for (const auto& s : kDVCmgrControls)
      if (s.TabOrder == tab) order.push_back(&s);
  for (const TDVCmgrControlSpec* s : order) {
    const wchar_t* cls = nullptr;
    DWORD style = WS_CHILD | WS_VISIBLE, exStyle = 0;
    switch (s->Kind) {
      // Panels get no window: their slot in zControls stays null, Layout skips them and Paint
      // draws them.
      case TDVCmgrKind::Panel: continue;  // painted by the window
      case TDVCmgrKind::BitmapButton: cls = WC_BUTTONW; style |= BS_PUSHBUTTON | BS_BITMAP; break;
      case TDVCmgrKind::Button: cls = WC_BUTTONW; style |= BS_PUSHBUTTON; break;
      case TDVCmgrKind::Label:
      case TDVCmgrKind::FullLabel: cls = WC_STATICW; style |= SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS; break;
      case TDVCmgrKind::WrapLabel: cls = WC_STATICW; style |= SS_LEFT | SS_NOPREFIX; break;
      case TDVCmgrKind::EditLabel: cls = WC_STATICW; style |= SS_RIGHT | SS_NOPREFIX; break;
      case TDVCmgrKind::Edit: cls = WC_EDITW; style |= ES_AUTOHSCROLL; exStyle = WS_EX_CLIENTEDGE; break;
    }
    // Only controls with a tab order take part in Tab and Shift+Tab through IsDialogMessageW.
    if (s->TabOrder >= 0) style |= WS_TABSTOP;
    const int id = DVCmgrControlId(s->Id);
    // The child id travels in the menu parameter; WM_COMMAND subtracts kDVCmgrFirstControlId to
    // get the control back.
    zControls[static_cast<size_t>(s->Id)] =
        CreateWindowExW(exStyle, cls, Widen(s->Text).c_str(), style, 0, 0, 0, 0, zHwnd,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), inst, nullptr);
  }
  // The data file's path is shortened in the middle rather than cut off at the window's edge.
  HWND file = Control(TDVCmgrControl::L_XMLfile);
  // The two ellipsis styles are exclusive, so the end ellipsis given by the label kind is cleared
  // before the path ellipsis is set.
  SetWindowLongPtrW(file, GWL_STYLE, (GetWindowLongPtrW(file, GWL_STYLE) & ~SS_ENDELLIPSIS) | SS_PATHELLIPSIS);

  zTooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, zHwnd, nullptr, inst, nullptr);
  for (const auto& s : kDVCmgrControls) {
    if (!s.Hint) continue;
    std::wstring hint = Widen(s.Hint);
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    // The control's handle is the tool id, and TTF_SUBCLASS lets the tooltip watch the control's
    // mouse messages itself.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = zHwnd;
    ti.uId = reinterpret_cast<UINT_PTR>(Control(s.Id));
    // TTM_ADDTOOLW copies the text, so the local string may go after the call.
    ti.lpszText = hint.data();
    SendMessageW(zTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  // The delays are in milliseconds: how long the pointer must rest before the hint shows, and how
  // long it stays.
  SendMessageW(zTooltip, TTM_SETDELAYTIME, TTDT_INITIAL, MAKELPARAM(kDVCmgrHintPause, 0));
  SendMessageW(zTooltip, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(kDVCmgrHintHidePause, 0));
}

// Places the controls and makes the fonts and the picture for the window's DPI.
void TDVCmgrWindow::Layout() {
  // Fonts made for the old DPI are dropped so Font makes them again at the new size.
  zFonts.clear();
  HDC dc = GetDC(zHwnd);
  for (const auto& s : kDVCmgrControls) {
    HWND h = Control(s.Id);
    if (!h) continue;
    HFONT font = Font(s.FontHeight, s.Bold, s.Italic);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    // The font's line height is turned back into design units for DVCmgrClientRect: 24 device
    // pixels at 144 DPI give 16.
    const int line = MulDiv(tm.tmHeight, 96, static_cast<int>(zDpi));
    const TDVCmgrRect r = DVCmgrClientRect(s, line);
    SetWindowPos(h, nullptr, Scaled(r.Left, zDpi), Scaled(r.Top, zDpi), Scaled(r.Width, zDpi), Scaled(r.Height, zDpi),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // FALSE asks for no redraw here; the InvalidateRect at the end repaints the whole window once.
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  ReleaseDC(zHwnd, dc);
  MakeGlyph();
  InvalidateRect(zHwnd, nullptr, TRUE);
}

// Only the panels are painted, as raised edges; the background comes from the class brush and the
// controls paint themselves.
void TDVCmgrWindow::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(zHwnd, &ps);
  for (const auto& s : kDVCmgrControls) {
    if (s.Kind != TDVCmgrKind::Panel) continue;
    const TDVCmgrRect r = DVCmgrClientRect(s, 0);
    RECT rc{Scaled(r.Left, zDpi), Scaled(r.Top, zDpi), Scaled(r.Right(), zDpi), Scaled(r.Bottom(), zDpi)};
    DrawEdge(dc, &rc, BDR_RAISEDINNER, BF_RECT);
  }
  EndPaint(zHwnd, &ps);
}

std::optional<std::string> TDVCmgrWindow::ExecuteOpenDialog() {
  // Room for a path of the longest length wide-character file functions accept.
  std::wstring file(32768, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = zHwnd;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrInitialDir = zDialogFolder.empty() ? nullptr : zDialogFolder.c_str();
  ofn.lpstrDefExt = zDialogExt.empty() ? nullptr : zDialogExt.c_str();
  // No filter, and a name that does not exist may be typed: the form decides what to do with it.
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  // Cancel and any dialog failure both give no file.
  if (!GetOpenFileNameW(&ofn)) return std::nullopt;
  // The dialog writes a terminated string into the large buffer; the text is cut at the first
  // null.
  file.resize(wcsnlen(file.c_str(), file.size()));
  return Narrow(file);
}

LRESULT CALLBACK TDVCmgrWindow::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  // WM_NCCREATE brings the this pointer given to CreateWindowExW; messages sent before it find no
  // pointer and go to DefWindowProcW.
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<TDVCmgrWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->zHwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TDVCmgrWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  // An exception escaping a window procedure would pass through system code, so every one ends
  // here with default handling.
  try {
    return self->Message(msg, wp, lp);
  } catch (...) {
    // The handlers report their own errors; nothing may cross into the system's code.
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

LRESULT TDVCmgrWindow::Message(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      Paint();
      return 0;
    // Labels and buttons paint on the tooltip colour so they blend into the window; a spec's own
    // colour, when it has one, replaces the normal text colour.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      HDC dc = reinterpret_cast<HDC>(wp);
      const TDVCmgrControlSpec* s = SpecOf(reinterpret_cast<HWND>(lp));
      SetTextColor(dc, s && s->HasColour ? Ref(s->Colour) : GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(COLOR_INFOBK));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_INFOBK));
    }
    case WM_CTLCOLOREDIT: {
      const TDVCmgrControlSpec* s = SpecOf(reinterpret_cast<HWND>(lp));
      // Unknown windows and ordinary edits break to DefWindowProcW and keep the system colours.
      TEditFlag flag = !s ? TEditFlag::Ordinary
                          : zFlags[static_cast<size_t>(s->Id == TDVCmgrControl::E_Name ? TDVCmgrEdit::Name : TDVCmgrEdit::Port)];
      if (flag == TEditFlag::Ordinary) break;
      HDC dc = reinterpret_cast<HDC>(wp);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, Ref(flag == TEditFlag::Valid ? kValidColour : kInvalidColour));
      // The brushes belong to the window object, so they outlive every paint that uses them.
      return reinterpret_cast<LRESULT>((flag == TEditFlag::Valid ? zValidBrush : zInvalidBrush).Get());
    }
    case WM_COMMAND: {
      // Turns the child id back into a control index: an id of kDVCmgrFirstControlId + 3 gives
      // index 3.
      const int id = LOWORD(wp) - kDVCmgrFirstControlId;
      const WORD code = HIWORD(wp);
      if (code == BN_CLICKED && id == static_cast<int>(TDVCmgrControl::B_Start))
        zForm.Handle(&TfrmDVCmgr::B_StartClick);
      else if (code == BN_CLICKED && id == static_cast<int>(TDVCmgrControl::B_XMLfile))
        zForm.Handle(&TfrmDVCmgr::B_XMLfileClick);
      else if (code == EN_CHANGE && !zQuiet && id == static_cast<int>(TDVCmgrControl::E_Port))
        zForm.Handle(&TfrmDVCmgr::E_PortChange);
      else if (code == EN_CHANGE && !zQuiet && id == static_cast<int>(TDVCmgrControl::E_Name))
        zForm.Handle(&TfrmDVCmgr::E_NameChange);
      // Every command is treated as handled, whether or not it reached the form.
      return 0;
    }
    case WM_TIMER:
      if (wp == kTimer1) zForm.Handle(&TfrmDVCmgr::Timer1Timer);
      return 0;
    case WM_ACTIVATE:
      // Leaving the window and coming back keeps the focus where it was, as in a dialog.
      if (LOWORD(wp) == WA_INACTIVE) {
        // The focused control is remembered when the window is left.
        zFocus = GetFocus();
      } else if (zFocus && IsChild(zHwnd, zFocus)) {
        SetFocus(zFocus);
        // Returning 0 keeps DefWindowProcW from moving the focus after it has been put back.
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      // The new DPI comes in the high word; the rectangle in lp is the size and place the system
      // suggests for it.
      zDpi = HIWORD(wp);
      const RECT* r = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(zHwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      Layout();
      return 0;
    }
    // FormClose runs before the window goes; returning 0 keeps DefWindowProcW from destroying it a
    // second time.
    case WM_CLOSE:
      zForm.Handle(&TfrmDVCmgr::FormClose);
      DestroyWindow(zHwnd);
      return 0;
    case WM_DESTROY:
      // The timer goes first, so no Timer1Timer comes after FormDestroy; the quit message then
      // ends the loop in Run.
      KillTimer(zHwnd, kTimer1);
      zForm.Handle(&TfrmDVCmgr::FormDestroy);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(zHwnd, msg, wp, lp);
}

int TDVCmgrWindow::Run() {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_INFOBK);  // the window is the colour of a tooltip
  wc.lpszClassName = kDVCmgrWindowClass;
  // A second registration of the same class in one process fails, so Run is meant to be called
  // once.
  if (!RegisterClassExW(&wc)) throw std::runtime_error("the window class could not be registered");

  // No sizing border or maximize box; WS_CLIPCHILDREN keeps the panel painting off the controls.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  // The size given here is only a first guess; once the DPI is known the frame is set from the
  // scaled client size, keeping the design position.
  if (!CreateWindowExW(WS_EX_CONTROLPARENT, kDVCmgrWindowClass, Widen(kDVCmgrDesignCaption).c_str(), style,
                       kDVCmgrDesignLeft, kDVCmgrDesignTop, kDVCmgrClientWidth, kDVCmgrClientHeight, nullptr, nullptr,
                       inst, this))
    throw std::runtime_error("the window could not be created (error " + std::to_string(GetLastError()) + ")");
  zDpi = DpiOf(zHwnd);
  const RECT frame = WindowRectFor(Scaled(kDVCmgrClientWidth, zDpi), Scaled(kDVCmgrClientHeight, zDpi), style, zDpi);
  SetWindowPos(zHwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CreateControls();
  Layout();
  // Timer1 is set before FormCreate, but its ticks are only dispatched once the message loop below
  // runs.
  SetTimerEnabled(true);  // Timer1 runs from the window's creation
  zForm.Handle(&TfrmDVCmgr::FormCreate);
  zForm.Handle(&TfrmDVCmgr::FormShow);
  ShowWindow(zHwnd, SW_SHOWNORMAL);
  UpdateWindow(zHwnd);
  SetFocus(Control(TDVCmgrControl::B_XMLfile));

  MSG m;
  // The loop ends on WM_QUIT, which returns 0, and on an error, which returns -1.
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(zHwnd, &m)) continue;  // Tab, Shift+Tab and the button keys
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  // WM_QUIT carries the code given to PostQuitMessage, here 0.
  return static_cast<int>(m.wParam);
}

}  // namespace

int RunDVCmgrWindow(const TDVCmgrServices& services) {
  // The window object stays at one address until Run returns, as the pointer kept by Proc
  // requires.
  auto window = std::make_unique<TDVCmgrWindow>(services);
  return window->Run();
}

void ShowDVCmgrStartUpFailure(const std::string& text) {
  // No owner window: this is shown when the manager's window may not exist.
  MessageBoxW(nullptr, Widen(text).c_str(), Widen(kDVCmgrApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
}
