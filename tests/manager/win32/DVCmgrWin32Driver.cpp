#include "tests/manager/win32/DVCmgrWin32Driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "common/lcSystemInfo.h"
#include "manager/win32/lvDVCmgrControlIds.h"
#include "platform/PlatformSystem.h"

namespace testutil {

using namespace std::chrono_literals;
using platform::win32::Narrow;
using platform::win32::Widen;

TProductDataFolder::TProductDataFolder() {
  namespace fs = std::filesystem;
  const std::string programs =
      PathJoin(PathJoin(platform::KnownFolderPath(platform::TKnownFolder::ProgramFiles), "Lorvane"), "v8");
  fs::create_directories(fs::u8path(programs));
  zData = PathJoin(Utf8(zDir.Path()), "data");
  zRedirect = PathJoin(programs, "LV8info.ini");
  WriteFile(zRedirect, "[Folders]\r\nBaseData=" + zData + "\r\n");
  fs::create_directories(fs::u8path(PathJoin(zData, "Server")));
  fs::create_directories(fs::u8path(PathJoin(zData, "Config")));
}

TProductDataFolder::~TProductDataFolder() {
  std::error_code ec;
  std::filesystem::remove(std::filesystem::u8path(zRedirect), ec);
}

std::string TProductDataFolder::AddinINIFile() const { return PathJoin(PathJoin(zData, "Server"), "LV8_Addin.ini"); }
std::string TProductDataFolder::CommsINIFile() const { return PathJoin(PathJoin(zData, "Config"), "LV8comms.ini"); }

void Xdotool(const std::vector<std::string>& args) {
  std::string error;
  auto p = platform::TChildProcess::Start("Z:\\usr\\bin\\xdotool", args, error);
  ASSERT_TRUE(p) << "xdotool: " << error;
  // Wine does not pass a Linux program's exit status on; what it did is checked on the window.
  ASSERT_TRUE(p->Wait(20s).has_value()) << "xdotool did not finish";
}

bool WaitUntil(const std::function<bool()>& test, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!test()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

namespace {

HWND FindMainWindow() {
  HWND h = FindWindowW(kDVCmgrWindowClass, nullptr);
  return h && IsWindowVisible(h) ? h : nullptr;
}

}  // namespace

TDVCmgrWin32Driver::TDVCmgrWin32Driver(const std::string& program) {
  EXPECT_EQ(FindWindowW(kDVCmgrWindowClass, nullptr), nullptr) << "a manager window is open already";
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  zProcess = platform::TChildProcess::Start(program, {}, error);
  if (!zProcess) {
    ADD_FAILURE() << program << ": " << error;
    return;
  }
  WaitUntil([&] { return (zMain = FindMainWindow()) != nullptr; }, 20s);
  zTimeToWindow = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (!zMain) ADD_FAILURE() << "the manager's window did not appear";
}

TDVCmgrWin32Driver::~TDVCmgrWin32Driver() {
  if (zProcess && zProcess->Running()) Close();
}

HWND TDVCmgrWin32Driver::Control(TDVCmgrControl c) const { return GetDlgItem(zMain, DVCmgrControlId(c)); }

std::string TDVCmgrWin32Driver::Text(HWND h) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
  std::wstring w(length + 1, L'\0');
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXT, w.size(), reinterpret_cast<LPARAM>(w.data()), SMTO_ABORTIFHUNG, 5000, &got))
    return {};
  w.resize(got);
  return Narrow(w);
}

RECT TDVCmgrWin32Driver::ScreenRect(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}

COLORREF TDVCmgrWin32Driver::Pixel(int x, int y) {
  HDC screen = GetDC(nullptr);
  COLORREF c = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return c;
}

bool TDVCmgrWin32Driver::Shows(HWND h, COLORREF colour) {
  const RECT r = ScreenRect(h);
  const int w = r.right - r.left, height = r.bottom - r.top;
  if (w <= 0 || height <= 0) return false;
  // One copy of the box instead of a round trip to the display per pixel.
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, height, screen, r.left, r.top, SRCCOPY);
  GdiFlush();
  bool found = false;
  const auto* px = static_cast<const uint32_t*>(bits);
  const uint32_t want = (uint32_t(GetRValue(colour)) << 16) | (uint32_t(GetGValue(colour)) << 8) | GetBValue(colour);
  for (int i = 0; i < w * height && !found; ++i) found = (px[i] & 0xFFFFFF) == want;
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return found;
}

COLORREF TDVCmgrWin32Driver::EditBackground(TDVCmgrControl c) const {
  const RECT r = ScreenRect(Control(c));
  return Pixel(r.right - 5, (r.top + r.bottom) / 2);
}

HWND TDVCmgrWin32Driver::Focus() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetWindowThreadProcessId(zMain, nullptr), &info) ? info.hwndFocus : nullptr;
}

void TDVCmgrWin32Driver::Click(HWND h) const {
  const RECT r = ScreenRect(h);
  Xdotool({"mousemove", "--sync", std::to_string((r.left + r.right) / 2), std::to_string((r.top + r.bottom) / 2),
           "click", "1"});
}

void TDVCmgrWin32Driver::Type(TDVCmgrControl edit, const std::string& text) const {
  // The old text selected and typed over, so the edit sees one change, as when a user does so.
  Click(edit);
  Xdotool({"key", "Home", "shift+End"});
  if (text.empty())
    Xdotool({"key", "Delete"});
  else
    Xdotool({"type", "--delay", "15", text});
  WaitUntil([&] { return Text(edit) == text; }, 5s);
}

void TDVCmgrWin32Driver::Key(const std::string& keys) { Xdotool({"key", keys}); }

HWND TDVCmgrWin32Driver::WaitForOwnedDialog(std::chrono::milliseconds limit) const {
  struct TSearch {
    HWND Owner, Found;
  } search{zMain, nullptr};
  WaitUntil(
      [&] {
        EnumWindows(
            [](HWND h, LPARAM lp) -> BOOL {
              auto* s = reinterpret_cast<TSearch*>(lp);
              wchar_t cls[32] = {};
              GetClassNameW(h, cls, 32);
              if (std::wstring(cls) == L"#32770" && IsWindowVisible(h) && GetWindow(h, GW_OWNER) == s->Owner) {
                s->Found = h;
                return FALSE;
              }
              return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.Found != nullptr;
      },
      limit);
  return search.Found;
}

std::string TDVCmgrWin32Driver::MessageText(HWND box) {
  // The box's text is its longest static text (the icon is a static without one).
  std::string text;
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t cls[32] = {};
    GetClassNameW(c, cls, 32);
    if (_wcsicmp(cls, L"Static") != 0) continue;
    std::string t = Text(c);
    if (t.size() > text.size()) text = t;
  }
  return text;
}

void TDVCmgrWin32Driver::Answer(HWND box) const {
  Click(GetDlgItem(box, IDOK));
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5s)) << "the box stayed";
}

std::vector<std::string> TDVCmgrWin32Driver::AnswerMessages(std::chrono::milliseconds quiet) const {
  std::vector<std::string> texts;
  while (HWND box = WaitForOwnedDialog(quiet)) {
    texts.push_back(MessageText(box));
    Answer(box);
  }
  return texts;
}

bool TDVCmgrWin32Driver::Close() {
  if (zMain) PostMessageW(zMain, WM_CLOSE, 0, 0);
  return zProcess && zProcess->Wait(20s).has_value();
}

}  // namespace testutil
