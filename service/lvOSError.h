#pragma once
// Failing OS calls of the service host are all reported one way: logged with the call's name
// and the system's message, then raised as ELVException.
#include <cstdint>
#include <string>

// "System Error.  Code: %d." and a line break and the system's text for the code
// (or "A call to an OS function failed" when the code is 0).
std::string SysErrorMessage(uint32_t code);

// Takes the last OS error, logs "ERROR : [name]  <message>" at level 2 and raises
// ELVException "name:  <message>".
[[noreturn]] void RaiseOSError(const std::string& name);
