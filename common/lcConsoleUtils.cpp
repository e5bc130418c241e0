/*
 * Writes to the console only when an app state is installed and runs in console mode; reading goes
 * straight to the platform.
 */
#include "common/lcConsoleUtils.h"

#include <string>

#include "common/lcAppState.h"
#include "common/lcExceptions.h"
#include "platform/PlatformConsole.h"

void ConsoleWrite(std::string_view text) {
  if (!TProcessWide<TAppState>::Installed() || AppState().AppMode() != amWinConsole) return;
  if (!platform::ConsoleWrite(text) || !platform::ConsoleFlush()) throw ELVException("I/O error writing to the console");
}

void ConsoleWriteLn(std::string_view text) {
  std::string line(text);
  // Lines end in CR LF whatever the platform.
  line += "\r\n";
  ConsoleWrite(line);
}

bool ConsoleReadLn(std::string& line) { return platform::ConsoleReadLine(line); }
