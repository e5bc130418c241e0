#include "common/lcClasses.h"

#include <gtest/gtest.h>

namespace {

TEST(IntegerList, AddingAKeyAgainReplacesItsReference) {
  TIntegerList l;
  l.Add(5);
  l.Add(7, 2);
  l.Add(5, 9);
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.CommaText(), "5,7");
  EXPECT_EQ(l.ValueList(), "5=9,7=2");
  EXPECT_TRUE(l.InList(7));
  EXPECT_FALSE(l.InList(6));
  EXPECT_EQ(l.xxGetRef(5), 9);
  EXPECT_EQ(l.xxGetRef(6), -1);
  l.SetDefaultRef(0);
  EXPECT_EQ(l.xxGetRef(6), 0);
  for (int32_t i : {-1, 2}) EXPECT_EQ(l.xxGetVal(i), 0) << i;
  EXPECT_EQ(l.xxGetVal(1), 7);

  TIntegerList other;
  other.Add(7, 3);
  other.Add(1, 4);
  l.Merge(other);
  EXPECT_EQ(l.ValueList(), "5=9,7=3,1=4");
  l.Merge(l);
  EXPECT_EQ(l.ValueList(), "5=9,7=3,1=4");
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.CommaText(), "");
  EXPECT_FALSE(l.InList(5)) << "the index is cleared with the nodes";
}

TEST(IntegerList, TextsAreReadItemByItem) {
  struct TCase {
    const char* Text;
    bool AsValueList;
    const char* ValueList;  // what the list holds afterwards
  };
  const TCase cases[] = {
      {"3, x, 4 4", false, "3=0,4=0"},  // x skipped, the second 4 merges into the first
      {"", false, ""},
      {"$10,\"7\",", false, "16=0,7=0"},  // the integer form's hexadecimal; quotes removed
      {"5=9,7=2", true, "5=9,7=2"},
      {"5=9,x=1,6=y,8,=3,9=-1", true, "5=9,9=-1"},
      {"1=2=3", true, ""},  // the part after the first "=" is no integer
  };
  for (const TCase& c : cases) {
    TIntegerList l;
    l.Add(99);
    if (c.AsValueList) {
      l.SetValueList(c.Text);
    } else {
      l.SetCommaText(c.Text);
    }
    EXPECT_EQ(l.ValueList(), c.ValueList) << c.Text;
  }
}

TEST(StringRefList, KeysIgnoreCaseAndKeepTheirFirstSpelling) {
  TStringRefList l;
  l.Add("Fiction", 1);
  l.Add("fiction", 2);
  EXPECT_EQ(l.Count(), 1);
  EXPECT_EQ(l.xxGetVal(0), "Fiction");
  EXPECT_EQ(l.xxGetRef("FICTION"), 2);
  EXPECT_EQ(l.xxGetRef("Poetry"), -1);
  l.SetDefaultRef(7);
  EXPECT_EQ(l.xxGetRef("Poetry"), 7);
  for (int32_t i : {-1, 1}) EXPECT_EQ(l.xxGetVal(i), "") << i;
  // Only A-Z fold: accented capitals are other keys.
  l.Add("\xC3\x89t\xC3\xA9", 3);
  EXPECT_EQ(l.xxGetRef("\xC3\xA9T\xC3\xA9"), 7);
  EXPECT_EQ(l.xxGetRef("\xC3\x89T\xC3\xA9"), 3);
}

TEST(StringRefList, CommaTextQuotesEveryValueAndReadsBack) {
  TStringRefList l;
  l.Add("a", 1);
  l.Add("b\"c", 2);
  l.Add("two words", 3);
  EXPECT_EQ(l.CommaText(), "\"a\",\"b\"\"c\",\"two words\"");
  EXPECT_EQ(l.ValueList(), "\"a\"=1,\"b\"\"c\"=2,\"two words\"=3");

  TStringRefList back;
  back.SetDefaultRef(5);
  back.SetCommaText(l.CommaText());
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back.xxGetVal(1), "b\"c");
  EXPECT_EQ(back.xxGetVal(2), "two words");
  EXPECT_EQ(back.xxGetRef("A"), 5) << "read items take DefaultRef";

  // A value list written by the list does not read back: each quoted key splits off from its
  // "=" part, so the list is cleared and nothing is added.
  back.SetValueList(l.ValueList());
  EXPECT_EQ(back.Count(), 0);
}

TEST(StringRefList, TextsAreReadItemByItem) {
  struct TCase {
    const char* Text;
    bool AsValueList;
    const char* ValueList;
  };
  const TCase cases[] = {
      {"x, ,\"\", \" y \",X", false, "\"x\"=-1,\"y\"=-1"},  // blanks and empty items skipped, X merges
      {"\"\"\"q\"\"\"", false, "\"q\"=-1"},  // quoted twice: one pair of quotes goes in each reading
      {"a=1,b=x,=3,c=4", true, "\"a\"=1,\"c\"=4"},
      {"\"k=1\"", true, "\"k\"=1"},  // the quotes go with the comma text, the "=" stays in the item
  };
  for (const TCase& c : cases) {
    TStringRefList l;
    l.Add("old", 1);
    if (c.AsValueList) {
      l.SetValueList(c.Text);
    } else {
      l.SetCommaText(c.Text);
    }
    EXPECT_EQ(l.ValueList(), c.ValueList) << c.Text;
  }
}

TEST(KeyedLists, ManyKeysKeepOrderAndReferences) {
  // The thesaurus adds about a hundred thousand keys; every one must still be found.
  constexpr int32_t kCount = 100000;
  TIntegerList ints;
  TStringRefList strs;
  for (int32_t i = 0; i < kCount; ++i) {
    ints.Add(i * 7, i);
    strs.Add("Term " + std::to_string(i), i);
  }
  for (int32_t i = 0; i < kCount; i += 997) {
    EXPECT_EQ(ints.xxGetRef(i * 7), i);
    EXPECT_EQ(ints.xxGetVal(i), i * 7);
    EXPECT_EQ(strs.xxGetRef("TERM " + std::to_string(i)), i);
  }
  EXPECT_EQ(ints.Count(), kCount);
  EXPECT_EQ(strs.Count(), kCount);
}

}  // namespace
