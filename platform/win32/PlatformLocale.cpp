/*
 * Reads the user's decimal and time separators and short date pattern, and keeps each only in a
 * shape the log's formats accept.
 */
#include "platform/PlatformLocale.h"

#include "platform/win32/WinHeaders.h"

namespace platform {

namespace {
std::wstring LocaleText(LCTYPE what) {
  wchar_t buf[128];
  int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, what, buf, 128);
  // The count includes the terminating NUL, so 1 or less means no text.
  return n > 1 ? std::wstring(buf, static_cast<size_t>(n - 1)) : std::wstring();
}
}  // namespace

TLocaleFormats MachineFormats() {
  TLocaleFormats f;
  std::wstring dec = LocaleText(LOCALE_SDECIMAL);
  // Only a single ASCII character fits a char separator; otherwise the TLocaleFormats default
  // stays.
  if (dec.size() == 1 && dec[0] < 0x80) f.DecimalSeparator = static_cast<char>(dec[0]);
  std::wstring tsep = LocaleText(LOCALE_STIME);
  if (tsep.size() == 1 && tsep[0] < 0x80) f.TimeSeparator = static_cast<char>(tsep[0]);
  std::string date = win32::Narrow(LocaleText(LOCALE_SSHORTDATE));
  if (!date.empty()) {
    // Windows writes "M" and "d"; the log's patterns use lower-case letters throughout.
    for (char& c : date)
      if (c == 'M' || c == 'D' || c == 'Y') c = static_cast<char>(c - 'A' + 'a');
    f.ShortDateFormat = date;
  }
  return f;
}

}  // namespace platform
