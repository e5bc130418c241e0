#pragma once
// What the system information start-up asks the OS: folders, account, token, processor,
// OS version, addresses and the program's own file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class TKnownFolder { ProgramFiles, CommonAppData, RoamingAppData };

// The folder's path without a trailing separator; empty when the system cannot name it.
// On Linux: /opt, /var/lib and $HOME/.config, each replaced by PROGRAMFILES, PROGRAMDATA or
// APPDATA when that variable is set.
std::string KnownFolderPath(TKnownFolder folder);

// The account the process runs under, without a domain; nothing when it cannot be read.
std::optional<std::string> CurrentUserName();

// The process token's elevation: type (2 = full) and flag, each when it could be read.
struct TTokenElevation {
  bool TokenOpened = false;
  std::optional<uint32_t> Type;
  std::optional<bool> Elevated;
};
TTokenElevation QueryTokenElevation();

// Processor architecture in the Windows numbering (0 x86, 5 ARM, 6 Itanium, 9 x64, 12 ARM64 …).
uint16_t ProcessorArchitecture();
uint32_t ProcessorCount();

struct TOSVersion {
  uint32_t Major = 0, Minor = 0, Build = 0;
};
TOSVersion OSVersion();

// The machine's IPv4 addresses in the order the system lists them.
std::vector<std::string> IPv4Addresses();

std::string OwnExecutablePath();
// The program's arguments as the system splits its command line (quotes group words and go).
std::vector<std::string> ProgramArguments();
// True for a program built for the console (the engine); false for a windowed one.
bool IsConsoleProgram();
uint32_t CurrentProcessId();

// The process's environment; an empty value removes the variable.
bool SetEnvVar(const std::string& name, const std::string& value);
std::string GetEnvVar(const std::string& name);

// The path separator of file names on this system.
char PathDelimiter();

}  // namespace platform
