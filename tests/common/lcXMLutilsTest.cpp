#include "common/lcXMLutils.h"

#include <gtest/gtest.h>

#include "common/lcExceptions.h"
#include "common/lcFormatSettings.h"
#include "tests/TestUtil.h"

namespace {

TXMLDocument Parse(const char* text) {
  TXMLDocument d = XMLnewDoc("root");
  XMLloadText(d, text);
  return d;
}

TEST(XMLdocs, NewDocRootName) {
  EXPECT_STREQ(XMLroot(XMLnewDoc("  ")).name(), "root");
  EXPECT_STREQ(XMLroot(XMLnewDoc("")).name(), "root");
  EXPECT_STREQ(XMLroot(XMLnewDoc(" info ")).name(), "info");
  EXPECT_EQ(XMLtoText(XMLnewDoc("root")), "<root />\n");
}

TEST(XMLdocs, FindChildIgnoresCaseFirstWins) {
  auto d = Parse("<root><Name>first</Name><name>second</name><t>text</t></root>");
  EXPECT_EQ(XMLgetText(XMLroot(d), "NAME", ""), "first");
  EXPECT_FALSE(XMLfindChild(XMLfindChild(XMLroot(d), "t"), "x"));  // a text element has no children
  EXPECT_FALSE(XMLfindChild(TXMLNode(), "x"));
}

TEST(XMLvalues, GetTextDefaultsAndTrimming) {
  auto d = Parse("<root><empty/><spaced>  x </spaced><cdata><![CDATA[ c ]]></cdata></root>");
  TXMLNode r = XMLroot(d);
  EXPECT_EQ(XMLgetText(r, "empty", "def"), "def");
  EXPECT_EQ(XMLgetText(r, "spaced", "def"), "x");
  EXPECT_EQ(XMLgetText(r, "cdata", ""), "c");
  EXPECT_EQ(XMLgetText(r, "missing", " d "), "d");           // existing parent: the default is trimmed
  EXPECT_EQ(XMLgetText(TXMLNode(), "missing", " d "), " d ");  // missing parent: unchanged
  std::string t = "keep";
  EXPECT_FALSE(XMLtryGetText(TXMLNode(), "x", t, "d"));
  EXPECT_EQ(t, "keep");
}

TEST(XMLvalues, ChildHoldingElementsFails) {
  auto d = Parse("<root><mixed><a>1</a></mixed></root>");
  EXPECT_THROW(XMLgetText(XMLroot(d), "mixed", ""), ELVException);
  EXPECT_THROW(XMLsetText(XMLroot(d), "mixed", "x"), ELVException);
  EXPECT_TRUE(XMLroot(d).attribute("changed"));  // the setter stamped before it failed
}

TEST(XMLvalues, TypedReadsTable) {
  struct Case {
    const char* text;
    bool b;
    int32_t i;
    int64_t i64;
  };
  const Case cases[] = {
      {"TRUE", true, -1, -1},   {"1", true, 1, 1},       {"false", false, -1, -1}, {"0", false, 0, 0},
      {"yes", true, -1, -1},    {"", true, -1, -1},      {"0x1F", true, 31, 31},   {"$ff", true, 255, 255},
      {"12 x", true, -1, -1},   {"99999999999", true, -1, 99999999999LL},
  };
  for (const Case& c : cases) {
    auto d = XMLnewDoc("root");
    XMLsetText(XMLroot(d), "v", c.text);
    EXPECT_EQ(XMLgetBool(XMLroot(d), "v", true), c.b) << c.text;
    EXPECT_EQ(XMLgetInteger(XMLroot(d), "v", -1), c.i) << c.text;
    EXPECT_EQ(XMLgetInt64(XMLroot(d), "v", -1), c.i64) << c.text;
  }
}

TEST(XMLvalues, RealsUsePointWhateverTheLocale) {
  struct Case {
    double v;
    const char* text;
  };
  const Case cases[] = {
      {0.5, "0.5"},        {43831.5, "43831.5"},       {0, "0"},          {-2.25, "-2.25"},
      {1e20, "1E20"},      {1.5e-7, "1.5E-7"},          {0.00001, "0.00001"}, {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"},      {1.0 / 3, "0.333333333333333"},
  };
  for (const Case& c : cases) EXPECT_EQ(XMLfromReal(c.v), c.text);

  TFormatSettings comma = FormatSettings();
  comma.DecimalSeparator = ',';
  {
    TScopedFormatSettings scope(comma);
    auto d = XMLnewDoc("root");
    XMLsetReal(XMLroot(d), "half", 0.5);
    EXPECT_EQ(XMLgetText(XMLroot(d), "half", ""), "0.5");
    XMLsetText(XMLroot(d), "c", "1,5");
    EXPECT_DOUBLE_EQ(XMLgetReal(XMLroot(d), "c", -1), 1.5);
    EXPECT_DOUBLE_EQ(XMLgetReal(XMLroot(d), "half", -1), 0.5);
  }
  TFormatSettings point = FormatSettings();
  point.DecimalSeparator = '.';
  TScopedFormatSettings scope(point);
  auto d = XMLnewDoc("root");
  XMLsetText(XMLroot(d), "c", "1,5");
  EXPECT_DOUBLE_EQ(XMLgetReal(XMLroot(d), "c", -1), -1);
  EXPECT_THROW(XMLtoReal("abc"), ELVException);
  EXPECT_DOUBLE_EQ(XMLtoRealDef("  ", 7), 7);
}

TEST(XMLattrs, EmptyValueIsNotMissing) {
  auto d = Parse("<root a=\"\" b=\" x \" n=\"12\"/>");
  TXMLNode r = XMLroot(d);
  EXPECT_EQ(XMLgetAttr(r, "a", "def"), "");
  EXPECT_EQ(XMLgetAttrInteger(r, "a", 9), 9);
  EXPECT_EQ(XMLgetAttr(r, "b", ""), "x");
  EXPECT_EQ(XMLgetAttr(r, "B", "def"), "def");  // attribute names are exact
  EXPECT_EQ(XMLgetAttrInteger(r, "n", 0), 12);
  EXPECT_EQ(XMLgetAttrInteger(r, "missing", 5), 5);
}

TEST(XMLsetters, StampTheRootOnce) {
  auto d = XMLnewDoc("root");
  TXMLNode grand = XMLensureChild(XMLensureChild(XMLroot(d), "a"), "b");
  XMLsetAttr(grand, "x", "  v  ");
  EXPECT_EQ(XMLgetAttr(grand, "x", ""), "v");
  EXPECT_FALSE(grand.parent().attribute("changed"));
  int64_t stamp = XMLgetAttrInt64(XMLroot(d), "changed", 0);
  EXPECT_NEAR(static_cast<double>(stamp), Now() * 86400.0, 5.0);

  XMLsetText(XMLroot(d), "Name", "one");
  XMLsetText(XMLroot(d), "NAME", "two");
  int children = 0;
  for (TXMLNode c : XMLroot(d).children()) children += c.name() == std::string("Name");
  EXPECT_EQ(children, 1);
  EXPECT_EQ(XMLgetText(XMLroot(d), "name", ""), "two");
  XMLsetText(XMLroot(d), "Name", "");
  EXPECT_FALSE(XMLfindChild(XMLroot(d), "Name").first_child());
  EXPECT_STREQ(XMLroot(d).first_attribute().name(), "changed");
}

TEST(XMLcopy, CopiesAsDescribed) {
  auto src = Parse("<src a=\"1\"><t b=\"2\">text</t><u><v>inner</v></u></src>");
  auto dst = Parse("<dst old=\"x\"><gone/></dst>");
  XMLcopyNode(XMLroot(src), XMLroot(dst));
  EXPECT_EQ(XMLtoText(dst),
            "<dst a=\"1\">\n  <t>text</t>\n  <u>\n    <v>inner</v>\n  </u>\n</dst>\n");
}

TEST(XMLfiles, ParseErrorsNameThePositionAndKeepTheDocument) {
  auto d = Parse("<root><keep/></root>");
  try {
    XMLloadText(d, "<root>\n  <a></b>\n</root>");
    FAIL();
  } catch (const ELVException& e) {
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(XMLfindChild(XMLroot(d), "keep"));
  EXPECT_THROW(XMLloadText(d, ""), ELVException);
  EXPECT_THROW(XMLloadText(d, "<a/><b/>"), ELVException);

  testutil::TTempDir dir;
  std::string f = dir.File("doc.xml");
  XMLsaveFile(d, f);
  auto back = XMLnewDoc("x");
  XMLloadFile(back, f);
  EXPECT_EQ(XMLtoText(back), XMLtoText(d));
  try {
    XMLloadFile(back, dir.File("missing.xml"));
    FAIL();
  } catch (const ELVException& e) {
    EXPECT_NE(std::string(e.what()).find("missing.xml"), std::string::npos);
  }
}

TEST(XMLfiles, TextIsUTF8WhateverItsDeclarationSaysFilesAreReadByTheirBytes) {
  auto d = XMLnewDoc("x");
  XMLloadText(d, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xC3\xA9</r>");
  EXPECT_STREQ(XMLroot(d).child_value(), "caf\xC3\xA9");

  testutil::TTempDir dir;
  std::string f = dir.File("latin1.xml");
  testutil::WriteFile(f, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xE9</r>");
  XMLloadFile(d, f);
  EXPECT_STREQ(XMLroot(d).child_value(), "caf\xC3\xA9");
}

}  // namespace
