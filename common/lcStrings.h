#pragma once
// Small text helpers shared by every unit: trimming, ASCII case, number conversion.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using TStringList = std::vector<std::string>;

// Removes leading and trailing characters with codes up to U+0020 (blanks and controls).
std::string_view TrimView(std::string_view s);
std::string Trim(std::string_view s);

// Case changes that touch only the letters a-z / A-Z.
std::string UpperCaseAscii(std::string_view s);
std::string LowerCaseAscii(std::string_view s);
bool SameTextAscii(std::string_view a, std::string_view b);

// The standard text-to-integer conversion: leading blanks, an optional sign, then decimal digits
// or hexadecimal digits after "$", "x", "X" or "0x"; nothing may follow, and the value must fit.
std::optional<int32_t> TryStrToInt(std::string_view s);
std::optional<int64_t> TryStrToInt64(std::string_view s);
int32_t StrToIntDef(std::string_view s, int32_t def);

std::string IntToStr(int64_t v);

// The text in double quotes, every double quote inside doubled; and the reverse for a text that
// begins and ends with a double quote (any other text is given back as it is).
std::string DoubleQuoted(std::string_view s);
std::string DequotedText(std::string_view s);

// Comma lists: how the server record's lists are written as text and read back, how the server
// address list is read, and the comma texts of the keyed lists. Items holding a double quote, a
// comma or a character up to U+0020 are quoted; on reading, blanks, tabs and other controls
// separate items as a comma does, and a comma at the very end adds a final empty item.
std::string ListToCommaText(const TStringList& list);
void CommaTextToList(std::string_view text, TStringList& list);
// The same quoting with another separator (the record's file form joins its lists with U+001E).
// Items holding blanks or commas, and empty items, are quoted too: that is what lets the
// comma-list reading, for which U+001E is just one more separator, give them back.
std::string ListToDelimitedText(const TStringList& list, char delimiter);
