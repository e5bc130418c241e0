#include "common/lcHTML.h"

#include <gtest/gtest.h>

#include <random>

#include "common/lcExceptions.h"

namespace {

struct DecodeCase {
  const char* in;
  const char* out;
};

TEST(DecodeHTML, Decodes) {
  const DecodeCase cases[] = {
      {"salt &amp; pepper", "salt & pepper"},
      {"&lt;b&gt;", "<b>"},
      {"&quot;the war game&quot;", "\"the war game\""},
      {"&#65;&#x42;&#$43;&#0x44;", "ABCD"},
      {"&#128512;", "\xF0\x9F\x98\x80"},       // U+1F600 as the pair D83D DE00
      {"&#55357;&#56832;", "\xF0\x9F\x98\x80"},  // the same pair given unit by unit
      {"&#65", "A"},                           // no ";": the reference runs to the end
      {"&#233;t&#233;", "\xC3\xA9t\xC3\xA9"},
      {"&#;x", "\xEF\xBF\xBDx"},               // not a number: U+FFFD, decoding goes on
      {"&#1114112;", "\xEF\xBF\xBD"},          // beyond Unicode
      {"&#55357;", "\xEF\xBF\xBD"},            // a lone surrogate cannot be kept in UTF-8
      {"plain", "plain"},
      {"", ""},
  };
  for (const DecodeCase& c : cases) EXPECT_EQ(DecodeHTML(c.in), c.out) << "input: " << c.in;
  EXPECT_EQ(DecodeHTML(std::string("ab\0&zz", 6)), "ab");  // scanning stops at U+0000
}

struct FailCase {
  std::string in;
  std::string message;
};

TEST(DecodeHTML, FailsWithPositionInUtf16Units) {
  const FailCase cases[] = {
      {"a&b", "Invalid HTML encoded character (&b) at position 1"},
      {"x&", "Invalid HTML encoded character (&) at position 1"},
      {"\xF0\x9F\x98\x80&x", "Invalid HTML encoded character (&x) at position 2"},  // the emoji is two units
      {"\xC3\xA9&\xC3\xA9", "Invalid HTML encoded character (&\xC3\xA9) at position 1"},
      {"&ampx", "Invalid HTML encoded character (&a) at position 0"},
      {"&l;", "Invalid HTML encoded character (&l) at position 0"},
      {"ok &amp; &qu", "Invalid HTML encoded character (&q) at position 9"},
  };
  for (const FailCase& c : cases) {
    try {
      DecodeHTML(c.in);
      ADD_FAILURE() << "no error for " << c.in;
    } catch (const ELVException& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(DecodeHTML, SurvivesHugeAndBinaryInput) {
  std::string huge;
  for (int i = 0; i < 100000; ++i) huge += "&amp;&#65;";
  EXPECT_EQ(DecodeHTML(huge).size(), 200000u);

  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    std::string binary(1 + rng() % 512, '\0');
    for (char& c : binary) c = static_cast<char>(rng());
    try {
      std::string out = DecodeHTML(binary);
      EXPECT_LE(out.size(), binary.size() * 3);  // U+FFFD replacements are three bytes
    } catch (const ELVException&) {
    }
  }
}

}  // namespace
