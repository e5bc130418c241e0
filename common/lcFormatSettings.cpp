/*
 * Keeps the process's number and date formats in one lazily built static copy, taken from the
 * machine on first use, and converts reals, booleans and short dates with them. FormatSettings()
 * reads that copy, and TScopedFormatSettings swaps it for its lifetime and restores the saved copy
 * in its destructor, so nested scopes must end in the reverse order of their start. The real
 * conversions take the separator as a parameter; the Local variants pass the current
 * DecimalSeparator, so a scope changes them too.
 */
#include "common/lcFormatSettings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/lcStrings.h"

namespace {
TFormatSettings& Settings() {
  // Built on the first call only; every later call, the scoped replacement included, reads and
  // changes this one object.
  static TFormatSettings settings = platform::MachineFormats();
  return settings;
}

std::string TwoDigits(int v) {
  char buf[16];
  // Pads to at least two digits; values of 100 or more keep all their digits.
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}
}  // namespace

const TFormatSettings& FormatSettings() { return Settings(); }

TScopedFormatSettings::TScopedFormatSettings(const TFormatSettings& f) : saved_(Settings()) { Settings() = f; }
TScopedFormatSettings::~TScopedFormatSettings() { Settings() = saved_; }

std::string FloatToStrGeneral(double v, char sep) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  if (v == 0) return "0";
  // 15 significant digits, then the shortest plain or scientific form of them.
  char buf[64];
  // One digit, a point and 14 more give 15 significant digits rounded by snprintf, e.g. 1234.5
  // becomes "1.23450000000000e+03".
  std::snprintf(buf, sizeof buf, "%.14e", v);
  std::string s = buf;
  bool neg = s[0] == '-';
  size_t start = neg ? 1 : 0;
  size_t e = s.find_first_of("eE");
  std::string digits;
  for (size_t i = start; i < e; ++i)
    if (s[i] >= '0' && s[i] <= '9') digits += s[i];
  // The exponent follows the e; trailing zeros of the mantissa are then dropped down to at least
  // one digit, so the example keeps "12345" with exp 3.
  int exp = std::atoi(s.c_str() + e + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = neg ? "-" : "";
  // Exponents from -5 to 14 give plain notation, all others scientific such as "1E20" or "1,5E-7".
  if (exp < 15 && exp >= -5) {
    if (exp >= 0) {
      // Digits beyond the exponent go to the fraction and missing ones become zeros: 1.5e6 has
      // digits "15" and exp 6, padded to "1500000" with no separator.
      std::string intPart = digits.substr(0, std::min(digits.size(), static_cast<size_t>(exp) + 1));
      intPart.append(static_cast<size_t>(exp) + 1 - intPart.size(), '0');
      out += intPart;
      if (digits.size() > static_cast<size_t>(exp) + 1) {
        out += sep;
        out += digits.substr(static_cast<size_t>(exp) + 1);
      }
    } else {
      // 0.001 has exp -3: "0", the separator, two zeros, then the digit "1".
      out += '0';
      out += sep;
      out.append(static_cast<size_t>(-exp - 1), '0');
      out += digits;
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += sep;
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exp);
  }
  return out;
}

// Trims spaces, keeps an optional sign, digits with at most one separator and an optional
// exponent, and rebuilds them as point-separated text for from_chars. With ',' the text "  -1,5e3
// " becomes "-1.5e3" and gives -1500; value is written only on success.
bool TryStrToFloat(std::string_view text, char sep, double& value) {
  size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  std::string norm;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') norm += '-';
    ++i;
  }
  size_t digitCount = 0;
  bool point = false;
  for (; i < n; ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      norm += c;
      ++digitCount;
    } else if (c == sep && !point) {
      norm += '.';
      point = true;
    } else {
      break;
    }
  }
  if (digitCount == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    norm += 'e';
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) norm += text[i++];
    size_t expDigits = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++expDigits) norm += text[i];
    // An "e" without digits fails instead of being ignored.
    if (expDigits == 0) return false;
  }
  if (i != n) return false;
  double v = 0;
  auto r = std::from_chars(norm.data(), norm.data() + norm.size(), v);
  // Values out of double's range make from_chars report an error, so they fail too.
  if (r.ec != std::errc() || r.ptr != norm.data() + norm.size()) return false;
  value = v;
  return true;
}

std::string FloatToStrLocal(double v) { return FloatToStrGeneral(v, FormatSettings().DecimalSeparator); }

bool TryStrToFloatLocal(std::string_view text, double& value) {
  return TryStrToFloat(text, FormatSettings().DecimalSeparator, value);
}

std::optional<bool> TryTextToBool(std::string_view text) {
  // Integer forms first, then a real in the machine's format, then the two words with ASCII case
  // ignored; "-1" gives true, and "0,0" on a comma machine gives false.
  if (auto i = TryStrToInt64(text)) return *i != 0;
  double d = 0;
  if (TryStrToFloatLocal(text, d)) return d != 0;
  if (SameTextAscii(text, "true")) return true;
  if (SameTextAscii(text, "false")) return false;
  return std::nullopt;
}

std::string FormatShortDate(int year, int month, int day) {
  const std::string& f = FormatSettings().ShortDateFormat;
  std::string out;
  // Each run of one repeated letter is one field: d or m runs of two or more are zero-padded, y
  // runs of one or two give the year's last two digits and longer runs the whole year; other
  // characters, capitals included, are copied as they stand.
  for (size_t i = 0; i < f.size();) {
    char c = f[i];
    size_t run = 1;
    while (i + run < f.size() && f[i + run] == c) ++run;
    if (c == 'd') out += run >= 2 ? TwoDigits(day) : std::to_string(day);
    else if (c == 'm') out += run >= 2 ? TwoDigits(month) : std::to_string(month);
    else if (c == 'y') out += run <= 2 ? TwoDigits(year % 100) : std::to_string(year);
    else out.append(run, c);
    i += run;
  }
  return out;
}
