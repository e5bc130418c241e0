/*
 * Checks the string helpers: parsing decimal and hexadecimal integers with range checks, and
 * ASCII-only trimming, upper-casing and comparison.
 */
#include "common/lcStrings.h"

#include <gtest/gtest.h>

namespace {

struct IntCase {
  const char* text;
  std::optional<int32_t> value;
};

// Leading spaces and a sign are accepted before decimal digits or a $, 0x, x or X hexadecimal
// prefix. Trailing text, a leading tab, a bare prefix or a value outside int32 gives nullopt.
TEST(lcStrings, TextToIntegerConversion) {
  const IntCase cases[] = {
      {"42", 42},          {"  -17", -17},    {"+5", 5},          {"$1F", 31},       {"0x1F", 31},
      {"x1f", 31},         {"X10", 16},       {"-$10", -16},      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},             {"2147483648", std::nullopt},        {"12 ", std::nullopt},
      {"12abc", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt}, {"-", std::nullopt},
      {"0x", std::nullopt}, {"$", std::nullopt}, {"\t5", std::nullopt}, {"99999999999", std::nullopt},
  };
  for (const IntCase& c : cases) EXPECT_EQ(TryStrToInt(c.text), c.value) << "text: '" << c.text << "'";
  // The 64-bit variant accepts values that overflow 32 bits and rejects one past INT64_MAX.
  EXPECT_EQ(TryStrToInt64("99999999999"), 99999999999LL);
  EXPECT_EQ(TryStrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(TryStrToInt64("9223372036854775808"), std::nullopt);
}

TEST(lcStrings, TrimAndAsciiCase) {
  // Bytes up to the space character, control codes such as \x01 included, are trimmed from both
  // ends.
  EXPECT_EQ(Trim(" \t\r\n x y \x01"), "x y");
  EXPECT_EQ(Trim("\xC3\xA9 "), "\xC3\xA9");  // bytes above 0x7F are never trimmed
  EXPECT_EQ(UpperCaseAscii("caf\xC3\xA9 war"), "CAF\xC3\xA9 WAR");
  EXPECT_TRUE(SameTextAscii("Name", "NAME"));
  EXPECT_FALSE(SameTextAscii("Name", "Names"));
}

}  // namespace
