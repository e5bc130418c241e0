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
