#pragma once
// The engine's own service: installing and removing it, the account check, the service main
// and its control handler, and the security report of the shared status block.
#include <cstdint>
#include <string>

#include "service/lvRunEngine.h"

constexpr const char* kServiceName = "LV8_DVCservice";
constexpr const char* kServiceDisplayName = "DVC";

// The value of /N: the machine whose service manager is opened and whose accounts are looked
// up; empty for this machine.
extern std::string MachineName;

// What follows the program's path in the service's command line: /SILENT, the quoted /I:
// settings file and the quoted /F: and /O: switches when given, each after a blank, quoted as
// the service manager reads them back (platform::QuoteServiceArgument).
std::string ServiceArguments();
// The command line the service manager starts the engine with: the program's path, quoted
// likewise, and ServiceArguments.
std::string ServiceCommandLine(const std::string& programPath);

// Installs the service (true) or deletes it (false); failing calls through RaiseOSError.
void InstallService(bool install);

// True when the current user is the service's configured account (and, on Linux, systemd
// started this process for the service); false without access.
bool IsServiceAccount();
// The account comparison of IsServiceAccount: the configured account without its domain part
// ("SCHOOL\svc", ".\svc"), "LocalSystem" counting as "SYSTEM", against the user's name,
// ignoring the case of a-z.
bool SameServiceAccount(const std::string& configured, const std::string& user);

// Hands the process to the service dispatcher, which runs the engine as the service until it
// stops ("StartServiceCtrlDispatcher" on failure). block and image are the engine's own. An
// error that ended the service main is raised again once the dispatcher has returned.
void RunAsService(TStatusBlockLink& block, TStatusBlock& image, const TModuleFactory& createModule);

// Records a stop (1), pause (2) or continue (3) request in the shared status block and
// reports the status; the controller of the command line uses it too.
void ServiceCtrlHandler(uint32_t control, TStatusBlockLink& block);

// Logs the owner and group of the open shared status block, one line each:
// Sid: <kind> Owner:"<account>" Group:"<domain>"
void LogSecurityReport(TStatusBlockLink& block);
// The text of an account kind of that report ("User", "Group" … "Unknown").
std::string SidKindText(uint32_t kind);
