/*
 * Splits a list of arguments into the program's path, switches with their values, and plain
 * parameters. The raw arguments are kept, so each setter can parse them again under the new switch
 * character, value character or case rule.
 */
#include "common/lcCMDline.h"

#include "platform/PlatformSystem.h"

TlcCMDline::TlcCMDline() : TlcCMDline(platform::ProgramArguments()) {}

TlcCMDline::TlcCMDline(std::vector<std::string> args) : zArgs(std::move(args)) { Parse(); }

// Every setter parses again at once, so the three lists always follow the current settings.
void TlcCMDline::SetSwitchChar(char c) {
  zSwitchChar = c;
  Parse();
}
void TlcCMDline::SetSwitchValueChar(char c) {
  zValueChar = c;
  Parse();
}
void TlcCMDline::SetIgnoreSwitchCase(bool v) {
  zIgnoreCase = v;
  Parse();
}

void TlcCMDline::Parse() {
  zSwitches.clear();
  zValues.clear();
  zParameters.clear();
  zCMD = zArgs.empty() ? std::string() : zArgs[0];
  for (size_t i = 1; i < zArgs.size(); ++i) {
    const std::string& a = zArgs[i];
    // An empty argument, or one not starting with the switch character, is a parameter. A lone
    // switch character gives a switch with an empty name.
    if (a.empty() || a[0] != zSwitchChar) {
      zParameters.push_back(a);
      continue;
    }
    std::string rest = a.substr(1);
    size_t at = rest.find(zValueChar);  // the value may hold the value character again
    // Only the first value character splits: "-port=80=x" gives switch "port" with value "80=x",
    // and "-v" gives value "".
    zSwitches.push_back(at == std::string::npos ? rest : rest.substr(0, at));
    zValues.push_back(at == std::string::npos ? std::string() : rest.substr(at + 1));
  }
}

int TlcCMDline::Find(std::string_view name) const {
  for (size_t i = 0; i < zSwitches.size(); ++i)
    if (zIgnoreCase ? SameTextAscii(zSwitches[i], name) : zSwitches[i] == name) return static_cast<int>(i);
  return -1;
}

bool TlcCMDline::HasSwitch(std::string_view name) const { return Find(name) >= 0; }

std::string TlcCMDline::SwitchValue(std::string_view name, std::string_view def) const {
  int i = Find(name);
  return i < 0 ? std::string(def) : zValues[static_cast<size_t>(i)];
}

std::string TlcCMDline::Parameter(size_t index) const {
  return index < zParameters.size() ? zParameters[index] : std::string();
}

// Builds the form Parse reads back, with the current characters: ("port", "80") gives "-port=80"
// by default.
std::string TlcCMDline::SwitchCMDlineValue(std::string_view aSwitch, std::string_view aValue) const {
  return std::string(1, zSwitchChar) + std::string(aSwitch) + zValueChar + std::string(aValue);
}
