#pragma once
// The machine's number and date formats, read from the OS once. Values the system writes "in
// the machine's own format" (INI reals, the server record's text form, dates in log lines) use it.
#include <optional>
#include <string>
#include <string_view>

#include "platform/PlatformLocale.h"

using TFormatSettings = platform::TLocaleFormats;

const TFormatSettings& FormatSettings();

// Replaces the process's formats while it lives (tests of comma-separator machines).
class TScopedFormatSettings {
 public:
  explicit TScopedFormatSettings(const TFormatSettings& f);
  ~TScopedFormatSettings();
  TScopedFormatSettings(const TScopedFormatSettings&) = delete;
  TScopedFormatSettings& operator=(const TScopedFormatSettings&) = delete;

 private:
  TFormatSettings saved_;
};

// A real in the general format (15 significant digits) with the machine's decimal separator,
// and its reading with that separator; the XML form is the same text with ".".
std::string FloatToStrGeneral(double v, char decimalSeparator);
bool TryStrToFloat(std::string_view text, char decimalSeparator, double& value);
std::string FloatToStrLocal(double v);
bool TryStrToFloatLocal(std::string_view text, double& value);

// A boolean in the text forms that write "-1" and "0": any number (zero is false, others
// true, in the machine's number format), or "True" and "False" in any case; nothing otherwise.
std::optional<bool> TryTextToBool(std::string_view text);

// A date in the machine's short date form.
std::string FormatShortDate(int year, int month, int day);
