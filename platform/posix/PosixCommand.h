#pragma once
// Private to the POSIX back-ends: running a system tool and reading what it says, and telling
// whether a machine name means this machine.
#include <chrono>
#include <string>
#include <vector>

namespace platform::posix {

struct TCommandResult {
  int ExitStatus = -1;  // -1 when the tool was killed at the limit or by a signal
  std::string Out;
  std::string Err;
};

// Runs args[0], found on PATH, with no input and with the signals that a service's dispatcher
// holds back restored; a tool still running at the limit is killed. False, with errno set,
// only when it could not be started at all.
bool RunCommand(const std::vector<std::string>& args, TCommandResult& result, std::chrono::milliseconds limit);

// The command as one line for messages: its words joined with blanks.
std::string CommandText(const std::vector<std::string>& args);

// Empty, ".", "localhost", a loopback address and the host's own name (with or without
// leading backslashes, ignoring case) all mean this machine.
bool IsThisMachine(const std::string& machine);

// The host's own name, as accounts on it are qualified.
std::string HostName();

}  // namespace platform::posix
