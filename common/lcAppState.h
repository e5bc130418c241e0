#pragma once
// What the program is doing, as a stack of state codes with fixed texts, and how it runs.
#include <cstdint>
#include <string>
#include <vector>

#include "common/lcProcessWide.h"

enum TAppMode { amUnKnown, amWinGUI, amWinService, amWinConsole };
enum TUserMode { umUser, umAdministrator };

class TAppState {
 public:
  static constexpr const char* kProcessWideName = "AppState";

  // Reads the token's elevation and picks the mode from the account and the program kind.
  TAppState();
  TAppState(TAppMode mode, TUserMode user) : zAM(mode), zUM(user) {}

  void Enter(uint16_t aAS) { zS.push_back(aAS); }
  uint16_t Leave();
  uint16_t State() const { return zS.empty() ? 1 : zS.back(); }
  bool Ready() const { return State() == 8; }
  bool Aborting() const { return State() == 11; }
  std::string Text() const { return StateText(State()); }
  void Clear() { zS.clear(); }

  TAppMode AppMode() const { return zAM; }
  void SetAppMode(TAppMode m) { zAM = m; }
  TUserMode UserMode() const { return zUM; }

  static std::string StateText(uint16_t code);

 private:
  std::vector<uint16_t> zS;
  TAppMode zAM = amUnKnown;
  TUserMode zUM = umUser;
};

inline TAppState& AppState() { return TProcessWide<TAppState>::Get(); }
