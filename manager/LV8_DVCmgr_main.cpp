#include "manager/LV8_DVCmgr_main.h"

#include <exception>
#include <filesystem>

#include "common/lcAppState.h"
#include "common/lcDateUtils.h"
#include "common/lcINI.h"
#include "common/lcStrings.h"
#include "common/lcSystemInfo.h"
#include "common/lcVersionInfo.h"
#include "manager/lcServiceManager.h"
#include "server/lvSvrInfo.h"
#include "server/lvVars.h"

namespace {

const std::string kNoMachine;  // the local computer

bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(std::filesystem::path(std::u8string(path.begin(), path.end())), ec);
}

// A line break in a value would end its line in the settings file and start another there (a
// key of the section, even), so a text holding one is never written.
bool HoldsLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Turns the timer on again when the handler that turned it off ends, whichever way it ends.
class TTimerOff {
 public:
  explicit TTimerOff(TDVCmgrView& view) : zView(view) { zView.SetTimerEnabled(false); }
  ~TTimerOff() { zView.SetTimerEnabled(true); }
  TTimerOff(const TTimerOff&) = delete;
  TTimerOff& operator=(const TTimerOff&) = delete;

 private:
  TDVCmgrView& zView;
};

std::string Quoted(const char* text) { return std::string("\"") + text + "\""; }

}  // namespace

TDVCmgrServices TDVCmgrServices::Real() { return {ServiceGetStatus, ServiceStart}; }

TfrmDVCmgr::TfrmDVCmgr(TDVCmgrView& view, TDVCmgrServices services) : zView(view), zServices(std::move(services)) {}

void TfrmDVCmgr::Handle(void (TfrmDVCmgr::*handler)()) noexcept {
  try {
    (this->*handler)();
  } catch (const std::exception& e) {
    try {
      zView.ShowMessage(e.what());
    } catch (...) {
      // Nothing more can be said: the window goes on.
    }
  } catch (...) {
    // Our own code raises only std::exception; anything else is not ours to report.
  }
}

void TfrmDVCmgr::FormCreate() {
  AppStartTime = Now();
  zView.SetCaption(AppVersionInfo().Caption());
}

void TfrmDVCmgr::FormShow() {
  AppState().Enter(3);
  ProgramINIFile = AddinINIFile;
  zView.SetOpenDialog(UserAppDataFolder, ".xml");
  INIreadInteger(ProgramINIFile, kServiceName, "Cycle", 15);  // only to make sure it stands in the file
  PutEditText(TDVCmgrEdit::Name, INIreadString(ProgramINIFile, kServiceName, "Name", kServiceName),
              &TfrmDVCmgr::E_NameChange);
  // The port widened before the addition: 65535 gives 65538, not a wrapped value.
  const int32_t portDefault = static_cast<int32_t>(SvrInfo().XMLport()) + 3;
  PutEditText(TDVCmgrEdit::Port, INIreadString(ProgramINIFile, kServiceName, "Port", IntToStr(portDefault)),
              &TfrmDVCmgr::E_PortChange);
  zView.SetLabelText(TDVCmgrLabel::XMLfile, INIreadString(ProgramINIFile, kServiceName, "DataFile", ""));
}

void TfrmDVCmgr::FormClose() { AppState().Enter(12); }

void TfrmDVCmgr::FormDestroy() { AppState().Enter(1); }

void TfrmDVCmgr::Timer1Timer() {
  TTimerOff off(zView);
  std::string stateText;
  zServices.GetStatus(kNoMachine, kServiceName, stateText);
  zView.SetLabelText(TDVCmgrLabel::Status, Quoted(kDisplayWord) + " is " + stateText);
}

void TfrmDVCmgr::B_XMLfileClick() {
  std::optional<std::string> path = zView.ExecuteOpenDialog();
  if (!path) return;
  zView.SetLabelText(TDVCmgrLabel::XMLfile, *path);
  if (FileExists(*path) && !HoldsLineBreak(*path)) WriteSetting("DataFile", *path);
}

void TfrmDVCmgr::E_PortChange() {
  const std::string text = zView.EditText(TDVCmgrEdit::Port);
  // The conversion INIreadInteger uses; text that is no integer counts as 0. No upper bound.
  if (TryStrToInt(text).value_or(0) < 1) {
    zView.SetEditFlag(TDVCmgrEdit::Port, TEditFlag::Invalid);
    return;
  }
  zView.SetEditFlag(TDVCmgrEdit::Port, TEditFlag::Valid);
  WriteSetting("Port", text);  // as typed, not the converted number
}

void TfrmDVCmgr::E_NameChange() {
  const std::string text = zView.EditText(TDVCmgrEdit::Name);
  if (text.empty() || HoldsLineBreak(text)) {
    zView.SetEditFlag(TDVCmgrEdit::Name, TEditFlag::Invalid);
    return;
  }
  zView.SetEditFlag(TDVCmgrEdit::Name, TEditFlag::Valid);
  WriteSetting("Name", text);
}

void TfrmDVCmgr::B_StartClick() {
  // Each check on its own, so the administrator learns of every problem at once.
  bool ok = true;
  if (!FileExists(zView.LabelText(TDVCmgrLabel::XMLfile))) {
    zView.ShowMessage("Save cancelled : Data file missing");
    ok = false;
  }
  if (zView.EditFlag(TDVCmgrEdit::Name) == TEditFlag::Invalid) {
    zView.ShowMessage("Save cancelled : \"Display Name\" NOT assigned");
    ok = false;
  }
  if (zView.EditFlag(TDVCmgrEdit::Port) == TEditFlag::Invalid) {
    zView.ShowMessage("Save cancelled : \"PORT\" NOT valid");
    ok = false;
  }
  if (!ok) return;

  TTimerOff off(zView);
  zView.SetLabelText(TDVCmgrLabel::Status, "Attempting to start " + Quoted(kDisplayWord));
  // Blocks the window until the service runs or the wait ends; the timer is off meanwhile.
  if (zServices.Start(kNoMachine, kServiceName))
    zView.SetLabelText(TDVCmgrLabel::Status, Quoted(kDisplayWord) + " started");
  else
    zView.ShowMessage("Could NOT start the service\rDo you have Administrator Rights ?");
}

void TfrmDVCmgr::PutEditText(TDVCmgrEdit edit, const std::string& text, void (TfrmDVCmgr::*change)()) {
  if (zView.EditText(edit) == text) return;
  zView.SetEditText(edit, text);
  (this->*change)();
}

void TfrmDVCmgr::WriteSetting(const std::string& key, const std::string& value) {
  INIwriteString(ProgramINIFile, kServiceName, key, value);
}
