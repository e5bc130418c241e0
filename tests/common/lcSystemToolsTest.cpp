/*
 * Checks the text helpers and file queries: word splitting with quotes and dropped punctuation,
 * delimited join and split with quoting, and file dates, sizes and version text for files in a
 * temporary folder.
 */
#include "common/lcSystemTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tests/TestUtil.h"

namespace {

struct WordsCase {
  const char* text;
  TStringList words;
};

// Outside quotes, words are made of letters, digits and a few signs such as # $ + . / : [ ] _ and
// the apostrophe. Lone punctuation is dropped, parentheses vanish without splitting, and non-ASCII
// bytes are dropped. Quotes keep everything, adjacent quoted pieces join, and an unclosed quote
// runs to the end.
TEST(SplitWords, Cases) {
  const WordsCase cases[] = {
      {"cat dog", {"cat", "dog"}},
      {"dog \"big cat\"", {"dog", "big cat"}},
      {"\"big cat\" dog", {"big cat", "dog"}},
      {"\"big\" \"cat\" dog", {"bigcat", "dog"}},
      {"a - b", {"a", "b"}},
      {"a -", {"a"}},
      {"_ / x", {"x"}},
      {"o'neil, smith!", {"o'neil", "smith"}},
      {"caf\xC3\xA9", {"caf"}},
      {"\"caf\xC3\xA9\"", {"caf\xC3\xA9"}},
      {"", {}},
      {"    ", {}},
      {"\"\"", {}},
      {"war\tgame", {"wargame"}},         // a tab is dropped, it does not separate
      {"#1 $2 +3 .4 /5 :6 [7] x_y", {"#1", "$2", "+3", ".4", "/5", ":6", "[7]", "x_y"}},
      {"a(b)c", {"abc"}},
      {"\"open phrase", {"open phrase"}},
      {"\xC3\xA9 x", {"x"}},  // a dropped character still starts the words: nothing empty is offered
  };
  for (const WordsCase& c : cases) {
    // Starting with a non-empty list checks that SplitWords replaces its contents rather than
    // appending to them.
    TStringList got{"stale"};
    SplitWords(c.text, got);
    EXPECT_EQ(got, c.words) << "text: " << c.text;
  }
}

TEST(SplitWords, SurvivesHugeAndBinaryInput) {
  std::string huge(1 << 20, 'a');
  // The single space at offset 500000 splits the 1 MiB run into two words, the first exactly
  // 500000 characters long.
  huge[500000] = ' ';
  TStringList words;
  SplitWords(huge, words);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].size(), 500000u);

  // Random bytes from a fixed seed must never yield an empty word.
  std::mt19937 rng(7);
  std::string binary(65536, '\0');
  for (char& c : binary) c = static_cast<char>(rng());
  SplitWords(binary, words);
  for (const std::string& w : words) EXPECT_FALSE(w.empty());
}

// For each delimiter, control bytes included, joining and then splitting gives back the same list,
// with its empty fields, quotes and spaces.
TEST(Delimited, JoinAndSplitRoundTrip) {
  const TStringList lists[] = {
      {}, {""}, {"", ""}, {"a", "b c", "d|e"}, {"say \"hi\"", "x"}, {" lead", "trail "}, {"a\x1E" "b", ""},
  };
  for (char delim : {'|', '\x1E', ',', '\x12'}) {
    for (const TStringList& list : lists) {
      TStringList back{"stale"};
      SplitDelimited(delim, JoinDelimited(delim, list), back);
      EXPECT_EQ(back, list) << "delimiter " << int(delim);
    }
  }
  EXPECT_EQ(JoinDelimited('|', {}), "");
  // An empty field is written as two quotes, so a one-field list differs from an empty list, which
  // joins to nothing.
  EXPECT_EQ(JoinDelimited('|', {""}), "\"\"");
  // Fields that hold the delimiter or a quote are quoted, and their inner quotes are doubled.
  EXPECT_EQ(JoinDelimited('|', {"a", "b|c", "d\"e"}), "a|\"b|c\"|\"d\"\"e\"");
}

TEST(Delimited, SplitRules) {
  TStringList l;
  SplitDelimited(',', "a, b ,", l);
  EXPECT_EQ(l, (TStringList{"a", " b ", ""}));  // strict: blanks are ordinary, a final delimiter adds ""
  // Inside quotes, a doubled quote stands for one quote and the delimiter does not split.
  SplitDelimited(',', "\"x,\"\"y\"\"\",z", l);
  EXPECT_EQ(l, (TStringList{"x,\"y\"", "z"}));
  // An unclosed quote takes the rest of the text.
  SplitDelimited(',', "\"unterminated", l);
  EXPECT_EQ(l, (TStringList{"unterminated"}));
  SplitDelimited(',', "", l);
  EXPECT_TRUE(l.empty());
}

// A missing file and an unmatched wildcard both give size 0, a missing file gives date 0, and
// setting a date on a missing file returns false.
TEST(FileQueries, MissingFilesGiveZero) {
  testutil::TTempDir dir;
  EXPECT_EQ(GetFileDate(dir.File("none.xml")), 0.0);
  EXPECT_EQ(GetFileSizeByName(dir.File("none.xml")), 0);
  EXPECT_EQ(GetFileSizeByName(dir.File("*.none")), 0);
  EXPECT_FALSE(SetFileDate(dir.File("none.xml"), 43831.5));
}

TEST(FileQueries, DatesKeepTwoSecondPrecision) {
  testutil::TTempDir dir;
  std::string f = dir.File("data.xml");
  testutil::WriteFile(f, "<root/>");
  // 1 January 2020 12:00:03.700 is stored at 12:00:02.
  ASSERT_TRUE(SetFileDate(f, EncodeDateTime(2020, 1, 1, 12, 0, 3, 700)));
  EXPECT_DOUBLE_EQ(GetFileDate(f), EncodeDateTime(2020, 1, 1, 12, 0, 2));
  ASSERT_TRUE(SetFileDate(f, EncodeDateTime(2020, 7, 15, 13, 45, 31)));  // a summer date in zones with DST
  // 31 s is stored as 30 s, and the summer date comes back without a daylight-saving shift of an
  // hour.
  EXPECT_DOUBLE_EQ(GetFileDate(f), EncodeDateTime(2020, 7, 15, 13, 45, 30));
}

// A name with * or ? is resolved by a directory search. A folder reports size 0, and a file
// without a version block gives empty version text.
TEST(FileQueries, SizeByDirectorySearch) {
  testutil::TTempDir dir;
  testutil::WriteFile(dir.File("a.bin"), std::string(1234, 'x'));
  std::filesystem::create_directory(dir.Path() / "sub");
  EXPECT_EQ(GetFileSizeByName(dir.File("a.bin")), 1234);
  EXPECT_EQ(GetFileSizeByName(dir.File("*.bin")), 1234);
  EXPECT_EQ(GetFileSizeByName(dir.File("a.?in")), 1234);
  EXPECT_EQ(GetFileSizeByName(dir.File("sub")), 0);
  std::string v;
  GetFileVersionText(dir.File("a.bin"), v);
  EXPECT_EQ(v, "");
}

}  // namespace
