/*
 * Exercises the XML helpers through gtest cases: documents are built with XMLnewDoc or parsed by
 * the local Parse helper, changed through the setters, and read back through the getters,
 * XMLtoText or a saved and reloaded file. Each case builds its own documents. The reals test
 * changes the process-wide format settings, but only inside TScopedFormatSettings scopes. Failures
 * are expected as ELVException, and several cases check that a failed load keeps the target's
 * earlier content.
 */
#include "common/lcXMLutils.h"

#include <gtest/gtest.h>

#include "common/lcExceptions.h"
#include "common/lcFormatSettings.h"
#include "tests/TestUtil.h"

namespace {

// Starts from a document rooted at "root" and loads the text over it; a parse error throws out of
// here, so callers must pass well-formed text.
TXMLDocument Parse(const char* text) {
  TXMLDocument d = XMLnewDoc("root");
  XMLloadText(d, text);
  return d;
}

TEST(XMLdocs, NewDocRootName) {
  // A blank or empty name falls back to "root", and blanks around a name are trimmed, as the "
  // info " case shows.
  EXPECT_STREQ(XMLroot(XMLnewDoc("  ")).name(), "root");
  EXPECT_STREQ(XMLroot(XMLnewDoc("")).name(), "root");
  EXPECT_STREQ(XMLroot(XMLnewDoc(" info ")).name(), "info");
  // An empty root saves as a self-closed tag and a newline; the later XMLtoText comparisons rely
  // on this exact layout.
  EXPECT_EQ(XMLtoText(XMLnewDoc("root")), "<root />\n");
}

TEST(XMLdocs, FindChildIgnoresCaseFirstWins) {
  auto d = Parse("<root><Name>first</Name><name>second</name><t>text</t></root>");
  // Lookup ignores case and takes the first match in document order, so "NAME" finds <Name>
  // holding "first", not <name>.
  EXPECT_EQ(XMLgetText(XMLroot(d), "NAME", ""), "first");
  EXPECT_FALSE(XMLfindChild(XMLfindChild(XMLroot(d), "t"), "x"));  // a text element has no children
  // A null parent gives a null result instead of throwing.
  EXPECT_FALSE(XMLfindChild(TXMLNode(), "x"));
}

TEST(XMLvalues, GetTextDefaultsAndTrimming) {
  auto d = Parse("<root><empty/><spaced>  x </spaced><cdata><![CDATA[ c ]]></cdata></root>");
  TXMLNode r = XMLroot(d);
  // An element with no text counts as missing, so the default is returned.
  EXPECT_EQ(XMLgetText(r, "empty", "def"), "def");
  EXPECT_EQ(XMLgetText(r, "spaced", "def"), "x");
  // CDATA content is read like plain text and trimmed the same way.
  EXPECT_EQ(XMLgetText(r, "cdata", ""), "c");
  EXPECT_EQ(XMLgetText(r, "missing", " d "), "d");           // existing parent: the default is trimmed
  EXPECT_EQ(XMLgetText(TXMLNode(), "missing", " d "), " d ");  // missing parent: unchanged
  std::string t = "keep";
  // A failed try leaves the output variable as it was rather than writing the default into it.
  EXPECT_FALSE(XMLtryGetText(TXMLNode(), "x", t, "d"));
  EXPECT_EQ(t, "keep");
}

TEST(XMLvalues, ChildHoldingElementsFails) {
  auto d = Parse("<root><mixed><a>1</a></mixed></root>");
  // A child holding elements is no text value, so both reading and writing it throw.
  EXPECT_THROW(XMLgetText(XMLroot(d), "mixed", ""), ELVException);
  EXPECT_THROW(XMLsetText(XMLroot(d), "mixed", "x"), ELVException);
  EXPECT_TRUE(XMLroot(d).attribute("changed"));  // the setter stamped before it failed
}

TEST(XMLvalues, TypedReadsTable) {
  // Each row gives one stored text and what the bool, 32-bit and 64-bit getters return with
  // defaults true, -1 and -1; a -1 means the read fell back.
  struct Case {
    const char* text;
    bool b;
    int32_t i;
    int64_t i64;
  };
  // Worked rows: "yes" and "" are no bool words, so true stays; "0x1F" and "$ff" read as 31 and
  // 255; "12 x" has trailing text and fails every integer read; 99999999999 does not fit int32, so
  // that column keeps -1, but it fits int64.
  const Case cases[] = {
      {"TRUE", true, -1, -1},   {"1", true, 1, 1},       {"false", false, -1, -1}, {"0", false, 0, 0},
      {"yes", true, -1, -1},    {"", true, -1, -1},      {"0x1F", true, 31, 31},   {"$ff", true, 255, 255},
      {"12 x", true, -1, -1},   {"99999999999", true, -1, 99999999999LL},
  };
  for (const Case& c : cases) {
    auto d = XMLnewDoc("root");
    // A fresh document per row keeps rows apart; the setter creates child "v" on first use.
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
  // Expected texts keep at most 15 significant digits and switch to an E exponent without plus
  // sign or padding for very large or small values: 1e20 gives "1E20", 0.00001 stays decimal, and
  // the 16-digit value rounds to "1.23456789012346E15".
  const Case cases[] = {
      {0.5, "0.5"},        {43831.5, "43831.5"},       {0, "0"},          {-2.25, "-2.25"},
      {1e20, "1E20"},      {1.5e-7, "1.5E-7"},          {0.00001, "0.00001"}, {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"},      {1.0 / 3, "0.333333333333333"},
  };
  for (const Case& c : cases) EXPECT_EQ(XMLfromReal(c.v), c.text);

  // A copy of the current settings differing only in the decimal separator.
  TFormatSettings comma = FormatSettings();
  comma.DecimalSeparator = ',';
  {
    // The scope installs the comma settings until the closing brace; writes inside must still
    // produce a point.
    TScopedFormatSettings scope(comma);
    auto d = XMLnewDoc("root");
    XMLsetReal(XMLroot(d), "half", 0.5);
    EXPECT_EQ(XMLgetText(XMLroot(d), "half", ""), "0.5");
    // Reading also accepts the active comma, so "1,5" reads as 1.5 here.
    XMLsetText(XMLroot(d), "c", "1,5");
    EXPECT_DOUBLE_EQ(XMLgetReal(XMLroot(d), "c", -1), 1.5);
    EXPECT_DOUBLE_EQ(XMLgetReal(XMLroot(d), "half", -1), 0.5);
  }
  TFormatSettings point = FormatSettings();
  point.DecimalSeparator = '.';
  TScopedFormatSettings scope(point);
  auto d = XMLnewDoc("root");
  // Under point settings the comma text is no number, so the getter returns its default instead of
  // throwing.
  XMLsetText(XMLroot(d), "c", "1,5");
  EXPECT_DOUBLE_EQ(XMLgetReal(XMLroot(d), "c", -1), -1);
  // The bare converter throws on bad text, while the Def variant gives its default for blank
  // input.
  EXPECT_THROW(XMLtoReal("abc"), ELVException);
  EXPECT_DOUBLE_EQ(XMLtoRealDef("  ", 7), 7);
}

TEST(XMLattrs, EmptyValueIsNotMissing) {
  auto d = Parse("<root a=\"\" b=\" x \" n=\"12\"/>");
  TXMLNode r = XMLroot(d);
  // A present but empty attribute returns "" rather than the default, yet that empty text is no
  // integer, so the integer read gives 9.
  EXPECT_EQ(XMLgetAttr(r, "a", "def"), "");
  EXPECT_EQ(XMLgetAttrInteger(r, "a", 9), 9);
  EXPECT_EQ(XMLgetAttr(r, "b", ""), "x");
  EXPECT_EQ(XMLgetAttr(r, "B", "def"), "def");  // attribute names are exact
  EXPECT_EQ(XMLgetAttrInteger(r, "n", 0), 12);
  EXPECT_EQ(XMLgetAttrInteger(r, "missing", 5), 5);
}

TEST(XMLsetters, StampTheRootOnce) {
  auto d = XMLnewDoc("root");
  // Both intermediate elements are created on demand, so grand sits two levels below the root.
  TXMLNode grand = XMLensureChild(XMLensureChild(XMLroot(d), "a"), "b");
  XMLsetAttr(grand, "x", "  v  ");
  EXPECT_EQ(XMLgetAttr(grand, "x", ""), "v");
  // Only the root carries the stamp, not the changed node's parent.
  EXPECT_FALSE(grand.parent().attribute("changed"));
  int64_t stamp = XMLgetAttrInt64(XMLroot(d), "changed", 0);
  // The stamp counts seconds; Now() counts days, so times 86400 gives the same unit, with five
  // seconds allowed for the run.
  EXPECT_NEAR(static_cast<double>(stamp), Now() * 86400.0, 5.0);

  XMLsetText(XMLroot(d), "Name", "one");
  // The second set finds "Name" ignoring case and overwrites it instead of adding a sibling,
  // keeping the first spelling.
  XMLsetText(XMLroot(d), "NAME", "two");
  int children = 0;
  for (TXMLNode c : XMLroot(d).children()) children += c.name() == std::string("Name");
  EXPECT_EQ(children, 1);
  EXPECT_EQ(XMLgetText(XMLroot(d), "name", ""), "two");
  // An empty text keeps the element but leaves it with no text node.
  XMLsetText(XMLroot(d), "Name", "");
  EXPECT_FALSE(XMLfindChild(XMLroot(d), "Name").first_child());
  // After three sets the root's first attribute is still the single "changed" stamp.
  EXPECT_STREQ(XMLroot(d).first_attribute().name(), "changed");
}

TEST(XMLcopy, CopiesAsDescribed) {
  auto src = Parse("<src a=\"1\"><t b=\"2\">text</t><u><v>inner</v></u></src>");
  auto dst = Parse("<dst old=\"x\"><gone/></dst>");
  // The target's old attributes and children are replaced; only the node passed in takes the
  // source's attributes, so the copied <t> loses b, and the target keeps its own name.
  XMLcopyNode(XMLroot(src), XMLroot(dst));
  EXPECT_EQ(XMLtoText(dst),
            "<dst a=\"1\">\n  <t>text</t>\n  <u>\n    <v>inner</v>\n  </u>\n</dst>\n");
}

TEST(XMLfiles, ParseErrorsNameThePositionAndKeepTheDocument) {
  auto d = Parse("<root><keep/></root>");
  try {
    // The mismatched </b> is on the text's second line, which the message must name.
    XMLloadText(d, "<root>\n  <a></b>\n</root>");
    FAIL();
  } catch (const ELVException& e) {
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
  }
  // The failed load kept the earlier content, so <keep/> is still found.
  EXPECT_TRUE(XMLfindChild(XMLroot(d), "keep"));
  // Empty text and two top-level elements are both refused.
  EXPECT_THROW(XMLloadText(d, ""), ELVException);
  EXPECT_THROW(XMLloadText(d, "<a/><b/>"), ELVException);

  testutil::TTempDir dir;
  std::string f = dir.File("doc.xml");
  XMLsaveFile(d, f);
  auto back = XMLnewDoc("x");
  XMLloadFile(back, f);
  // Saving and reloading through a file must reproduce the same text.
  EXPECT_EQ(XMLtoText(back), XMLtoText(d));
  try {
    // The message must carry the file name.
    XMLloadFile(back, dir.File("missing.xml"));
    FAIL();
  } catch (const ELVException& e) {
    EXPECT_NE(std::string(e.what()).find("missing.xml"), std::string::npos);
  }
}

TEST(XMLfiles, TextIsUTF8WhateverItsDeclarationSaysFilesAreReadByTheirBytes) {
  auto d = XMLnewDoc("x");
  // Text given in memory is taken as UTF-8 whatever its declaration names, so its bytes come back
  // unchanged.
  XMLloadText(d, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xC3\xA9</r>");
  EXPECT_STREQ(XMLroot(d).child_value(), "caf\xC3\xA9");

  testutil::TTempDir dir;
  std::string f = dir.File("latin1.xml");
  // A file with the same declaration is decoded by its bytes, giving the same UTF-8 text as the
  // in-memory case.
  testutil::WriteFile(f, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xE9</r>");
  XMLloadFile(d, f);
  EXPECT_STREQ(XMLroot(d).child_value(), "caf\xC3\xA9");
}

// Every encoding a catalogue may come in: the bytes of a file and the text read from it, or the
// words the load error must hold. The title is «Café “quoted” €» wherever the encoding has it.
TEST(XMLfiles, FilesAreDecodedAsTheyAnnounceOrRefusedByName) {
  // Splits each char16_t into two bytes, high first when be is set, after the matching byte-order
  // mark when mark is set.
  auto utf16 = [](std::u16string_view text, bool be, bool mark) {
    std::string out = mark ? (be ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char16_t u : text) {
      char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      out += be ? hi : lo;
      out += be ? lo : hi;
    }
    return out;
  };
  // Builds 8-bit text with a declaration naming encoding, a CR LF, then the title in <r><t>.
  auto decl = [](const std::string& encoding, const std::string& title) {
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\r\n<r><t>" + title + "</t></r>";
  };
  const std::string kTitle = "Caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC";
  struct TCase {
    std::string Name, Bytes, Title, Error;
  };
  const TCase cases[] = {
      {"windows-1252", decl("windows-1252", "Caf\xE9 \x93quoted\x94 \x80"), kTitle, ""},
      {"cp1252, any case", decl("CP1252", "Caf\xE9 \x93quoted\x94 \x80"), kTitle, ""},
      {"ISO-8859-1", decl("iso-8859-1", "Caf\xE9 \xA4 \x93"), "Caf\xC3\xA9 \xC2\xA4 \xC2\x93", ""},
      {"ISO-8859-15", decl("ISO-8859-15", "Caf\xE9 \xA4 \xBD"), "Caf\xC3\xA9 \xE2\x82\xAC \xC5\x93", ""},
      {"US-ASCII", decl("us-ascii", "Cafe"), "Cafe", ""},
      {"UTF-8 declared", decl("UTF-8", kTitle), kTitle, ""},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + decl("windows-1252", kTitle), kTitle, ""},
      {"UTF-16LE with a mark", utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r><t>Caf\u00E9 \u201Cquoted\u201D \u20AC</t></r>", false, true), kTitle, ""},
      {"UTF-16BE with a mark", utf16(u"<r><t>Caf\u00E9 \u201Cquoted\u201D \u20AC</t></r>", true, true), kTitle, ""},
      {"UTF-16LE without", utf16(u"\r\n<r><t>Caf\u00E9 \u201Cquoted\u201D \u20AC</t></r>", false, false), kTitle, ""},
      {"UTF-16BE without", utf16(u"<?xml version=\"1.0\"?><r><t>Caf\u00E9 \u201Cquoted\u201D \u20AC</t></r>", true, false), kTitle, ""},
      {"no declaration, UTF-8", "<r><t>" + kTitle + "</t></r>", kTitle, ""},
      {"no declaration, a Windows export", "<r><t>Caf\xE9 \x93quoted\x94 \x80</t></r>", kTitle, ""},
      {"unknown encoding", decl("koi8-r", "x"), "", "the encoding \"koi8-r\" is not supported"},
      {"US-ASCII with a byte above 127", decl("US-ASCII", "\r\nCaf\xE9"), "", "not valid \"US-ASCII\" text at line 3, column 4"},
      {"declared UTF-8 but is not", decl("utf-8", "Caf\xE9"), "", "not valid \"utf-8\" text"},
      {"declared UTF-16 in 8-bit text", decl("UTF-16", "x"), "", "declares \"UTF-16\" but is not written in UTF-16"},
      {"a lone surrogate", utf16(u"<r><t>\xD800</t></r>", false, true), "", "not valid UTF-16LE text"},
  };
  testutil::TTempDir dir;
  std::string f = dir.File("catalogue.xml");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // One path serves every row, overwritten before each load.
    testutil::WriteFile(f, c.Bytes);
    // Starting from a root named keep lets a failed load be shown to leave the document alone.
    auto d = Parse("<keep/>");
    if (c.Error.empty()) {
      ASSERT_NO_THROW(XMLloadFile(d, f));
      EXPECT_EQ(XMLgetText(XMLroot(d), "t", ""), c.Title);
      continue;
    }
    try {
      XMLloadFile(d, f);
      ADD_FAILURE() << "loaded";
    } catch (const ELVException& e) {
      EXPECT_NE(std::string(e.what()).find(c.Error), std::string::npos) << e.what();
      // Errors must also name the file path.
      EXPECT_NE(std::string(e.what()).find(f), std::string::npos) << e.what();
    }
    EXPECT_STREQ(XMLroot(d).name(), "keep");
  }
}

// A reply or catalogue nests tens of thousands of levels in a few hundred kilobytes; copying,
// clearing and dropping it must cost no stack.
TEST(XMLdocs, DeepDocumentsAreCopiedAndCleared) {
  // With the root's text node the walk below takes levels + 1 first-child steps.
  const size_t levels = 200000;
  std::string text = "<root a=\"1\">";
  for (size_t i = 0; i < levels; ++i) text += "<n>";
  text += "x";
  for (size_t i = 0; i < levels; ++i) text += "</n>";
  text += "</root>";
  auto deep = Parse(text.c_str());
  auto copy = XMLnewDoc("copy");
  XMLcopyNode(XMLroot(deep), XMLroot(copy));
  size_t depth = 0;
  TXMLNode n = XMLroot(copy);
  // Descends by first child in a loop, counting steps.
  while (TXMLNode c = n.first_child()) {
    n = c;
    ++depth;
  }
  EXPECT_EQ(depth, levels + 1);  // the last level's text
  EXPECT_STREQ(n.value(), "x");
  EXPECT_EQ(XMLgetAttr(XMLroot(copy), "a", ""), "1");
  EXPECT_EQ(XMLtoText(copy).size(), text.size());  // written unindented, as long as the source
  XMLcopyNode(XMLroot(copy), XMLroot(deep));  // the copy replaces a deep target
  // Clearing removes both the root's children and its attributes.
  XMLclearNode(XMLroot(deep));
  EXPECT_FALSE(XMLroot(deep).first_child());
  EXPECT_FALSE(XMLroot(deep).first_attribute());
  // Closing the deep copy covers dropping, the third operation the heading comment names.
  XMLcloseDoc(copy);
}

TEST(XMLnames, NamesThatAreNotXMLAreRefused) {
  // Bad names: empty, blanks, markup characters, a leading digit or hyphen, a quote, and two
  // raw-byte names.
  for (const char* bad : {"", " ", "a b", "<", "a<b", "1a", "-a", "a\"", "\xFF", "caf\xC3"}) {
    SCOPED_TRACE(bad);
    auto d = XMLnewDoc("root");
    EXPECT_THROW(XMLensureChild(XMLroot(d), bad), ELVException);
    EXPECT_THROW(XMLsetText(XMLroot(d), bad, "v"), ELVException);
    EXPECT_THROW(XMLsetAttr(XMLroot(d), bad, "v"), ELVException);
    // A refused name must leave no half-made child.
    EXPECT_FALSE(XMLroot(d).first_child());
  }
  EXPECT_THROW(XMLnewDoc("a b"), ELVException);
  auto d = XMLnewDoc("root");
  // Accepted: an underscore start, a namespace colon, hyphen, dot and digit after the first
  // character, and non-ASCII names in UTF-8.
  for (const char* good : {"a", "_x", "ns:a", "a-b.c9", "caf\xC3\xA9", "\xE6\x97\xA5"}) {
    XMLsetText(XMLroot(d), good, "v");
    XMLsetAttr(XMLroot(d), good, "v");
  }
  auto back = XMLnewDoc("x");
  ASSERT_NO_THROW(XMLloadText(back, XMLtoText(d)));  // what was accepted saves as text that parses
  EXPECT_EQ(XMLgetText(XMLroot(back), "caf\xC3\xA9", ""), "v");
}

TEST(XMLvalues, ReplyGettersFallBackWhereElementsStandForValues) {
  // n holds only an element, t mixes text with an element, and v holds padded digits.
  auto d = Parse("<root><n><a/></n><t>x<b/></t><v> 12 </v></root>");
  TXMLNode r = XMLroot(d);
  // Where XMLgetText throws for such children, the read getters return the default, trimmed
  // because the parent exists.
  EXPECT_EQ(XMLreadText(r, "n", " def "), "def");
  EXPECT_EQ(XMLreadText(r, "t", "def"), "def");
  EXPECT_EQ(XMLreadInteger(r, "n", 7), 7);
  EXPECT_EQ(XMLreadInt64(r, "t", 8), 8);
  EXPECT_TRUE(XMLreadBool(r, "n", true));
  EXPECT_DOUBLE_EQ(XMLreadReal(r, "n", 1.5), 1.5);
  EXPECT_EQ(XMLreadInteger(r, "v", 0), 12);  // values read as XMLgetInteger reads them
  // As with XMLgetText, a null parent returns the default untrimmed.
  EXPECT_EQ(XMLreadText(TXMLNode(), "v", " d "), " d ");
}

}  // namespace
