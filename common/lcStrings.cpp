/*
 * The text helpers: ASCII trimming and case changes, integer parsing with overflow checks,
 * double-quote quoting, and the comma-list writer and reader. The writer quotes the items that the
 * reader would otherwise split, drop or alter.
 */
#include "common/lcStrings.h"

#include <limits>

std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return s.substr(b, e - b);
}

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

std::string UpperCaseAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string LowerCaseAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

namespace {

// Reads the magnitude into an unsigned 64-bit value; fails on overflow of that too.
std::optional<int64_t> ParseInteger(std::string_view s, int64_t lo, int64_t hi) {
  // Only spaces are skipped, nothing may follow the digits, and the sign comes before any hex
  // prefix: "-$10" gives -16 and "x1F" gives 31.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A text that ends after the sign or the prefix, such as "-" or "0x", is no number.
  if (i >= s.size()) return std::nullopt;
  // The largest magnitude allowed, computed without signed overflow: for int32 it is 2147483648
  // after a minus sign and 2147483647 otherwise.
  const uint64_t limit = neg ? static_cast<uint64_t>(-(lo + 1)) + 1 : static_cast<uint64_t>(hi);
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    // Checked before multiplying: with limit 2147483647, v=214748364 still takes the digit 7 but
    // not 8.
    if (v > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return std::nullopt;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  // Negating v-1 and then subtracting one reaches the minimum without overflow:
  // v=9223372036854775808 gives INT64_MIN.
  if (neg) return v == 0 ? 0 : -static_cast<int64_t>(v - 1) - 1;
  return static_cast<int64_t>(v);
}

}  // namespace

std::optional<int32_t> TryStrToInt(std::string_view s) {
  auto v = ParseInteger(s, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  if (!v) return std::nullopt;
  // The parse kept the value within int32, so the narrowing leaves it unchanged.
  return static_cast<int32_t>(*v);
}

std::optional<int64_t> TryStrToInt64(std::string_view s) {
  return ParseInteger(s, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
  auto v = TryStrToInt(s);
  return v ? *v : def;
}

std::string IntToStr(int64_t v) { return std::to_string(v); }

std::string DoubleQuoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string DequotedText(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::string(s);
  std::string out;
  std::string_view inner = s.substr(1, s.size() - 2);
  for (size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    // The second of a doubled quote is skipped, so a"" b in quotes gives a"b; a lone inner quote
    // is kept.
    if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
  }
  return out;
}

// ---- comma lists ----

namespace {

bool IsSeparatorChar(char c) { return c >= '\x01' && c <= ' '; }

bool NeedsQuotes(const std::string& item, char delimiter) {
  for (unsigned char c : item)
    if ((c >= 1 && c <= 0x20) || c == '"' || c == static_cast<unsigned char>(delimiter) || c == ',') return true;
  return false;
}

}  // namespace

std::string ListToDelimitedText(const TStringList& list, char delimiter) {
  // A single empty item is written as two quotes, since an empty text reads back as no items at
  // all.
  if (list.size() == 1 && list[0].empty()) return "\"\"";
  // With another separator than the comma, an empty item is written as two double quotes: the
  // comma-list reading only gives back empty items that a comma or quotes mark.
  const bool quoteEmpty = delimiter != ',';
  std::string out;
  for (size_t k = 0; k < list.size(); ++k) {
    if (k) out += delimiter;
    const std::string& item = list[k];
    if (!NeedsQuotes(item, delimiter) && !(quoteEmpty && item.empty())) {
      out += item;
      continue;
    }
    out += DoubleQuoted(item);
  }
  return out;
}

std::string ListToCommaText(const TStringList& list) { return ListToDelimitedText(list, ','); }

void CommaTextToList(std::string_view text, TStringList& list) {
  list.clear();
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && IsSeparatorChar(text[i])) ++i;
  while (i < n) {
    std::string item;
    // A quoted item runs to the next lone quote, a doubled quote standing for one; without a
    // closing quote it takes the rest of the text.
    if (text[i] == '"') {
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      while (i < n && !IsSeparatorChar(text[i]) && text[i] != ',') item += text[i++];
    }
    list.push_back(std::move(item));
    while (i < n && IsSeparatorChar(text[i])) ++i;
    if (i < n && text[i] == ',') {
      ++i;
      if (i == n) list.emplace_back();  // a comma at the very end adds a final empty item
      while (i < n && IsSeparatorChar(text[i])) ++i;
    }
  }
}

