/*
 * Writes raw bytes to stdout and reads lines from stdin, dropping a trailing CR so CRLF input
 * reads like LF.
 */
#include "platform/PlatformConsole.h"

#include <cstdio>
#include <iostream>

namespace platform {

bool ConsoleWrite(std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

bool ConsoleFlush() { return std::fflush(stdout) == 0; }

bool ConsoleReadLine(std::string& line) {
  line.clear();
  if (!std::getline(std::cin, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace platform
