#include "service/lvServiceFunctions.h"

#include "common/lcCMDline.h"
#include "common/lcExceptions.h"
#include "common/lcFoundation.h"
#include "common/lcSystemInfo.h"
#include "service/lvServiceStatus.h"
#include "service/lvStatusBlock.h"

std::string MachineName;

namespace {
// A blank, a double quote, the switch with its value and a double quote; nothing for a switch
// given without a value or not at all.
std::string QuotedSwitch(const char* name) {
  const TlcCMDline& cmd = CMDline();
  std::string value = cmd.SwitchValue(name, "");
  if (value.empty()) return {};
  return " \"" + cmd.SwitchCMDlineValue(name, value) + "\"";
}
}  // namespace

std::string ServiceCommandLine(const std::string& programPath) {
  return programPath + " /SILENT \"/I:" + ProgramINIFile + "\"" + QuotedSwitch("F") + QuotedSwitch("O");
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

// The service manager's side comes with the service host; until then these fail plainly.
void InstallService(bool) { throw ELVException("InstallService: the service host is not part of this build yet"); }
bool IsServiceAccount() { return false; }
void RunAsService(TStatusBlockLink&, TStatusBlock&, const TModuleFactory&) {
  throw ELVException("StartServiceCtrlDispatcher: the service host is not part of this build yet");
}
void LogSecurityReport(TStatusBlockLink&) {
  throw ELVException("GetSecurityInfoProc: the security report is not part of this build yet");
}
