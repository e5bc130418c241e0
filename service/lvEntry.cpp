#include "service/lvEntry.h"

#include <cstdio>
#include <exception>

#include "common/lcAppState.h"
#include "common/lcCMDline.h"
#include "common/lcConsoleUtils.h"
#include "common/lcExceptions.h"
#include "common/lcFoundation.h"
#include "common/lcLog.h"
#include "common/lcSystemInfo.h"
#include "common/lcVersionInfo.h"
#include "platform/PlatformProcess.h"
#include "platform/PlatformSystem.h"
#include "service/lvOSError.h"
#include "service/lvServiceFunctions.h"
#include "service/lvStatusBlock.h"

namespace {

const std::string kDashes(60, '-');

void Say(const std::string& text) { AppLog().Log(2, text); }

void WriteUsage() {
  const std::string& n = ProgramBaseName;
  const char* const description[] = {
      "   /PAUSE     pause processing",
      "   /CONTINUE  continue processing",
      "   /STOP      stop process",
      "   /KILL      kill process",
      "   /STATUS    get status",
      "   /RESET     reset status",
      "   /INSTALL   install NT service",
      "   <user>     service account \"DomainName\\Username\", default: \"LocalSystem\"",
      "   <psw>      service account password",
      "   <machine>  NT service machine name",
      "   <file>     shared status file",
      "   /UNINSTALL uninstall NT service",
      "   <inifile>  configuration file, default is <name>.INI in program directory",
      "   /SILENT    no stdout output",
      "   <stdout>   stdout file",
      "   /SECURITY  print security info",
      "   /Q         no user input in STATUS",
  };
  Say("Usage: \"" + n +
      "\" [/STATUS] [/PAUSE] [/CONTINUE] [/STOP] [/KILL] [/RESET] [/I:<inifile>] [/H] [/?] [/M:<machine>] "
      "[/INSTALL] [/U:<user>] [/P:<psw>] [/F:<file>] [/UNINSTALL] [/SILENT] [/SECURITY] [/O:<stdout>]");
  Say("");
  Say("Description:");
  for (const char* line : description) Say(line);
  Say("");
  Say("WARNING:");
  Say("Long names containing spaces put as quoted parameter");
  Say("");
  Say("Examples :");
  Say("  " + n);
  Say("  " + n + " /STOP");
  Say("  " + n + " /STATUS");
  Say("  " + n + " /INSTALL /O:stdout.txt /F:aTYPE.1.pid");
}

std::string RunModeLine() {
  switch (AppState().AppMode()) {
    case amWinService: return "Running in SERVICE mode";
    case amWinConsole: return "Running in CONSOLE mode";
    case amWinGUI: return "Running in DESKTOP mode";
    default: return "Running in CONSOLE mode";
  }
}

bool AnyControlSwitch(const TlcCMDline& cmd) {
  for (const char* control : {"STATUS", "STOP", "KILL", "RESET", "PAUSE", "CONTINUE", "SECURITY"})
    if (cmd.HasSwitch(control)) return true;
  return false;
}

// The program log (ProgramLogFile, or the /O file) is the engine's. A run that controls an
// engine, or finds one running, must not replace that file with its own lines, nor fail because
// another account's file cannot be written: its lines go to the console, and to a file only
// when /O names one, written as far as it can be.
void UseControllerLog() {
  AppLog().SetFileSaving(CMDline().HasSwitch("O") ? TAppLog::TFileSaving::Tried : TAppLog::TFileSaving::Held);
}
void UseEngineLog() { AppLog().SetFileSaving(TAppLog::TFileSaving::Saved); }

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", v);
  return buf;
}

// One pass; raises ELVException when it ends in an error.
void Pass(const TModuleFactory& createModule) {
  const TlcCMDline& cmd = CMDline();
  MachineName = cmd.SwitchValue("N", "");
  TStatusBlock image;  // all zero at the start of every pass
  TStatusBlockLink block;

  bool running = false;
  try {
    running = block.Open();
  } catch (...) {
    // A start that cannot tell whether an engine runs records why in the program log, where a
    // service's failure is looked for, without failing on that file.
    if (!AnyControlSwitch(cmd)) AppLog().SetFileSaving(TAppLog::TFileSaving::Tried);
    throw;
  }
  if (running) {
    UseControllerLog();
    Say("    Service Status ...");
    if (cmd.HasSwitch("STATUS")) {
      const TStatusBlock seen = block.Read();
      Say("ProcessId: $" + Hex(seen.ProcessId));
      Say(seen.StatusTextUtf8());
      if (seen.Paused == 1) Say("PAUSED");
    } else if (cmd.HasSwitch("STOP")) {
      Say("    telling Service to STOP ...");
      ServiceCtrlHandler(1, block);
    } else if (cmd.HasSwitch("PAUSE")) {
      Say("    telling Service to PAUSE ...");
      ServiceCtrlHandler(2, block);
    } else if (cmd.HasSwitch("CONTINUE")) {
      Say("    telling Service to CONTINUE ...");
      ServiceCtrlHandler(3, block);
    } else if (cmd.HasSwitch("RESET")) {
      Say("    telling Service to RESET ...");
      block.AddReset();
    } else if (cmd.HasSwitch("SECURITY")) {
      LogSecurityReport(block);
    } else if (cmd.HasSwitch("KILL")) {
      Say("    KILLing service ...");
      const TStatusBlock seen = block.Read();
      // Any account may write the block, so its process id is only a claim: nothing but another
      // instance of this program is ended by it.
      if (!platform::TerminateProgramInstance(seen.ProcessId, 0)) RaiseOSError("OpenProcess");
    } else {
      throw ELVException("Cannot start, instance already running");
    }
    return;
  }

  if (AnyControlSwitch(cmd)) {
    Say("Service Command BUT NOT running ");
    throw ELVException("Program not running");
  }
  UseEngineLog();
  image.ProcessId = platform::CurrentProcessId();
  if (cmd.HasSwitch("INSTALL")) {
    Say(std::string("Installing service \"") + kServiceName + "\"");
    InstallService(true);
  } else if (cmd.HasSwitch("UNINSTALL")) {
    Say(std::string("Uninstalling service \"") + kServiceName + "\"");
    InstallService(false);
  } else {
    block.Create(cmd.SwitchValue("F", ""));
    if (IsServiceAccount()) {
      AppState().SetAppMode(amWinService);
      Say("    telling Service to START ...");
      RunAsService(block, image, createModule);
    } else {
      Say("Running from Command Line ...");
      RunEngine(block, image, createModule);
    }
  }
}

}  // namespace

int RunEntry(const TModuleFactory& createModule) {
  TlcCMDline& cmd = CMDline();
  cmd.SetSwitchChar('/');
  cmd.SetSwitchValueChar(':');
  cmd.SetIgnoreSwitchCase(true);

  TAppLog& log = AppLog();
  // Held until the pass knows whether this run is the engine's (or its installer's); a
  // controller's run never writes the engine's file.
  log.SetFileSaving(TAppLog::TFileSaving::Held);
  log.SetOverWrite(true);
  log.SetUnique(false);
  log.SetMaxLines(300);
  log.SetLevel(4);
  log.SetFileName(ProgramLogFile);
  if (cmd.HasSwitch("O")) {
    log.SetMaxLines(0);
    log.SetFileName(cmd.SwitchValue("O", ""));
  }
  log.Open();
  if (AnyControlSwitch(cmd)) UseControllerLog();

  const TVersionInfo& ver = AppVersionInfo();
  Say("<DVC> for Windows 7,8,10 & Server 2008r2/2012");
  Say(ProgramBaseName + " " + ver.Version() + " [" + std::to_string(ver.Build()) + "] " + ver.Copyright());
  Say(kDashes);
  Say(RunModeLine());
  Say(kDashes);

  if (cmd.HasSwitch("HELP") || cmd.HasSwitch("H") || cmd.HasSwitch("?")) {
    UseControllerLog();  // the usage is for the console; a running engine's log stays as it is
    WriteUsage();
    return 0;
  }
  Say("Checking if already running ...");
  Say("Checking parameters ...");

  const bool silent = cmd.HasSwitch("SILENT") || cmd.HasSwitch("Q");
  const bool status = cmd.HasSwitch("STATUS");
  int exitCode = 0;
  for (;;) {
    bool failed = false;
    try {
      Pass(createModule);
    } catch (const std::exception& e) {
      failed = true;
      try {
        Say(e.what());
      } catch (...) {
      }
    }
    exitCode = failed ? 1 : 0;
    std::string line;
    if (failed && !silent && !status) {
      Say("");
      Say("Press <Enter> to quit");
      ConsoleReadLn(line);
    }
    if (silent) break;
    Say("");
    // A status that could not be read ends the program at once rather than offering a refresh.
    if (!status || failed) break;
    Say("Press <Enter> to refresh, <Ctrl+C> to quit...");
    if (!ConsoleReadLn(line)) break;  // the end of input ends the refreshing too
  }
  return exitCode;
}
