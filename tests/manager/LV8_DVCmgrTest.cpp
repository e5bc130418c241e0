// The manager window's behaviour over a view that records what the window would show, with the
// real settings file in a temporary data folder and stand-ins for the service helpers.
#include "manager/LV8_DVCmgr_main.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>

#include "common/lcAppState.h"
#include "common/lcINI.h"
#include "common/lcSystemInfo.h"
#include "common/lcVersionInfo.h"
#include "server/lvSvrInfo.h"
#include "server/lvVars.h"
#include "tests/TestUtil.h"

namespace {

namespace fs = std::filesystem;
using testutil::ReadFile;
using testutil::WriteFile;

// The INI section the window keeps its settings under; Stored and Store read and write it.
const char kSection[] = "LV8_DVCservice";
// The one message shown whenever the start helper returns false; the '\r' is the line break inside
// the message box.
const std::string kRightsMessage = "Could NOT start the service\rDo you have Administrator Rights ?";

// What a toolkit window holds, and a log of what it was told to do that a user would see.
class TRecordingView final : public TDVCmgrView {
 public:
  void SetCaption(const std::string& text) override { Caption = text; }
  // at() throws for an edit, flag or label not seeded in the maps below, so the window reading an
  // unknown control fails the test rather than getting an empty string.
  std::string EditText(TDVCmgrEdit e) const override { return Edits.at(e); }
  void SetEditText(TDVCmgrEdit e, const std::string& text) override { Edits[e] = text; }
  TEditFlag EditFlag(TDVCmgrEdit e) const override { return Flags.at(e); }
  void SetEditFlag(TDVCmgrEdit e, TEditFlag flag) override { Flags[e] = flag; }
  std::string LabelText(TDVCmgrLabel l) const override { return Labels.at(l); }
  // Each status text is also appended to StatusLines, so texts that a later one replaced can still
  // be checked.
  void SetLabelText(TDVCmgrLabel l, const std::string& text) override {
    Labels[l] = text;
    if (l == TDVCmgrLabel::Status) StatusLines.push_back(text);
  }
  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  void SetOpenDialog(const std::string& folder, const std::string& ext) override {
    DialogFolder = folder;
    DialogExt = ext;
  }
  // Returns whatever the test put in DialogAnswer; nullopt is what a cancelled dialog gives.
  std::optional<std::string> ExecuteOpenDialog() override { return DialogAnswer; }
  // TimerSwitches keeps every switch in order, so tests can check that the timer goes off around a
  // service call and back on after it.
  void SetTimerEnabled(bool on) override {
    TimerOn = on;
    TimerSwitches.push_back(on);
  }

  std::string Caption = "Lorvane \"DVC importer\" Manager";
  std::map<TDVCmgrEdit, std::string> Edits{{TDVCmgrEdit::Name, ""}, {TDVCmgrEdit::Port, ""}};
  std::map<TDVCmgrEdit, TEditFlag> Flags{{TDVCmgrEdit::Name, TEditFlag::Ordinary},
                                         {TDVCmgrEdit::Port, TEditFlag::Ordinary}};
  // Both labels start with the window's design texts, as a freshly created window has them.
  std::map<TDVCmgrLabel, std::string> Labels{{TDVCmgrLabel::Status, kDVCmgrStatusDesignText},
                                             {TDVCmgrLabel::XMLfile, kDVCmgrXMLfileDesignText}};
  std::vector<std::string> StatusLines, Messages;
  std::string DialogFolder, DialogExt;
  std::optional<std::string> DialogAnswer;
  bool TimerOn = true;  // Timer1 runs from the window's creation
  std::vector<bool> TimerSwitches;
};

// One call of a stand-in service helper, with what the window showed at that moment.
struct TServiceCall {
  std::string Machine, Service;
  // TimerOn and Status are copied when the helper is called, so they show the window's state
  // during the call, not after it.
  bool TimerOn;
  std::string Status;
};

class ManagerWindow : public testing::Test {
 protected:
  // The three process-wide paths are saved and pointed into the temporary folder so every write
  // the window makes lands there. ProgramINIFile is saved too because opening the window sets it.
  // The Server folder is created so the settings file can be written, and catalogue.xml gives
  // tests a data file that exists.
  void SetUp() override {
    zSaved = {AddinINIFile, ProgramINIFile, UserAppDataFolder};
    AddinINIFile = PathJoin(PathJoin(zData, "Server"), "LV8_Addin.ini");
    UserAppDataFolder = zDir.File("appdata");
    fs::create_directories(fs::u8path(PathJoin(zData, "Server")));
    zDataFile = zDir.File("catalogue.xml");
    WriteFile(zDataFile, "<dvcexport/>");
  }
  // Restores the process-wide paths so later tests see them as they were.
  void TearDown() override {
    AddinINIFile = zSaved[0];
    ProgramINIFile = zSaved[1];
    UserAppDataFolder = zSaved[2];
  }

  // Both helpers record the machine, service, timer state and status label at call time, then
  // answer from zState, zStateText and zStartResult, which tests may change between calls.
  TDVCmgrServices StandIns() {
    return {[this](const std::string& m, const std::string& s, std::string& text) {
              zStatusCalls.push_back({m, s, zView.TimerOn, zView.LabelText(TDVCmgrLabel::Status)});
              text = zStateText;
              return zState;
            },
            [this](const std::string& m, const std::string& s) {
              zStartCalls.push_back({m, s, zView.TimerOn, zView.LabelText(TDVCmgrLabel::Status)});
              return zStartResult;
            }};
  }
  // The window as it opens: created, then shown.
  void Open() {
    // Created, then shown, in the toolkit's order; tests that need only the loading of stored
    // settings call FormShow alone.
    zForm.Handle(&TfrmDVCmgr::FormCreate);
    zForm.Handle(&TfrmDVCmgr::FormShow);
  }
  // Typing into an edit: the toolkit reports every change.
  void Type(TDVCmgrEdit edit, const std::string& text) {
    // The text goes into the view first and the change handler runs after it, as the toolkit
    // reports a change once the edit holds the new text.
    zView.Edits[edit] = text;
    zForm.Handle(edit == TDVCmgrEdit::Name ? &TfrmDVCmgr::E_NameChange : &TfrmDVCmgr::E_PortChange);
  }
  // The "<missing>" default tells an absent key apart from an empty value.
  std::string Stored(const char* key) { return TINI(AddinINIFile).ReadString(kSection, key, "<missing>"); }
  // Replaces the whole settings file with the section header and the given lines, each line ending
  // in CRLF as the window writes them.
  void Store(const std::string& text) { WriteFile(AddinINIFile, "[LV8_DVCservice]\r\n" + text); }

  // Members are built in declaration order: zDir before zData and zDataFile, which name files in
  // it, and each install member after the object it takes.
  testutil::TTempDir zDir;
  std::string zData = zDir.File("data");
  std::string zDataFile;
  std::vector<std::string> zSaved;
  TVersionInfo zVersion;  // this program's own block: 8.8.10.856
  TScopedProcessWide<TVersionInfo> zVersionInstall{zVersion};
  TAppState zState0{amWinGUI, umUser};
  TScopedProcessWide<TAppState> zStateInstall{zState0};
  TSvrInfo zSvrInfo;  // with its defaults, never loaded
  TScopedProcessWide<TSvrInfo> zSvrInfoInstall{zSvrInfo};

  // What the status helper answers; tests change these between ticks.
  uint32_t zState = 4;
  std::string zStateText = "Running";
  bool zStartResult = true;
  std::vector<TServiceCall> zStatusCalls, zStartCalls;
  TRecordingView zView;
  // Declared last, so that zView and every member the helpers touch already exist when the window
  // is built.
  TfrmDVCmgr zForm{zView, StandIns()};
};

TEST_F(ManagerWindow, FirstRunShowsAndWritesTheDefaults) {
  Open();
  // The design caption is replaced by one built from the version info.
  EXPECT_EQ(zView.Caption, "Lorvane v8.8j [856]");
  // The application state takes three different values as the window opens, closes and is
  // destroyed.
  EXPECT_EQ(AppState().State(), 3);
  // Opening points ProgramINIFile at the add-in settings file.
  EXPECT_EQ(ProgramINIFile, AddinINIFile);
  EXPECT_EQ(zView.DialogFolder, UserAppDataFolder);
  EXPECT_EQ(zView.DialogExt, ".xml");

  EXPECT_EQ(zView.Edits[TDVCmgrEdit::Name], "LV8_DVCservice");
  EXPECT_EQ(zView.Edits[TDVCmgrEdit::Port], "16004");
  EXPECT_EQ(zView.Flags[TDVCmgrEdit::Name], TEditFlag::Valid);
  EXPECT_EQ(zView.Flags[TDVCmgrEdit::Port], TEditFlag::Valid);
  EXPECT_EQ(zView.Labels[TDVCmgrLabel::XMLfile], "");
  // A first run writes all four keys in this order, with Cycle=15 and an empty DataFile, each line
  // ending in CRLF.
  EXPECT_EQ(ReadFile(AddinINIFile), "[LV8_DVCservice]\r\nCycle=15\r\nName=LV8_DVCservice\r\nPort=16004\r\nDataFile=\r\n");
  // Until the first tick the status line keeps its design text, and nothing asked the service.
  EXPECT_EQ(zView.Labels[TDVCmgrLabel::Status], "Checking Service Status ...");
  EXPECT_TRUE(zStatusCalls.empty());
  EXPECT_TRUE(zView.Messages.empty());

  zForm.Handle(&TfrmDVCmgr::FormClose);
  EXPECT_EQ(AppState().State(), 12);
  zForm.Handle(&TfrmDVCmgr::FormDestroy);
  EXPECT_EQ(AppState().State(), 1);
}

TEST_F(ManagerWindow, StoredValuesAreShownAndCheckedAsTyping) {
  struct TCase {
    const char* Stored;
    std::string Name, Port;
    TEditFlag NameFlag, PortFlag;
  } cases[] = {
      {"Name=Videos\r\nPort=17105\r\nDataFile=x\r\n", "Videos", "17105", TEditFlag::Valid, TEditFlag::Valid},
      {"Port=0\r\n", "LV8_DVCservice", "0", TEditFlag::Valid, TEditFlag::Invalid},
      {"Port=eight\r\n", "LV8_DVCservice", "eight", TEditFlag::Valid, TEditFlag::Invalid},
      {"Port=0x10\r\n", "LV8_DVCservice", "0x10", TEditFlag::Valid, TEditFlag::Valid},
      // An empty stored value goes into an edit that is already empty: no change, no flag.
      {"Name=\r\nPort=\r\n", "", "", TEditFlag::Ordinary, TEditFlag::Ordinary},
  };
  // Each case gets a fresh window over a fresh view and calls only FormShow, so the stored text
  // alone decides the edits: a missing Name falls back to the default, while a stored Port is
  // shown as it stands.
  for (const TCase& c : cases) {
    Store(c.Stored);
    TRecordingView view;
    TfrmDVCmgr form(view, StandIns());
    form.Handle(&TfrmDVCmgr::FormShow);
    SCOPED_TRACE(c.Stored);
    EXPECT_EQ(view.Edits[TDVCmgrEdit::Name], c.Name);
    EXPECT_EQ(view.Edits[TDVCmgrEdit::Port], c.Port);
    EXPECT_EQ(view.Flags[TDVCmgrEdit::Name], c.NameFlag);
    EXPECT_EQ(view.Flags[TDVCmgrEdit::Port], c.PortFlag);
    EXPECT_TRUE(view.Messages.empty());
    EXPECT_EQ(Stored("Port"), c.Port);  // a flagged value is left as it stood
  }
}

TEST_F(ManagerWindow, ThePortDefaultIsTheWidenedXmlPortPlusThree) {
  // 65535 + 3 = 65538, past the 16-bit range, and that value is both shown and stored.
  zSvrInfo.SetXMLport(65535);
  Open();
  EXPECT_EQ(zView.Edits[TDVCmgrEdit::Port], "65538");
  EXPECT_EQ(Stored("Port"), "65538");
}

TEST_F(ManagerWindow, TypedPortsAreFlaggedAndOnlyValidOnesWritten) {
  // Empty, zero, negative, with a trailing blank or too large are refused, while 70000 above the
  // 16-bit range is accepted, and so is $1F.
  struct TCase {
    std::string Typed;
    TEditFlag Flag;
    std::string Stored;
  } cases[] = {
      {"0", TEditFlag::Invalid, "16004"},      {"-5", TEditFlag::Invalid, "16004"},
      {"port", TEditFlag::Invalid, "16004"},   {"", TEditFlag::Invalid, "16004"},
      {"12 ", TEditFlag::Invalid, "16004"},    {"99999999999", TEditFlag::Invalid, "16004"},
      {"70000", TEditFlag::Valid, "70000"},    {"1", TEditFlag::Valid, "1"},
      {"$1F", TEditFlag::Valid, "$1F"},  // written as typed, not as the number
  };
  Open();
  for (const TCase& c : cases) {
    // The port is set back to 16004 first, so a refused case leaves 16004 stored rather than the
    // previous case's value.
    Type(TDVCmgrEdit::Port, "16004");
    Type(TDVCmgrEdit::Port, c.Typed);
    EXPECT_EQ(zView.Flags[TDVCmgrEdit::Port], c.Flag) << c.Typed;
    EXPECT_EQ(Stored("Port"), c.Stored) << c.Typed;
  }
  EXPECT_TRUE(zView.Messages.empty());
}

TEST_F(ManagerWindow, TypedNamesAreFlaggedAndOnlyValidOnesWritten) {
  Open();
  Type(TDVCmgrEdit::Name, "Library videos");
  EXPECT_EQ(zView.Flags[TDVCmgrEdit::Name], TEditFlag::Valid);
  EXPECT_EQ(Stored("Name"), "Library videos");
  // A line break would end the value's line and start another key in the file.
  for (const std::string bad : {"", "Videos\r\nDataFile=C:\\other.xml", "Videos\n"}) {
    Type(TDVCmgrEdit::Name, bad);
    EXPECT_EQ(zView.Flags[TDVCmgrEdit::Name], TEditFlag::Invalid);
    EXPECT_EQ(Stored("Name"), "Library videos");
  }
  // DataFile is still empty, so the "DataFile=" line inside the refused name never reached the
  // file.
  EXPECT_EQ(Stored("DataFile"), "");
}

TEST_F(ManagerWindow, PickingTheDataFile) {
  Open();
  zView.DialogAnswer = std::nullopt;  // cancelled: nothing changes
  zForm.Handle(&TfrmDVCmgr::B_XMLfileClick);
  EXPECT_EQ(zView.Labels[TDVCmgrLabel::XMLfile], "");

  const std::string missing = zDir.File("missing.xml");
  zView.DialogAnswer = missing;  // shown, not written
  zForm.Handle(&TfrmDVCmgr::B_XMLfileClick);
  EXPECT_EQ(zView.Labels[TDVCmgrLabel::XMLfile], missing);
  EXPECT_EQ(Stored("DataFile"), "");
  // Start looks at whether the shown file exists, so a missing file is refused before any service
  // call.
  zForm.Handle(&TfrmDVCmgr::B_StartClick);
  EXPECT_EQ(zView.Messages, std::vector<std::string>{"Save cancelled : Data file missing"});
  EXPECT_TRUE(zStartCalls.empty());

  zView.DialogAnswer = zDir.File("");  // a folder is no data file
  zForm.Handle(&TfrmDVCmgr::B_XMLfileClick);
  EXPECT_EQ(Stored("DataFile"), "");

  zView.DialogAnswer = zDataFile;
  zForm.Handle(&TfrmDVCmgr::B_XMLfileClick);
  EXPECT_EQ(zView.Labels[TDVCmgrLabel::XMLfile], zDataFile);
  EXPECT_EQ(Stored("DataFile"), zDataFile);
  // A later cancel keeps the earlier pick, both shown and stored.
  zView.DialogAnswer = std::nullopt;
  zForm.Handle(&TfrmDVCmgr::B_XMLfileClick);
  EXPECT_EQ(zView.Labels[TDVCmgrLabel::XMLfile], zDataFile);
  EXPECT_EQ(Stored("DataFile"), zDataFile);
}

// The checks run in the order file, name, port, and each reports on its own, so one click can
// raise all three messages. On any failure the start helper is not called and the status label and
// timer stay as they were.
TEST_F(ManagerWindow, StartChecksEachSettingOnItsOwnAndTouchesNoServiceOnAFailure) {
  const std::string fileMissing = "Save cancelled : Data file missing";
  const std::string nameMissing = "Save cancelled : \"Display Name\" NOT assigned";
  const std::string portInvalid = "Save cancelled : \"PORT\" NOT valid";
  struct TCase {
    bool File;
    std::string Name, Port;
    std::vector<std::string> Messages;
  } cases[] = {
      {false, "", "0", {fileMissing, nameMissing, portInvalid}},
      {true, "", "16004", {nameMissing}},
      {true, "DVC", "-5", {portInvalid}},
      {false, "DVC", "16004", {fileMissing}},
  };
  Open();
  for (const TCase& c : cases) {
    zView.Messages.clear();
    // The label is set directly to an existing or a missing path, without the dialog.
    zView.Labels[TDVCmgrLabel::XMLfile] = c.File ? zDataFile : zDir.File("gone.xml");
    Type(TDVCmgrEdit::Name, c.Name);
    Type(TDVCmgrEdit::Port, c.Port);
    zForm.Handle(&TfrmDVCmgr::B_StartClick);
    EXPECT_EQ(zView.Messages, c.Messages);
  }
  EXPECT_TRUE(zStartCalls.empty());
  EXPECT_EQ(zView.Labels[TDVCmgrLabel::Status], "Checking Service Status ...");
  EXPECT_TRUE(zView.TimerOn);
}

TEST_F(ManagerWindow, StartRestartsTheServiceWithTheTimerOff) {
  Open();
  zView.DialogAnswer = zDataFile;
  zForm.Handle(&TfrmDVCmgr::B_XMLfileClick);
  // Cleared so that only the switches made by Start are compared below.
  zView.TimerSwitches.clear();

  zStartResult = true;
  zForm.Handle(&TfrmDVCmgr::B_StartClick);
  ASSERT_EQ(zStartCalls.size(), 1u);
  EXPECT_EQ(zStartCalls[0].Machine, "");
  EXPECT_EQ(zStartCalls[0].Service, "LV8_DVCservice");
  // The timer is off during the start call and the status already says "Attempting to start", so
  // no tick queries the service meanwhile.
  EXPECT_FALSE(zStartCalls[0].TimerOn);
  EXPECT_EQ(zStartCalls[0].Status, "Attempting to start \"DVC\"");
  // The status line says "DVC", not the text of the Name edit.
  EXPECT_EQ(zView.Labels[TDVCmgrLabel::Status], "\"DVC\" started");
  EXPECT_TRUE(zView.Messages.empty());
  // Off before the start call, back on after it.
  EXPECT_EQ(zView.TimerSwitches, (std::vector<bool>{false, true}));

  zStartResult = false;  // refused, not installed or no rights: one message for all
  zForm.Handle(&TfrmDVCmgr::B_StartClick);
  EXPECT_EQ(zView.Messages, std::vector<std::string>{kRightsMessage});
  EXPECT_EQ(zView.Labels[TDVCmgrLabel::Status], "Attempting to start \"DVC\"");  // until the next tick
  EXPECT_TRUE(zView.TimerOn);

  // The next tick replaces the status with the state text the status helper gives.
  zForm.Handle(&TfrmDVCmgr::Timer1Timer);
  EXPECT_EQ(zView.Labels[TDVCmgrLabel::Status], "\"DVC\" is Running");
}

TEST_F(ManagerWindow, EachTickShowsTheQueriedStateWithTheTimerOff) {
  Open();
  zView.TimerSwitches.clear();
  // The label shows the helper's text whatever number it returns with it.
  for (auto [state, text] : {std::pair<uint32_t, const char*>{4, "Running"}, {1, "Stopped"}, {0, "Not Installed"}}) {
    zState = state;
    zStateText = text;
    zForm.Handle(&TfrmDVCmgr::Timer1Timer);
    EXPECT_EQ(zView.Labels[TDVCmgrLabel::Status], std::string("\"DVC\" is ") + text);
  }
  ASSERT_EQ(zStatusCalls.size(), 3u);
  for (const TServiceCall& c : zStatusCalls) {
    EXPECT_EQ(c.Machine, "");
    EXPECT_EQ(c.Service, "LV8_DVCservice");
    EXPECT_FALSE(c.TimerOn);
  }
  // Each tick turns the timer off for the query and back on afterwards.
  EXPECT_EQ(zView.TimerSwitches, (std::vector<bool>{false, true, false, true, false, true}));
}

// A settings file that cannot be written: one message naming the file for each failed write,
// and the window goes on.
TEST_F(ManagerWindow, AnUnwritableSettingsFileIsReportedOncePerWrite) {
  struct TCase {
    const char* What;
    std::string File;
  } cases[] = {
      {"folder missing", PathJoin(zDir.File("no such folder"), "LV8_Addin.ini")},
      {"a folder in its place", zDir.File("folder.ini")},
  };
  // A directory named folder.ini stands where the settings file should be, so writing it fails.
  fs::create_directories(fs::u8path(zDir.File("folder.ini")));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    AddinINIFile = c.File;
    TRecordingView view;
    TfrmDVCmgr form(view, StandIns());
    form.Handle(&TfrmDVCmgr::FormShow);
    // The first-run write done by FormShow fails and is reported once.
    const std::string message = "Unable to write to " + c.File;
    EXPECT_EQ(view.Messages, std::vector<std::string>{message});
    // Two valid ports each try a write and each add one more message; the flagged "x" is never
    // written, so it adds none.
    view.Edits[TDVCmgrEdit::Port] = "17000";
    form.Handle(&TfrmDVCmgr::E_PortChange);
    view.Edits[TDVCmgrEdit::Port] = "170000";
    form.Handle(&TfrmDVCmgr::E_PortChange);
    view.Edits[TDVCmgrEdit::Port] = "x";  // flagged: nothing to write, nothing to report
    form.Handle(&TfrmDVCmgr::E_PortChange);
    EXPECT_EQ(view.Messages, std::vector<std::string>(3, message));
    form.Handle(&TfrmDVCmgr::Timer1Timer);  // and the window goes on
    EXPECT_EQ(view.Labels[TDVCmgrLabel::Status], "\"DVC\" is Running");
  }
}

}  // namespace
