#include "engine/DVCfieldIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/lcStrings.h"

namespace {

using TRecords = std::vector<uint32_t>;

// Values as the catalogue hands them over: trimmed, not yet upper-cased.
TDVCfieldIndex Build(const std::vector<std::string>& values, size_t longestIndexed = SIZE_MAX) {
  TDVCfieldIndex x;
  x.Reserve(values.size(), 0);
  for (const std::string& v : values) x.Add(v);
  x.Finish(longestIndexed);
  return x;
}

TRecords ByIndex(const TDVCfieldIndex& x, std::string_view word, int mode) {
  TRecords r;
  x.Find(x.Plan(word, mode, true), r);
  return r;
}

TRecords ByScan(const TDVCfieldIndex& x, std::string_view word, int mode) {
  TRecords r;
  x.Scan(word, mode, r);
  return r;
}

// The rule itself, value by value.
TRecords ByRule(const std::vector<std::string>& values, std::string_view word, int mode) {
  TRecords r;
  for (size_t i = 0; i < values.size(); ++i)
    if (MatchPreparedValue(word, UpperCaseAscii(values[i]), mode)) r.push_back(static_cast<uint32_t>(i));
  return r;
}

// É is C3 89 and ã is C3 A3: both bytes after C3 share one code in the index, so only the check
// against the text tells the two apart.
const std::vector<std::string> kValues = {
    "The War Game",          // 0
    "Warships of the world", // 1
    "The Warden",            // 2
    "Prewar",                // 3
    "The\tWar Game",         // 4: a tab is no word boundary
    "The War, Game",         // 5: nor is a comma
    "war warwar",            // 6: a word found twice, the first time inside another
    "",                      // 7
    "a  b",                  // 8: two blanks in a row
    "\xC3\x89" "cole",       // 9
    "\xC3\xA3" "cole",       // 10
    "a",                     // 11
    "b a",                   // 12
};

TEST(FieldIndex, MatchRules) {
  struct Case {
    const char* word;  // prepared: trimmed and upper-cased
    int mode;
    TRecords records;
  };
  const TRecords all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Case cases[] = {
      {"WAR", 0, {0, 6}},
      {"WAR", 1, {0, 1, 2, 5, 6}},
      {"WAR", 2, {0, 1, 2, 3, 4, 5, 6}},
      {"WAR", 3, {1, 6}},
      {"WARWAR", 0, {6}},
      {"WAR GAME", 0, {0}},
      {"WAR GAME", 2, {0, 4}},
      {"WAR, GAME", 0, {5}},
      {"GAME", 0, {0, 4, 5}},
      {"WORLD", 0, {1}},
      {"THE WAR GAME", 4, {0}},
      {"THE", 4, {}},
      {"\xC3\x89" "COLE", 0, {9}},
      {"\xC3\x89" "COLE", 2, {9}},
      {"\xC3\xA9" "COLE", 0, {}},   // upper-casing leaves é alone...
      {"\xC3\xA9" "COLE", 4, {9}},  // ...the equality ignores its case
      {"A", 0, {8, 11, 12}},
      {"A", 1, {8, 11, 12}},
      {"A", 2, {0, 1, 2, 3, 4, 5, 6, 8, 11, 12}},
      {"A", 3, {8, 11}},
      {"B", 0, {8, 12}},
      {"A B", 2, {}},
      {"", 0, {7, 8}},  // " " + "" + " " is found in an empty value and in doubled blanks
      {"", 1, all},
      {"", 2, all},
      {"", 3, all},
      {"WARSHIPS OF THE WORLD AND MORE", 2, {}},
      {"WAR", 7, {}},
      {"WAR", -1, {}},
  };
  const TDVCfieldIndex x = Build(kValues);
  for (const Case& c : cases) {
    EXPECT_EQ(ByRule(kValues, c.word, c.mode), c.records) << "rule: " << c.word << " mode " << c.mode;
    EXPECT_EQ(ByIndex(x, c.word, c.mode), c.records) << "index: " << c.word << " mode " << c.mode;
    EXPECT_EQ(ByScan(x, c.word, c.mode), c.records) << "scan: " << c.word << " mode " << c.mode;
  }
  // A '\0' in a word meets no value (the texts the index keeps are separated by '\0').
  for (int mode = 0; mode <= 4; ++mode) {
    EXPECT_EQ(ByIndex(x, std::string_view("E\0T", 3), mode), TRecords{});
    EXPECT_EQ(ByScan(x, std::string_view("E\0T", 3), mode), TRecords{});
  }
}

// Every piece of every value, in every mode, through the index with all values in it and with
// the longer ones left out of it, and through the scan: the records of the rule each time.
TEST(FieldIndex, EveryPieceOfEveryValue) {
  std::vector<std::string> values = kValues;
  values.insert(values.end(), {"aaa aaaa aa", "x", "xy", "yx y", "the end", "e", "  ", "n-1 (2/6) o'neil's",
                               "THE WAR GAME", "the war game the war game"});
  const std::vector<std::string> upper = [&] {
    std::vector<std::string> u;
    for (const std::string& v : values) u.push_back(UpperCaseAscii(v));
    return u;
  }();
  const TDVCfieldIndex full = Build(values), partial = Build(values, 4);
  size_t failures = 0;
  for (const std::string& v : upper)
    for (size_t b = 0; b < v.size(); ++b)
      for (size_t n = 1; b + n <= v.size(); ++n) {
        const std::string word(TrimView(std::string_view(v).substr(b, n)));
        for (int mode = 0; mode <= 4 && failures < 10; ++mode) {
          const TRecords want = ByRule(values, word, mode);
          for (const TDVCfieldIndex* x : {&full, &partial})
            if (ByIndex(*x, word, mode) != want) {
              ++failures;
              ADD_FAILURE() << "index [" << word << "] mode " << mode << (x == &partial ? " (partial)" : "");
            }
          if (ByScan(full, word, mode) != want) {
            ++failures;
            ADD_FAILURE() << "scan [" << word << "] mode " << mode;
          }
        }
      }
}

// A rare gram narrowed by a common one (the common list searched by galloping) and by one of
// like size (merged), with the matches first and last in the lists.
TEST(FieldIndex, GramListsOfEverySize) {
  for (size_t common : {1000, 60}) {
    std::vector<std::string> values;
    for (int i = 0; i < 40; ++i) values.push_back(i % 2 ? "aaab" : "aaab aaab");
    values.insert(values.end(), common, "aaaaaaaaaa");
    for (int i = 0; i < 40; ++i) values.push_back("aaab");
    const TDVCfieldIndex x = Build(values);
    for (int mode = 0; mode <= 3; ++mode) {
      const TDVCfieldIndex::TPlan plan = x.Plan("AAAB", mode, true);
      EXPECT_GE(plan.Grams.size(), 2u) << "the test wants two grams";
      TRecords r;
      x.Find(plan, r);
      EXPECT_EQ(r, ByRule(values, "AAAB", mode)) << common << " mode " << mode;
      EXPECT_EQ(r.size(), 80u);
    }
  }
}

// The planner leaves the index where going through it would cost more than reading the field:
// words of one letter in the substring mode, words in nearly every value, the empty word.
TEST(FieldIndex, PlansTakeTheCheaperPath) {
  std::vector<std::string> values;
  for (int i = 0; i < 20000; ++i)
    values.push_back("the programme number " + std::to_string(i) + (i % 1000 == 0 ? " zanzibar" : ""));
  const TDVCfieldIndex x = Build(values);
  using P = TDVCfieldIndex::TPlan;
  struct Case {
    const char* word;
    int mode;
    P::TKind kind;
    size_t records;
  };
  const Case cases[] = {
      {"ZANZIBAR", 0, P::pkIndex, 20},  {"ZANZIBAR", 2, P::pkIndex, 20}, {"ZAN", 1, P::pkIndex, 20},
      {"NUMBER 1999", 0, P::pkIndex, 1}, {"E", 2, P::pkScan, 20000},     {"PROGRAMME", 0, P::pkScan, 20000},
      {"", 1, P::pkScan, 20000},         {"THE PROGRAMME", 4, P::pkEqual, 0}, {"THE", 9, P::pkNothing, 0},
  };
  for (const Case& c : cases) {
    const P plan = x.Plan(c.word, c.mode);
    EXPECT_EQ(plan.Kind, c.kind) << c.word << " mode " << c.mode;
    TRecords r;
    x.Find(plan, r);
    EXPECT_EQ(r.size(), c.records) << c.word << " mode " << c.mode;
  }
}

}  // namespace
