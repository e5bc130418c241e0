/*
 * Test helpers that run the real Win32 manager under Wine and act on it from the Linux side.
 * RunOnLinux runs shell commands on Linux and hands their results back in /tmp files read through
 * the Z: drive; Xdotool and ScreenPixels build on it for input and screen capture. The driver
 * class starts the program and finds its visible main window by class. It reads texts by message
 * with a timeout, clicks and types through xdotool, and finds and answers the dialogs the main
 * window owns. The waits on the window, on dialogs and on shell results poll through WaitUntil.
 */
#include "tests/manager/win32/DVCmgrWin32Driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "common/lcSystemInfo.h"
#include "manager/win32/lvDVCmgrControlIds.h"
#include "platform/PlatformSystem.h"

namespace testutil {

using namespace std::chrono_literals;
using platform::win32::Narrow;
using platform::win32::Widen;

// Writes LV8info.ini in <ProgramFiles>/Lorvane/v8, with BaseData naming a data folder inside the
// test's temporary folder. It then creates the Server and Config subfolders that AddinINIFile and
// CommsINIFile point into.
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

// Only the redirect file is removed here; the error_code form keeps a failed removal from throwing
// out of the destructor.
TProductDataFolder::~TProductDataFolder() {
  std::error_code ec;
  std::filesystem::remove(std::filesystem::u8path(zRedirect), ec);
}

std::string TProductDataFolder::AddinINIFile() const { return PathJoin(PathJoin(zData, "Server"), "LV8_Addin.ini"); }
std::string TProductDataFolder::CommsINIFile() const { return PathJoin(PathJoin(zData, "Config"), "LV8comms.ini"); }

int RunOnLinux(const std::string& command, std::string* out) {
  // Wine starts a Linux program but gives no handle to wait on, so a shell runs the command and
  // leaves its output and exit status in files that this side waits for.
  static std::atomic<unsigned> counter{0};
  // The process id and a per-process counter keep the files of separate runs and calls apart.
  const std::string base = "/tmp/lvlinux-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
  EXPECT_EQ(command.find('"'), std::string::npos) << "the command line cannot carry a double quote";
  // The status goes to .tmp first and is renamed to .done, so .done appears only once it holds the
  // whole status; polling for .done alone is then enough. For the command "false", .done ends up
  // holding "1".
  const std::string script =
      "(" + command + ") >" + base + ".out 2>&1; echo $? >" + base + ".tmp && mv " + base + ".tmp " + base + ".done";
  // The code takes Z: as the Linux root, as windows() does for the result files. The command sits
  // inside double quotes for sh -c, hence the check above.
  std::wstring cmd = L"Z:\\bin\\sh -c \"" + Widen(script) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(L"Z:\\bin\\sh", cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "cannot start the shell: " << GetLastError();
    return -1;
  }
  // Both handles are closed at once because the end is seen through the .done file, not through
  // the process.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  auto windows = [&](const char* ext) {
    std::string p = "Z:" + base + ext;
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
  };
  if (!WaitUntil([&] { return GetFileAttributesW(Widen(windows(".done")).c_str()) != INVALID_FILE_ATTRIBUTES; }, 30s)) {
    ADD_FAILURE() << "did not finish: " << command;
    return -1;
  }
  // atoi reads the status line, so "1\n" gives 1.
  const int status = std::atoi(ReadFile(windows(".done")).c_str());
  if (out) *out = ReadFile(windows(".out"));
  DeleteFileW(Widen(windows(".done")).c_str());
  DeleteFileW(Widen(windows(".out")).c_str());
  return status;
}

void Xdotool(const std::vector<std::string>& args) {
  std::string command = "xdotool";
  for (const std::string& a : args) {
    std::string quoted = "'";
    // Each argument goes in single quotes, and a quote inside becomes '\'' (close, escaped quote,
    // reopen). So it's is passed as 'it'\''s' and reaches xdotool unchanged.
    for (char c : a) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += " " + quoted + "'";
  }
  std::string out;
  EXPECT_EQ(RunOnLinux(command, &out), 0) << command << ": " << out;
}

// The test runs before any sleep, so a condition already true returns at once. Otherwise it polls
// every 50 ms and gives false on the first failing test after the limit.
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
  // A window of the class that is not yet visible counts as absent.
  return h && IsWindowVisible(h) ? h : nullptr;
}

}  // namespace

TDVCmgrWin32Driver::TDVCmgrWin32Driver(const std::string& program) {
  // If another manager window were open, it would be found instead of this program's.
  EXPECT_EQ(FindWindowW(kDVCmgrWindowClass, nullptr), nullptr) << "a manager window is open already";
  const auto start = std::chrono::steady_clock::now();
  // The command line is the quoted program path; CreateProcessW may write into it, hence the
  // non-const buffer.
  std::wstring cmd = L"\"" + Widen(program) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(Widen(program).c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << program << ": error " << GetLastError();
    return;
  }
  CloseHandle(pi.hThread);
  zProcess.reset(pi.hProcess);
  // TimeToWindow counts from before the process start; when no window comes, it holds about the 20
  // s spent waiting.
  WaitUntil([&] { return (zMain = FindMainWindow()) != nullptr; }, 20s);
  zTimeToWindow = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (!zMain) ADD_FAILURE() << "the manager's window did not appear";
}

TDVCmgrWin32Driver::~TDVCmgrWin32Driver() {
  if (!zProcess) return;
  // A process still running that does not end on WM_CLOSE within Close's wait is terminated, then
  // given up to 5 s to end.
  if (WaitForSingleObject(zProcess.get(), 0) == WAIT_TIMEOUT && !Close()) {
    TerminateProcess(zProcess.get(), 1);
    WaitForSingleObject(zProcess.get(), 5000);
  }
}

HWND TDVCmgrWin32Driver::Control(TDVCmgrControl c) const { return GetDlgItem(zMain, DVCmgrControlId(c)); }

std::string TDVCmgrWin32Driver::Text(HWND h) {
  DWORD_PTR length = 0;
  // SMTO_ABORTIFHUNG with a 5 s limit keeps a busy window from blocking the test; a failure of
  // either message gives an empty text.
  if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
  // One more than the length makes room for the terminator WM_GETTEXT writes; the result is then
  // cut to the count it reports.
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

std::vector<COLORREF> TDVCmgrWin32Driver::ScreenPixels(const RECT& r) {
  // What the X display shows, taken with ImageMagick as raw RGB.
  const int w = r.right - r.left, h = r.bottom - r.top;
  // An empty or inverted box gives no pixels and runs nothing.
  if (w <= 0 || h <= 0) return {};
  static std::atomic<unsigned> counter{0};
  const std::string file = "/tmp/lvpixels-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
  std::string out;
  // ImageMagick's import crops WxH+X+Y from the root window and writes raw 8-bit RGB, three bytes
  // per pixel, row by row. A 2x1 box gives 6 bytes and two colours.
  if (RunOnLinux("import -window root -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                     std::to_string(r.left) + "+" + std::to_string(r.top) + " -depth 8 rgb:" + file,
                 &out) != 0) {
    ADD_FAILURE() << "import: " << out;
    return {};
  }
  std::string windowsFile = "Z:" + file;
  std::replace(windowsFile.begin(), windowsFile.end(), '/', '\\');
  const std::string bytes = ReadFile(windowsFile);
  DeleteFileW(Widen(windowsFile).c_str());
  std::vector<COLORREF> pixels;
  // A trailing partial pixel is dropped.
  for (size_t i = 0; i + 2 < bytes.size(); i += 3)
    pixels.push_back(RGB(uint8_t(bytes[i]), uint8_t(bytes[i + 1]), uint8_t(bytes[i + 2])));
  return pixels;
}

COLORREF TDVCmgrWin32Driver::Pixel(int x, int y) {
  std::vector<COLORREF> p = ScreenPixels(RECT{x, y, x + 1, y + 1});
  // CLR_INVALID means the capture failed.
  return p.empty() ? CLR_INVALID : p[0];
}

bool TDVCmgrWin32Driver::Shows(HWND h, COLORREF colour) {
  const std::vector<COLORREF> p = ScreenPixels(ScreenRect(h));
  return std::find(p.begin(), p.end(), colour) != p.end();
}

COLORREF TDVCmgrWin32Driver::EditBackground(TDVCmgrControl c) const {
  const RECT r = ScreenRect(Control(c));
  // For an edit spanning x 100 to 300 and y 20 to 40, the point read is (295, 30).
  return Pixel(r.right - 5, (r.top + r.bottom) / 2);
}

HWND TDVCmgrWin32Driver::Focus() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // The focus is asked of the GUI thread that owns the main window; nullptr when that query fails.
  return GetGUIThreadInfo(GetWindowThreadProcessId(zMain, nullptr), &info) ? info.hwndFocus : nullptr;
}

void TDVCmgrWin32Driver::Click(HWND h) const {
  const RECT r = ScreenRect(h);
  // --sync makes xdotool wait until the pointer has reached the centre before clicking button 1.
  Xdotool({"mousemove", "--sync", std::to_string((r.left + r.right) / 2), std::to_string((r.top + r.bottom) / 2),
           "click", "1"});
}

void TDVCmgrWin32Driver::Type(TDVCmgrControl edit, const std::string& text) const {
  // The old text selected and typed over, so the edit sees one change, as when a user does so.
  Click(edit);
  // Home then shift+End selects the whole single-line text, so the typing or Delete below replaces
  // it.
  Xdotool({"key", "Home", "shift+End"});
  if (text.empty())
    Xdotool({"key", "Delete"});
  else
    Xdotool({"type", "--delay", "15", "--", text});  // "--": a text may start with "-"
  // Waits up to 5 s for WM_GETTEXT to give the new text; the outcome is left to the caller's own
  // checks.
  WaitUntil([&] { return Text(edit) == text; }, 5s);
}

void TDVCmgrWin32Driver::Key(const std::string& keys) { Xdotool({"key", keys}); }

HWND TDVCmgrWin32Driver::WaitForOwnedDialog(std::chrono::milliseconds limit, HWND other) const {
  struct TSearch {
    HWND Owner, Other, Found;
  } search{zMain, other, nullptr};
  // Found stays set across polls, so WaitUntil stops at the first match.
  WaitUntil(
      [&] {
        EnumWindows(
            [](HWND h, LPARAM lp) -> BOOL {
              auto* s = reinterpret_cast<TSearch*>(lp);
              wchar_t cls[32] = {};
              GetClassNameW(h, cls, 32);
              // #32770 is the standard dialog class, which message boxes use. Only visible ones
              // owned by the main window count, and `other` is passed over so a box still closing
              // is not found again.
              if (h != s->Other && std::wstring(cls) == L"#32770" && IsWindowVisible(h) &&
                  GetWindow(h, GW_OWNER) == s->Owner) {
                s->Found = h;
                // Returning FALSE stops EnumWindows at the first match.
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
    // The longest text wins, so the empty icon static or a shorter label never replaces the
    // message.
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
  HWND last = nullptr;
  // Each round waits up to `quiet` for a box other than the last one answered, which may still be
  // listed while it closes. When none comes within that time, the loop ends.
  while (HWND box = WaitForOwnedDialog(quiet, last)) {
    std::string text;
    // The text may be set after the box shows, so it is polled for up to 3 s; an empty text is
    // still recorded.
    WaitUntil([&] { return !(text = MessageText(box)).empty(); }, 3s);
    texts.push_back(text);
    Answer(box);
    last = box;
  }
  return texts;
}

bool TDVCmgrWin32Driver::Close() {
  if (zMain) PostMessageW(zMain, WM_CLOSE, 0, 0);
  // False when no process was started or it has not ended within 20 s.
  return zProcess && WaitForSingleObject(zProcess.get(), 20000) == WAIT_OBJECT_0;
}

}  // namespace testutil
