#pragma once
// Drives the real LV8_DVCmgr.exe from outside, as a user would: real pointer and key input from
// xdotool on the virtual X display that Wine draws on, and what the window shows read back
// through the Win32 API of the same Wine (texts by WM_GETTEXT, colours from the screen's pixels).
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "manager/LV8_DVCmgrLayout.h"
#include "platform/win32/WinHeaders.h"

#include "tests/TestUtil.h"

namespace testutil {

// A data folder of the test's own for the manager (and the engine): the redirect file in the
// product's program folder names it.
class TProductDataFolder {
 public:
  TProductDataFolder();
  ~TProductDataFolder();
  const std::string& Path() const { return zData; }
  std::string AddinINIFile() const;
  std::string CommsINIFile() const;
  std::string Root() const { return Utf8(zDir.Path()); }

 private:
  TTempDir zDir;
  std::string zData, zRedirect;
};

// Runs a shell command on the Linux side (Wine starts Linux programs like its own); its exit
// status, and what it wrote in out.
int RunOnLinux(const std::string& command, std::string* out = nullptr);
// xdotool with the arguments; a failure fails the test.
void Xdotool(const std::vector<std::string>& args);

// Waits until the test holds, polling; false when the time runs out.
bool WaitUntil(const std::function<bool()>& test, std::chrono::milliseconds limit = std::chrono::seconds(10));

class TDVCmgrWin32Driver {
 public:
  // Starts the program and waits for its window; fails the test when it does not come.
  explicit TDVCmgrWin32Driver(const std::string& program);
  ~TDVCmgrWin32Driver();

  bool Opened() const { return zMain != nullptr; }
  std::chrono::milliseconds TimeToWindow() const { return zTimeToWindow; }
  HWND Main() const { return zMain; }
  HWND Control(TDVCmgrControl c) const;

  // The text a window holds now (WM_GETTEXT, so an edit gives what was typed). Empty when the
  // window does not answer within a few seconds, as while the manager waits on a service.
  static std::string Text(HWND h);
  std::string Text(TDVCmgrControl c) const { return Text(Control(c)); }
  static RECT ScreenRect(HWND h);
  // The colours the display shows in a box of the screen, row by row; at a point; and whether a
  // window's box shows a colour at all.
  static std::vector<COLORREF> ScreenPixels(const RECT& r);
  static COLORREF Pixel(int x, int y);
  static bool Shows(HWND h, COLORREF colour);
  // The colour of an edit's background, taken beside its right edge where no text is.
  COLORREF EditBackground(TDVCmgrControl c) const;
  // The control with the keyboard focus.
  HWND Focus() const;

  void Click(HWND h) const;
  void Click(TDVCmgrControl c) const { Click(Control(c)); }
  // Clicks into the edit, removes its text with the keyboard and types the new one.
  void Type(TDVCmgrControl edit, const std::string& text) const;
  static void Key(const std::string& keys);

  // A message box or dialog the window opened (other than `other`, one just answered), once it
  // is visible; nullptr when none comes.
  HWND WaitForOwnedDialog(std::chrono::milliseconds limit = std::chrono::seconds(10), HWND other = nullptr) const;
  // The text of a message box.
  static std::string MessageText(HWND box);
  // Clicks a message box's OK button and waits for the box to go.
  void Answer(HWND box) const;
  // Reads and answers message boxes until none comes for a while; their texts in order.
  std::vector<std::string> AnswerMessages(std::chrono::milliseconds quiet = std::chrono::milliseconds(2500)) const;

  // Closes the window as the user would, and waits for the program to end.
  bool Close();

 private:
  // Started without inherited handles: the first window program of a Wine session starts Wine's
  // desktop process, which would keep a captured output pipe open for ever.
  platform::win32::THandle zProcess;
  HWND zMain = nullptr;
  std::chrono::milliseconds zTimeToWindow{0};
};

}  // namespace testutil
