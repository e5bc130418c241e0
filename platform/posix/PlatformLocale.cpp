/*
 * Fills TLocaleFormats from the environment's locale, or the C locale if that fails. A field keeps
 * its default when the locale gives nothing usable for it.
 */
#include "platform/PlatformLocale.h"

#include <langinfo.h>
#include <locale.h>

namespace platform {

namespace {

// strftime's date pattern ("%d/%m/%Y", "%m/%d/%y") turned into d/m/y letters.
std::string DatePattern(const char* fmt) {
  std::string out;
  for (const char* p = fmt; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    // Other conversions are dropped, and a trailing lone "%" ends the pattern.
    switch (*++p) {
      case 'd': case 'e': out += "dd"; break;
      case 'm': out += "mm"; break;
      case 'Y': out += "yyyy"; break;
      case 'y': out += "yy"; break;
      case 'D': out += "mm/dd/yy"; break;
      case 'F': out += "yyyy-mm-dd"; break;
      case '\0': return out;
      default: break;
    }
  }
  return out;
}

}  // namespace

TLocaleFormats MachineFormats() {
  TLocaleFormats f;
  locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (!loc) loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (!loc) return f;
  const char* dp = nl_langinfo_l(RADIXCHAR, loc);
  // Only a single-byte separator is taken; a multibyte one keeps the default.
  if (dp && dp[0] && !dp[1]) f.DecimalSeparator = dp[0];
  const char* df = nl_langinfo_l(D_FMT, loc);
  if (df && *df) f.ShortDateFormat = DatePattern(df);
  const char* tf = nl_langinfo_l(T_FMT, loc);
  if (tf) {
    for (const char* p = tf; *p; ++p)
      if (*p == '%' && p[1] == 'H' && p[2] && p[2] != '%') {
        f.TimeSeparator = p[2];
        break;
      }
  }
  freelocale(loc);
  return f;
}

}  // namespace platform
