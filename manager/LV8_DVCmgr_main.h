#pragma once
// The manager's window, TfrmDVCmgr: the administrator picks the DVC XML file, sets the engine's
// display name and port, and restarts the engine's service; a status line shows the service's
// state every two seconds. The behaviour lives here once. Each toolkit's window (manager/win32,
// manager/gtk) implements the narrow view below and calls the event handlers.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The controls the behaviour reads or changes.
enum class TDVCmgrEdit { Name, Port };       // E_Name, E_Port
enum class TDVCmgrLabel { Status, XMLfile };  // Label1 (the status line), L_XMLfile

// An edit's background colour is its validity flag: the toolkit's ordinary background until the
// first change, then white for a valid text and yellow for an invalid one.
enum class TEditFlag { Ordinary, Valid, Invalid };

class TDVCmgrView {
 public:
  virtual ~TDVCmgrView() = default;

  virtual void SetCaption(const std::string& text) = 0;
  virtual std::string EditText(TDVCmgrEdit edit) const = 0;
  // Puts the text into the edit without reporting a change: the form runs the change handler
  // itself when it puts a value in, so each toolkit's own rules on that do not matter.
  virtual void SetEditText(TDVCmgrEdit edit, const std::string& text) = 0;
  virtual TEditFlag EditFlag(TDVCmgrEdit edit) const = 0;
  virtual void SetEditFlag(TDVCmgrEdit edit, TEditFlag flag) = 0;
  virtual std::string LabelText(TDVCmgrLabel label) const = 0;
  // Changes nothing on the screen when the text is the one shown.
  virtual void SetLabelText(TDVCmgrLabel label, const std::string& text) = 0;
  // A modal message box with one OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void SetOpenDialog(const std::string& initialFolder, const std::string& defaultExt) = 0;
  // The path the user confirmed; nothing when the dialog was cancelled.
  virtual std::optional<std::string> ExecuteOpenDialog() = 0;
  // Timer1: on from the window's creation, ticking every kTimerInterval ms while on. Turning it
  // on again starts a full interval.
  virtual void SetTimerEnabled(bool on) = 0;
};

// The service helpers the window calls; the tests put stand-ins in their place.
struct TDVCmgrServices {
  std::function<uint32_t(const std::string& machine, const std::string& service, std::string& stateText)> GetStatus;
  std::function<bool(const std::string& machine, const std::string& service)> Start;
  // ServiceGetStatus and ServiceStart of lcServiceManager.
  static TDVCmgrServices Real();
};

class TfrmDVCmgr {
 public:
  // The engine's service, which also names its section of the add-in settings file.
  static constexpr const char* kServiceName = "LV8_DVCservice";
  // The word the status texts call the engine by.
  static constexpr const char* kDisplayWord = "DVC";
  static constexpr unsigned kTimerInterval = 2000;  // ms

  TfrmDVCmgr(TDVCmgrView& view, TDVCmgrServices services);
  TfrmDVCmgr(const TfrmDVCmgr&) = delete;
  TfrmDVCmgr& operator=(const TfrmDVCmgr&) = delete;

  void FormCreate();
  void FormShow();
  void FormClose();
  void FormDestroy();
  void Timer1Timer();
  void B_XMLfileClick();
  void E_PortChange();
  void E_NameChange();
  void B_StartClick();

  // How the toolkit runs a handler: an error it raises (a settings file that cannot be written,
  // say) is shown in a message box, and the window goes on.
  void Handle(void (TfrmDVCmgr::*handler)()) noexcept;

 private:
  // Puts a value into an edit as typing would: the change handler runs when the text differs.
  void PutEditText(TDVCmgrEdit edit, const std::string& text, void (TfrmDVCmgr::*change)());
  void WriteSetting(const std::string& key, const std::string& value);

  TDVCmgrView& zView;
  TDVCmgrServices zServices;
};

// Texts of the window that both toolkits show.
inline constexpr const char* kDVCmgrApplicationTitle = "\"DVC\" Search Manager";
inline constexpr const char* kDVCmgrDesignCaption = "Lorvane \"DVC importer\" Manager";
inline constexpr const char* kDVCmgrStatusDesignText = "Checking Service Status ...";
inline constexpr const char* kDVCmgrXMLfileDesignText = "DVC XML File";
