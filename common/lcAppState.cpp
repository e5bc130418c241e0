/*
 * Works out how the program runs and who runs it. The constructor sets the user mode from the
 * token's elevation and the run mode from the account name and the program kind. StateText maps
 * the codes kept on the stack to fixed texts.
 */
#include "common/lcAppState.h"

#include "common/lcStrings.h"
#include "common/lcSystemInfo.h"
#include "platform/PlatformSystem.h"

TAppState::TAppState() {
  zUM = umUser;
  platform::TTokenElevation e = platform::QueryTokenElevation();
  if (e.TokenOpened) {
    if (e.Type && *e.Type == 2) zUM = umAdministrator;
    if (e.Elevated) zUM = *e.Elevated ? umAdministrator : umUser;  // the flag decides when it can be read
  }
  // An account named SYSTEM or LocalSystem marks a service whatever the program kind; only
  // otherwise is a console program told from a GUI one.
  if (SameTextAscii(UserName, "SYSTEM") || SameTextAscii(UserName, "LocalSystem")) zAM = amWinService;
  else if (platform::IsConsoleProgram()) zAM = amWinConsole;
  else zAM = amWinGUI;
}

uint16_t TAppState::Leave() {
  // An empty stack yields 1, the same code State() reports when empty, so a Leave without a
  // matching Enter does not fail.
  if (zS.empty()) return 1;
  uint16_t s = zS.back();
  zS.pop_back();
  return s;
}

std::string TAppState::StateText(uint16_t code) {
  static const char* const kTexts[] = {"Unknown",    "Starting", "Initialising", "Connecting", "Loading",
                                       "Backing Up", "Restoring", "Ready",       "Working",    "Searching",
                                       "Aborting",   "Closing",  "Shutdown"};
  // Codes count from 1: 8 gives kTexts[7], "Ready", while 0 or 14 falls back to "Unknown".
  return code >= 1 && code <= 13 ? kTexts[code - 1] : "Unknown";
}
