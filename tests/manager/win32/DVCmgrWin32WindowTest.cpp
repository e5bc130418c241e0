// The real LV8_DVCmgr.exe under Wine on a virtual X display: real input from xdotool, and what
// the window shows read back through the Win32 API from this program.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "common/lcINI.h"
#include "common/lcVersionInfo.h"
#include "manager/LV8_DVCmgr_main.h"
#include "tests/manager/win32/DVCmgrWin32Driver.h"
// After <windows.h>:
#include <commctrl.h>

namespace {

using namespace std::chrono_literals;
using testutil::TDVCmgrWin32Driver;
using testutil::WaitUntil;
using C = TDVCmgrControl;

const COLORREF kYellow = RGB(255, 255, 0), kWhite = RGB(255, 255, 255);
COLORREF Ref(TRGB c) { return RGB(c.R, c.G, c.B); }

std::string Stored(const testutil::TProductDataFolder& f, const char* key) {
  return TINI(f.AddinINIFile()).ReadString("LV8_DVCservice", key, "<missing>");
}

TEST(DVCmgrWin32Window, FirstRunShowsTheLayoutWithItsColoursAndTabOrder) {
  testutil::TProductDataFolder data;
  TDVCmgrWin32Driver w(LV_MANAGER_PATH);
  ASSERT_TRUE(w.Opened());
  std::cout << "window on the screen " << w.TimeToWindow().count() << " ms after the start\n";

  wchar_t caption[128] = {};
  GetWindowTextW(w.Main(), caption, 128);
  EXPECT_EQ(platform::win32::Narrow(caption), TVersionInfo(LV_MANAGER_PATH).Caption());
  RECT client{};
  GetClientRect(w.Main(), &client);
  EXPECT_EQ(client.right, kDVCmgrClientWidth);
  EXPECT_EQ(client.bottom, kDVCmgrClientHeight);

  // First run: the defaults shown and written.
  EXPECT_EQ(w.Text(C::E_Name), "LV8_DVCservice");
  EXPECT_EQ(w.Text(C::E_Port), "16004");
  EXPECT_EQ(w.Text(C::L_XMLfile), "");
  EXPECT_EQ(testutil::ReadFile(data.AddinINIFile()),
            "[LV8_DVCservice]\r\nCycle=15\r\nName=LV8_DVCservice\r\nPort=16004\r\nDataFile=\r\n");
  for (C c : {C::Label7, C::Label9, C::Label5, C::B_XMLfile, C::E_PortLabel, C::Label3, C::E_NameLabel})
    EXPECT_EQ(w.Text(c), DVCmgrSpec(c).Text) << DVCmgrSpec(c).Name;

  // Colours as shown on the screen.
  // Label5's box runs to its panel's edge, its text ends long before.
  const RECT band = TDVCmgrWin32Driver::ScreenRect(w.Control(C::Label5));
  EXPECT_EQ(TDVCmgrWin32Driver::Pixel(band.right - 20, band.top + 2), GetSysColor(COLOR_INFOBK));
  EXPECT_EQ(w.EditBackground(C::E_Port), kWhite);
  EXPECT_EQ(w.EditBackground(C::E_Name), kWhite);
  for (C c : {C::Label7, C::Label9, C::Label5, C::Label3, C::E_PortLabel, C::E_NameLabel}) {
    const TDVCmgrControlSpec& s = DVCmgrSpec(c);
    EXPECT_TRUE(TDVCmgrWin32Driver::Shows(w.Control(c), Ref(s.Colour))) << s.Name;
  }
  EXPECT_FALSE(TDVCmgrWin32Driver::Shows(w.Control(C::Label9), Ref(kMaroon)));
  EXPECT_TRUE(TDVCmgrWin32Driver::Shows(w.Control(C::B_Start), RGB(0x2F, 0x5F, 0xC0))) << "the floppy disk";

  // The Start button's hint: 100 ms to show, 10 s up.
  HWND tip = nullptr;
  while ((tip = FindWindowExW(nullptr, tip, L"tooltips_class32", nullptr)))
    if (GetWindow(tip, GW_OWNER) == w.Main()) break;
  ASSERT_TRUE(tip);
  EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 100);
  EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 10000);

  // The status line: the design text until the first tick, then the service's state.
  EXPECT_TRUE(WaitUntil([&] { return w.Text(C::Label1) == "\"DVC\" is Not Installed"; }, 6s)) << w.Text(C::Label1);
  EXPECT_TRUE(TDVCmgrWin32Driver::Shows(w.Control(C::Label1), Ref(kMaroon)));

  // Tab order, with real keys: the pointer rests on the window so the keys go to it.
  EXPECT_EQ(w.Focus(), w.Control(C::B_XMLfile));
  testutil::Xdotool({"mousemove", "--sync", std::to_string(band.left + 2), std::to_string(band.top + 2)});
  for (C next : {C::E_Name, C::E_Port, C::B_Start, C::B_XMLfile}) {
    TDVCmgrWin32Driver::Key("Tab");
    EXPECT_TRUE(WaitUntil([&] { return w.Focus() == w.Control(next); }, 3s)) << DVCmgrSpec(next).Name;
  }
  EXPECT_TRUE(w.Close());
  EXPECT_EQ(Stored(data, "Port"), "16004");  // closing saves nothing
}

TEST(DVCmgrWin32Window, TypingIsCheckedAndStartReportsEachProblem) {
  testutil::TProductDataFolder data;
  TDVCmgrWin32Driver w(LV_MANAGER_PATH);
  ASSERT_TRUE(w.Opened());

  w.Type(C::E_Port, "0");
  EXPECT_TRUE(WaitUntil([&] { return w.EditBackground(C::E_Port) == kYellow; }, 3s));
  EXPECT_EQ(Stored(data, "Port"), "16004");
  w.Type(C::E_Port, "70000");
  EXPECT_TRUE(WaitUntil([&] { return w.EditBackground(C::E_Port) == kWhite; }, 3s));
  EXPECT_EQ(Stored(data, "Port"), "70000");
  w.Type(C::E_Name, "");
  EXPECT_TRUE(WaitUntil([&] { return w.EditBackground(C::E_Name) == kYellow; }, 3s));
  EXPECT_EQ(Stored(data, "Name"), "LV8_DVCservice");

  const std::string fileMissing = "Save cancelled : Data file missing";
  const std::string nameMissing = "Save cancelled : \"Display Name\" NOT assigned";
  w.Click(C::B_Start);
  EXPECT_EQ(w.AnswerMessages(), (std::vector<std::string>{fileMissing, nameMissing}));
  w.Type(C::E_Port, "-5");
  w.Click(C::B_Start);
  EXPECT_EQ(w.AnswerMessages(), (std::vector<std::string>{fileMissing, nameMissing, "Save cancelled : \"PORT\" NOT valid"}));
  EXPECT_TRUE(WaitUntil([&] { return w.Text(C::Label1) == "\"DVC\" is Not Installed"; }, 6s)) << "no start was tried";

  // The open dialog: a name typed and confirmed, a missing file, and a cancel.
  std::string catalogue = std::string(LV_SAMPLES_DIR) + "\\dvc-sample.xml";
  std::replace(catalogue.begin(), catalogue.end(), '/', '\\');  // as the dialog gives it
  const std::string missing = data.Root() + "\\missing.xml";
  struct TCase {
    std::string Typed;
    const char* Keys;
    std::string Label, Stored;
  } cases[] = {
      {catalogue, "Return", catalogue, catalogue},
      {missing, "Return", missing, catalogue},  // shown, not written
      {"", "Escape", missing, catalogue},       // cancelled: nothing changes
  };
  for (const TCase& c : cases) {
    w.Click(C::B_XMLfile);
    HWND dialog = w.WaitForOwnedDialog();
    ASSERT_TRUE(dialog);
    // The file name box: the dialog's one visible edit.
    HWND name = nullptr;
    EnumChildWindows(
        dialog,
        [](HWND h, LPARAM found) -> BOOL {
          wchar_t cls[16] = {};
          GetClassNameW(h, cls, 16);
          if (_wcsicmp(cls, L"Edit") != 0 || !IsWindowVisible(h)) return TRUE;
          *reinterpret_cast<HWND*>(found) = h;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&name));
    ASSERT_TRUE(name);
    w.Click(name);
    if (!c.Typed.empty()) testutil::Xdotool({"type", "--delay", "10", "--", c.Typed});
    TDVCmgrWin32Driver::Key(c.Keys);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }, 5s)) << c.Typed;
    EXPECT_TRUE(WaitUntil([&] { return w.Text(C::L_XMLfile) == c.Label; }, 3s)) << w.Text(C::L_XMLfile);
    EXPECT_EQ(Stored(data, "DataFile"), c.Stored);
  }
  w.Click(C::B_Start);
  EXPECT_EQ(w.AnswerMessages(), (std::vector<std::string>{fileMissing, nameMissing, "Save cancelled : \"PORT\" NOT valid"}));
  EXPECT_TRUE(w.Close());
}

}  // namespace
