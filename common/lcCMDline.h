#pragma once
// Splits the program's arguments into switches (with optional values) and plain parameters.
#include <string>
#include <string_view>
#include <vector>

#include "common/lcStrings.h"

class TlcCMDline {
 public:
  static constexpr const char* kProcessWideName = "CMDline";
  TlcCMDline();                                    // the program's own arguments
  explicit TlcCMDline(std::vector<std::string> args);  // argument 0 is the program's path

  char SwitchChar() const { return zSwitchChar; }
  void SetSwitchChar(char c);
  char SwitchValueChar() const { return zValueChar; }
  void SetSwitchValueChar(char c);
  bool IgnoreSwitchCase() const { return zIgnoreCase; }
  void SetIgnoreSwitchCase(bool v);

  size_t SwitchCount() const { return zSwitches.size(); }
  size_t ParameterCount() const { return zParameters.size(); }
  const std::string& Command() const { return zCMD; }

  bool HasSwitch(std::string_view name) const;
  // The first value given with the switch; the default only when the switch is not given.
  std::string SwitchValue(std::string_view name, std::string_view def) const;
  std::string Parameter(size_t index) const;
  std::string SwitchCMDlineValue(std::string_view aSwitch, std::string_view aValue) const;

 private:
  void Parse();
  int Find(std::string_view name) const;

  std::vector<std::string> zArgs;
  std::string zCMD;
  bool zIgnoreCase = true;
  char zSwitchChar = '-';
  char zValueChar = '=';
  TStringList zSwitches;
  TStringList zValues;
  TStringList zParameters;
};
