#pragma once
// The process's console: standard output and input, in UTF-8.
#include <string>
#include <string_view>

namespace platform {

bool ConsoleWrite(std::string_view text);
bool ConsoleFlush();
// Reads one line without its line end; false at end of input.
bool ConsoleReadLine(std::string& line);

}  // namespace platform
