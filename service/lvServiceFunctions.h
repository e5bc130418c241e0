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

// The command line the service manager starts the engine with (the program's path, /SILENT,
// the quoted /I: settings file and the quoted /F: and /O: switches when given).
std::string ServiceCommandLine(const std::string& programPath);

// Installs the service (true) or deletes it (false); failing calls through RaiseOSError.
void InstallService(bool install);

// True when the current user is the service's configured account; false without access.
bool IsServiceAccount();

// Hands the process to the service dispatcher, which runs the engine as the service until it
// stops ("StartServiceCtrlDispatcher" on failure). block and image are the engine's own.
void RunAsService(TStatusBlockLink& block, TStatusBlock& image, const TModuleFactory& createModule);

// Records a stop (1), pause (2) or continue (3) request in the shared status block and
// reports the status; the controller of the command line uses it too.
void ServiceCtrlHandler(uint32_t control, TStatusBlockLink& block);

// Logs the owner and group of the open shared status block.
void LogSecurityReport(TStatusBlockLink& block);
