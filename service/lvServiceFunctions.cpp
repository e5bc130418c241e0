#include "service/lvServiceFunctions.h"

#include <exception>

#include "common/lcAppState.h"
#include "common/lcCMDline.h"
#include "common/lcExceptions.h"
#include "common/lcFoundation.h"
#include "common/lcLog.h"
#include "common/lcStrings.h"
#include "common/lcSystemInfo.h"
#include "platform/PlatformErrors.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformServiceControl.h"
#include "platform/PlatformServiceHost.h"
#include "platform/PlatformSystem.h"
#include "service/lvOSError.h"
#include "service/lvServiceStatus.h"
#include "service/lvStatusBlock.h"

std::string MachineName;

namespace {

// A blank and the switch with its value, in double quotes; nothing for a switch given without
// a value or not at all. The quoting is the service manager's own, so a value that ends in a
// backslash or holds a quote reaches the started engine as it was given.
std::string QuotedSwitch(const char* name) {
  const TlcCMDline& cmd = CMDline();
  std::string value = cmd.SwitchValue(name, "");
  if (value.empty()) return {};
  return " " + platform::QuoteServiceArgument(cmd.SwitchCMDlineValue(name, value));
}

void LogQuietly(uint16_t level, const std::string& text) noexcept {
  try {
    if (TProcessWide<TAppLog>::Installed()) AppLog().Log(level, text);
  } catch (...) {
  }
}

}  // namespace

std::string ServiceArguments() {
  return " /SILENT " + platform::QuoteServiceArgument("/I:" + ProgramINIFile) + QuotedSwitch("F") + QuotedSwitch("O");
}

std::string ServiceCommandLine(const std::string& programPath) {
  return platform::QuoteServiceArgument(programPath) + ServiceArguments();
}

void ServiceCtrlHandler(uint32_t control, TStatusBlockLink& block) {
  TServiceStatus& status = ServiceStatus();
  switch (control) {
    case 1: {
      TServiceStatusRecord r = status.Record();
      r.Win32ExitCode = 0;
      r.CurrentState = kServiceStopPending;
      status.SetRecord(r);
      block.SetStop();
      break;
    }
    case 2:
      block.SetPaused(true);
      status.SetCurrentState(kServicePausePending);
      break;
    case 3:
      block.SetPaused(false);
      status.SetCurrentState(kServiceContinuePending);
      break;
    default:
      break;  // interrogate and the rest change nothing
  }
  status.Report();
}

void InstallService(bool install) {
  auto manager = platform::TServiceManager::Open(MachineName, platform::kScManagerAllAccess);
  if (!manager) RaiseOSError("OpenSCManager");
  if (!install) {
    auto service = manager->OpenByName(kServiceName, platform::kServiceAllAccess);
    if (!service) RaiseOSError("OpenService");
    if (!service->Delete()) RaiseOSError("DeleteService");
    return;
  }
  std::string path = ProgramFullPath.empty() ? platform::OwnExecutablePath() : ProgramFullPath;
  // Another machine's service manager must reach the program by its network path.
  if (!MachineName.empty()) path = platform::UniversalPath(path);
  const TlcCMDline& cmd = CMDline();
  platform::TNewService service;
  service.Name = kServiceName;
  service.DisplayName = kServiceDisplayName;
  service.ProgramPath = path;
  service.Arguments = ServiceArguments();
  service.Account = cmd.SwitchValue("U", "");
  service.Password = cmd.SwitchValue("P", "");
  AppLog().Log(2, std::string("Installing ") + kServiceName + "   ( " + kServiceDisplayName + " )");
  if (!manager->Create(service)) RaiseOSError("CreateService");
}

bool SameServiceAccount(const std::string& configured, const std::string& user) {
  std::string_view account = configured;
  if (size_t slash = account.find_last_of('\\'); slash != std::string_view::npos) account.remove_prefix(slash + 1);
  if (SameTextAscii(account, "LocalSystem")) account = "SYSTEM";
  return !account.empty() && SameTextAscii(account, user);
}

bool IsServiceAccount() {
  // Only what the check reads: a service's own account is rarely an administrator, and full
  // access would be refused to it, sending the service into console mode.
  auto manager = platform::TServiceManager::Open(MachineName, platform::kScManagerConnect);
  if (!manager) return false;
  auto service = manager->OpenByName(kServiceName, platform::kServiceQueryConfig);
  if (!service) return false;
  platform::TServiceConfig config;
  if (!service->QueryConfig(config)) return false;
  const auto user = platform::CurrentUserName();
  return user && SameServiceAccount(config.Account, *user) && service->IsOwnProcess();
}

// ---------------------------------------------------------------------------------------------
// The service itself.

namespace {

// What the service main and the control handler work on. The service API gives its callbacks
// no context, so RunAsService leaves it here before it starts the dispatcher.
struct TServiceRun {
  TStatusBlockLink* Block = nullptr;
  TStatusBlock* Image = nullptr;
  TModuleFactory Factory;
  std::string Failure;  // what ended the service main, for the pass to report
};
TServiceRun gRun;

// ERROR_SERVICE_SPECIFIC_ERROR: the service manager then shows the service's own code.
constexpr uint32_t kServiceSpecificError = 1066;

void ReportToServiceManager(const TServiceStatusRecord& r, const std::string& text) {
  const platform::TServiceStatusReport report{r.ServiceType,   r.CurrentState,           r.ControlsAccepted,
                                              r.Win32ExitCode, r.ServiceSpecificExitCode, r.CheckPoint,
                                              r.WaitHint};
  if (!platform::ReportServiceStatus(report, text)) RaiseOSError("SetServiceStatus");
}

// Called by the service manager on the dispatcher's thread: nothing may escape into it. An OS
// error has been logged by RaiseOSError already.
void HandleControl(uint32_t control) noexcept {
  try {
    ServiceCtrlHandler(control, *gRun.Block);
  } catch (const std::exception& e) {
    LogQuietly(0, std::string("Service control ") + std::to_string(control) + " failed: " + e.what());
  } catch (...) {
    LogQuietly(0, "Service control " + std::to_string(control) + " failed");
  }
}

// A service has no console, so the lines the data module writes to the console (the stopped
// line, the run loop's errors) go to the log as well.
class TServiceModule : public TRunLoopModule {
 public:
  explicit TServiceModule(std::unique_ptr<TRunLoopModule> module) : zModule(std::move(module)) {}
  void Status(std::string& text) override { zModule->Status(text); }
  bool Pause() const override { return zModule->Pause(); }
  void SetPause(bool paused) override { zModule->SetPause(paused); }
  void ResetStatus() override { zModule->ResetStatus(); }
  void ShutDown() override { zModule->ShutDown(); }
  void LogServiceStatus() override { zModule->LogServiceStatus(); }
  void LogAlert(int level, const std::string& msg) override {
    AppLog().Log(static_cast<uint16_t>(level), msg);
    zModule->LogAlert(level, msg);
  }

 private:
  std::unique_ptr<TRunLoopModule> zModule;
};

std::unique_ptr<TRunLoopModule> CreateServiceModule() {
  try {
    return std::make_unique<TServiceModule>(gRun.Factory());
  } catch (const std::exception& e) {
    LogQuietly(0, e.what());  // the run loop would only write it to the console
    throw;
  }
}

// Runs on the thread the dispatcher gives it, and must not throw into it.
void ServiceMain() noexcept {
  TServiceStatus& status = ServiceStatus();
  TServiceStatusRecord r;  // type 48, stop, pause and continue accepted
  r.CurrentState = kServiceStartPending;
  status.SetRecord(r);
  bool registered = false;
  try {
    if (!platform::RegisterServiceControlHandler(kServiceName, HandleControl)) RaiseOSError("RegisterServiceCtrlHandler");
    registered = true;
    status.SetReporter(ReportToServiceManager);
    r.CurrentState = kServiceRunning;
    r.CheckPoint = 0;
    r.WaitHint = 0;
    status.SetRecord(r);
    status.Report();
    RunEngine(*gRun.Block, *gRun.Image, CreateServiceModule);
    status.SetCurrentState(kServiceStopped);
    status.Report();  // the dispatcher may return at once: nothing may follow this
  } catch (const std::exception& e) {
    gRun.Failure = e.what();
    if (!registered) return;
    TServiceStatusRecord stopped = status.Record();
    stopped.CurrentState = kServiceStopped;
    stopped.Win32ExitCode = kServiceSpecificError;
    stopped.ServiceSpecificExitCode = 1;
    status.SetRecord(stopped);
    try {
      status.Report();
    } catch (...) {
    }
  }
}

}  // namespace

void RunAsService(TStatusBlockLink& block, TStatusBlock& image, const TModuleFactory& createModule) {
  gRun.Block = &block;
  gRun.Image = &image;
  gRun.Factory = createModule;
  gRun.Failure.clear();
  const bool ran = platform::RunServiceDispatcher(kServiceName, ServiceMain);
  const uint32_t error = platform::LastOSError();
  ServiceStatus().SetReporter(nullptr);
  const std::string failure = gRun.Failure;
  gRun = {};
  if (!ran && platform::NotStartedAsService(error)) {
    // Started from a console under the service's own account: no service manager is waiting,
    // so the engine runs here as any console start does.
    AppState().SetAppMode(amWinConsole);
    AppLog().Log(2, "Running from Command Line ...");
    RunEngine(block, image, createModule);
    return;
  }
  if (!ran) {
    platform::SetLastOSError(error);
    RaiseOSError("StartServiceCtrlDispatcher");
  }
  if (!failure.empty()) throw ELVException(failure);
}

// ---------------------------------------------------------------------------------------------
// The security report.

std::string SidKindText(uint32_t kind) {
  static const char* const kTexts[] = {"User",           "Group",          "Domain",  "Alias",
                                       "WellKnownGroup", "DeletedAccount", "Invalid", "Unknown"};
  if (kind >= 1 && kind <= 8) return kTexts[kind - 1];
  // The later kinds of the Windows numbering, for completeness.
  if (kind == 9) return "Computer";
  if (kind == 10) return "Label";
  if (kind == 11) return "LogonSession";
  return "Unknown";
}

void LogSecurityReport(TStatusBlockLink& block) {
  platform::TSharedBlock::TAccount owner, group;
  std::string failedCall;
  const bool ok = block.Block().OwnerAndGroup(MachineName, owner, group, failedCall);
  const uint32_t error = platform::LastOSError();
  const std::string note = platform::LastOSErrorNote();
  for (const platform::TSharedBlock::TAccount* a : {&owner, &group}) {
    if (a->Kind == 0) break;  // not looked up: the call failed before it
    AppLog().Log(2, "Sid: " + SidKindText(a->Kind) + " Owner:\"" + a->Name + "\" Group:\"" + a->Domain + "\"");
  }
  if (!ok) {
    platform::SetLastOSError(error, note);
    RaiseOSError(failedCall);
  }
}
