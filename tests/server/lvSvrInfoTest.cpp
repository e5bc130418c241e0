// The server information record: its reset state, section look-ups, external engines, comma
// lists and the XML, file and text exchange forms.
#include <gtest/gtest.h>

#include "common/lcExceptions.h"
#include "common/lcFormatSettings.h"
#include "common/lcSystemInfo.h"
#include "server/lvSvrInfo.h"
#include "tests/TestUtil.h"

namespace {

using testutil::TTempDir;

// Bit d of a closed-days mask: bit (d mod 8) of byte (d div 8).
bool MaskBit(const std::string& hex, int d) {
  std::string byte = hex.substr(static_cast<size_t>(d / 8) * 2, 2);
  return (std::stoi(byte, nullptr, 16) >> (d % 8)) & 1;
}

std::vector<std::string> SectionNames(TSvrInfo& si) {
  std::vector<std::string> names;
  for (TXMLNode n : XMLroot(si.Doc()).children()) names.emplace_back(n.name());
  return names;
}

// Each test builds a fresh TSvrInfo, whose constructor leaves the reset state that this test reads
// back.
TEST(SvrInfo, ResetValues) {
  TSvrInfo si;
  // Checked first: reading a section the document lacks appends it.
  EXPECT_FALSE(XMLgetAttr(XMLroot(si.Doc()), "changed", "").empty());
  // The reset creates these thirteen sections in this order under the root; later look-ups can
  // only append after them.
  EXPECT_EQ(SectionNames(si),
            (std::vector<std::string>{"Communications", "Server", "System", "Libraries", "LDD", "SCIS", "SIP2", "Proxy",
                                      "Calendar", "Barcode", "Lists", "DisplayName", "External"}));
  EXPECT_EQ(si.XMLport(), 16001);
  EXPECT_EQ(si.SVRport(), 16002);
  EXPECT_EQ(si.DBport(), 16000);
  EXPECT_EQ(si.SVRiplist(), LocalAddressList);
  EXPECT_EQ(si.LibVirtualID(), 3u);
  EXPECT_EQ(si.LibLostID(), 1u);
  EXPECT_EQ(si.LibWorkroomID(), 4u);
  EXPECT_EQ(si.LibMainID(), 0u);
  EXPECT_EQ(si.LibOrderedName(), "Ordered");
  EXPECT_EQ(si.SCISport(), 7090);
  EXPECT_EQ(si.SCISdb(), "voyager");
  EXPECT_EQ(si.SIP2port(), 7060);
  EXPECT_EQ(si.SIP2clients(), "127.0.0.1");
  EXPECT_EQ(si.ProxyPort(), 8080);
  EXPECT_EQ(si.GrossOverDueDays(), 14);
  EXPECT_TRUE(si.UsingPhotos());
  EXPECT_FALSE(si.SVRready());
  EXPECT_DOUBLE_EQ(si.BackupLast(), NullDate());
  // CollNames is indexed from 1, and its reset names are the position numbers "1" to "32".
  EXPECT_EQ(si.CollNames[1], "1");
  EXPECT_EQ(si.CollNames[32], "32");
  // Index 33 is one past the last collection, so it throws ELVException rather than growing the
  // array.
  EXPECT_THROW(si.CollNames[33], ELVException);
  EXPECT_EQ(ListToCommaText(si.Searchable), "dewey,title,author,gmd,series,subject,subtitle,respillus,notes");
  EXPECT_EQ(ListToCommaText(si.StopWords), "title,author,gmd");
  EXPECT_TRUE(si.SearchMulti.empty());

  // The reset writes the version and due dates under names the getters do not read.
  EXPECT_EQ(si.SVRver(), "");
  EXPECT_EQ(XMLgetText(XMLrootChild(si.Doc(), "Server"), "DBver", ""), "?");
  EXPECT_FALSE(si.EnforceLDD());
  EXPECT_EQ(XMLgetText(XMLrootChild(si.Doc(), "LDD"), "Enforce", ""), "1");
  // The reset term date is 30 December of the year on the object's own clock, not a fixed year.
  EXPECT_DOUBLE_EQ(XMLgetReal(XMLrootChild(si.Doc(), "LDD"), "Term", 0), EncodeDateTime(si.LVclock().Year(), 12, 30));

}

// The mask is hex text with two digits per byte. Day 30 reads byte 3 (digits 6 and 7) and tests
// bit 6 of it.
TEST(SvrInfo, CalendarMaskOf2016) {
  TSvrInfo si;
  std::string mask = si.Calendar(2016);
  // 92 hex digits make 46 bytes, or 368 bits, so days 0 to 367 are addressable; day 0 stays clear
  // here.
  ASSERT_EQ(mask.size(), 92u);
  EXPECT_FALSE(MaskBit(mask, 0));
  for (int d = 1; d <= 27; ++d) EXPECT_TRUE(MaskBit(mask, d)) << d;  // January holidays
  EXPECT_FALSE(MaskBit(mask, 28));  // Thursday 28 January
  EXPECT_FALSE(MaskBit(mask, 29));
  EXPECT_TRUE(MaskBit(mask, 30));   // a weekend
  EXPECT_TRUE(MaskBit(mask, 31));
  EXPECT_TRUE(MaskBit(mask, 366));  // Saturday 31 December
  EXPECT_FALSE(MaskBit(mask, 367));
  // A year that has no stored calendar yields an empty mask, not an all-open one.
  EXPECT_EQ(si.Calendar(2030), "");
}

TEST(SvrInfo, SectionsAreAppendedByLookUpButCommunicationsOnlyBySetters) {
  TSvrInfo si;
  // A missing display name falls back to the field name passed in, and a missing MaxDays entry
  // reads 0.
  EXPECT_EQ(si.DisplayName("patron", "name"), "name");
  EXPECT_EQ(si.MaxDays("x"), 0);
  // One of the two look-ups above has appended a Default section to the document, left with no
  // children.
  TXMLNode def = XMLrootChild(si.Doc(), "Default");
  ASSERT_TRUE(def);
  EXPECT_FALSE(def.first_child());

  TXMLDocument src = XMLnewDoc("root");
  XMLsetText(XMLensureChild(XMLroot(src), "Server"), "SVR", "8.8j [856]");
  si.Searchable = {"only"};
  si.SetSVRip("10.1.1.1");
  // CopyFrom replaces the document with src. Because src has no Communications section, XMLport
  // reads its default and SVRiplist reads empty. Searchable and SVRip keep their values, so they
  // are not taken from the copied document.
  si.CopyFrom(src);
  EXPECT_EQ(si.SVRver(), "8.8j [856]");
  EXPECT_EQ(si.XMLport(), 16001);
  EXPECT_EQ(si.SVRiplist(), "");
  EXPECT_FALSE(XMLrootChild(si.Doc(), "Communications")) << "the getters only look the section up";
  EXPECT_EQ(si.Searchable, TStringList{"only"});
  EXPECT_EQ(si.SVRip(), "10.1.1.1");

  // A setter, unlike the getters, creates the Communications section it writes into.
  si.SetXMLport(17001);
  EXPECT_EQ(si.XMLport(), 17001);
  uint16_t type = 9, port = 9;
  std::string ip = "untouched";
  // With no External entries the lookup fails and returns -1; the next test checks that the
  // out-parameters stay untouched.
  EXPECT_FALSE(si.GetExternalEngine("DVC", type, ip, port));
  EXPECT_EQ(si.IndexOfExternalEngine("DVC"), -1);
  si.AddExternalEngine("DVC", 2, "127.0.0.1", 16005);
  // Engine names match without regard to case.
  EXPECT_EQ(si.IndexOfExternalEngine("dvc"), 0);
}

TEST(SvrInfo, ExternalEngines) {
  TSvrInfo si;
  si.AddExternalEngine("DVC", 2, "10.0.0.1", 16005);
  si.AddExternalEngine("Other", 3, "10.0.0.2", 16010);
  // Adding a name that differs only in case updates entry 0 in place instead of appending a third
  // entry.
  si.AddExternalEngine("dvc", 4, "10.0.0.3", 16006);  // the same engine, updated
  EXPECT_EQ(si.IndexOfExternalEngine("DVC"), 0);
  EXPECT_EQ(si.IndexOfExternalEngine("OTHER"), 1);
  uint16_t type = 0, port = 0;
  std::string ip;
  ASSERT_TRUE(si.GetExternalEngine("Dvc", type, ip, port));
  EXPECT_EQ(type, 4);
  EXPECT_EQ(ip, "10.0.0.3");
  EXPECT_EQ(port, 16006);
  // The stored name keeps the spelling of the first add ("DVC"), even after the update made
  // through "dvc".
  EXPECT_EQ(XMLgetText(XMLroot(si.Doc()).child("External").first_child(), "Name", ""), "DVC");

  type = 9, port = 9, ip = "kept";
  EXPECT_FALSE(si.GetExternalEngine("missing", type, ip, port));
  EXPECT_EQ(type, 9);
  EXPECT_EQ(ip, "kept");

  // An engine element without values reads the defaults.
  XMLsetText(XMLrootChild(si.Doc(), "External").append_child("Engine"), "Name", "Bare");
  ASSERT_TRUE(si.GetExternalEngine("bare", type, ip, port));
  EXPECT_EQ(type, 1);
  EXPECT_EQ(ip, "127.0.0.1");
  EXPECT_EQ(port, 16003);

  si.ClearExternalEngines();
  EXPECT_EQ(si.IndexOfExternalEngine("DVC"), -1);
}

TEST(SvrInfo, GenericAccessAndWidths) {
  TSvrInfo si;
  std::string s = "  fallback ";
  // A missing key leaves the fallback in place, but with its surrounding blanks trimmed.
  si.GetStr("Custom", "Missing", s);
  EXPECT_EQ(s, "fallback");
  si.SetStr("Custom", "Name", "value");
  // Section and key names are matched without regard to case.
  si.GetStr("custom", "NAME", s);
  EXPECT_EQ(s, "value");

  float f = 1.5f;
  // A missing real leaves the passed value as it was.
  si.GetReal("Custom", "Real", f);
  EXPECT_FLOAT_EQ(f, 1.5f);
  si.SetReal("Custom", "Real", 12.3f);
  // The real is written in its shortest form, "12.3", rather than with float noise.
  EXPECT_EQ(XMLgetText(XMLrootChild(si.Doc(), "Custom"), "Real", ""), "12.3");

  // An element holding the 0x1E separator and an empty last element must both come back exactly.
  TStringList list{"a", "b\x1E" "c", ""}, back;
  si.SetList("Custom", "List", list);
  si.GetList("Custom", "List", back);
  EXPECT_EQ(back, list);

  // 16-bit values keep the low bits; unsigned identifiers are read whole.
  XMLsetText(XMLrootChild(si.Doc(), "Communications"), "LVxml", "81537");  // 0x13E81
  // 81537 is 0x13E81. Keeping the low 16 bits gives 0x3E81, which is 16001, the same as the
  // default port.
  EXPECT_EQ(si.XMLport(), 0x3E81);
  // 3000000000 is above the signed 32-bit range, yet it is read back whole.
  si.SetLibVirtualID(3000000000u);
  EXPECT_EQ(si.LibVirtualID(), 3000000000u);
  si.SetSVRramfree(4000000000u);
  EXPECT_EQ(XMLgetText(XMLrootChild(si.Doc(), "Server"), "RAMfree", ""), "4000000000");
}

// A list paired with the comma text it writes to, or the text that reads back as it.
struct TCommaCase {
  TStringList List;
  std::string Text;
};

// Elements with a blank, comma or quote are quoted, with inner quotes doubled. A lone empty
// element writes "" so that it differs from the empty list, which writes nothing.
TEST(CommaList, WriteAndReadBack) {
  const TCommaCase cases[] = {
      {{"a", "b"}, "a,b"},
      {{"a b", "c,d", "e\"f", ""}, "\"a b\",\"c,d\",\"e\"\"f\","},
      {{"", "x"}, ",x"},
      {{""}, "\"\""},
      {{}, ""},
      {{"tab\there", "rs\x1Ehere"}, "\"tab\there\",\"rs\x1Ehere\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ListToCommaText(c.List), c.Text);
    TStringList back;
    CommaTextToList(c.Text, back);
    EXPECT_EQ(back, c.List) << c.Text;
  }
}

// The text is split on blanks, tabs and 0x1E as well as commas. Surrounding blanks are dropped,
// text after a closing quote starts a new element, an unclosed quote runs to the end, and 0x1E
// followed by a comma counts as one separator.
TEST(CommaList, ReadingRules) {
  const TCommaCase cases[] = {
      {{"a", "b", "c", "d"}, "a b\tc\x1E" "d"},  // blanks and controls separate as commas do
      {{"a", "", "b"}, "a,,b"},
      {{"a", ""}, "a,"},
      {{"a", "b"}, "  a ,  b  "},
      {{"x", "y", "z"}, "\"x\"y,z"},
      {{"open"}, "\"open"},
      {{"a", "b"}, "a\x1E,b"},
  };
  for (const auto& c : cases) {
    // The target starts with "stale", so each case also shows that reading clears it first.
    TStringList back{"stale"};
    CommaTextToList(c.Text, back);
    EXPECT_EQ(back, c.List) << c.Text;
  }
}

// Lists and names that each form must carry back exactly.
void FillTricky(TSvrInfo& si) {
  // Blanks, a comma, a quote and empty elements test the quoting of every exchange form; BibFields
  // is a single empty element, not an empty list.
  si.Searchable = {"title", "two words", "comma,inside", "quote\"d", ""};
  si.SearchDetail = {"a"};
  si.CopyFields = {};
  si.BibFields = {""};
  si.StopWords = {"the", "a"};
  si.CollNames[1] = "Fiction";
  // Collection names with a leading blank, embedded quotes, or nothing at all must survive
  // exactly.
  si.CollNames[2] = " leading blank";
  si.CollNames[3] = "\"quoted\" name";
  si.CollNames[31] = "";
  si.CollNames[32] = "";
}

// Compares the five comma lists and all 32 collection names between two records.
void ExpectSameLists(const TSvrInfo& a, const TSvrInfo& b) {
  EXPECT_EQ(a.Searchable, b.Searchable);
  EXPECT_EQ(a.SearchDetail, b.SearchDetail);
  EXPECT_EQ(a.CopyFields, b.CopyFields);
  EXPECT_EQ(a.BibFields, b.BibFields);
  EXPECT_EQ(a.StopWords, b.StopWords);
  for (int i = 1; i <= 32; ++i) EXPECT_EQ(a.CollNames[i], b.CollNames[i]) << i;
}

TEST(SvrInfoForms, XMLRoundTrip) {
  TSvrInfo a, b;
  FillTricky(a);
  a.SetLibVirtualID(9);
  a.SetXMLport(16101);
  // b gets a SearchMulti value before loading, so that the load is seen to leave it alone.
  b.SearchMulti = {"kept"};
  b.SetXML(a.XML());
  ExpectSameLists(a, b);
  EXPECT_EQ(b.LibVirtualID(), 9u);
  EXPECT_EQ(b.XMLport(), 16101);
  EXPECT_EQ(b.SearchMulti, TStringList{"kept"}) << "the XML form does not carry SearchMulti";
}

TEST(SvrInfoForms, XMLWithoutListsOrNotXML) {
  TSvrInfo si;
  si.SearchMulti = {"kept"};
  // XML with no Lists section empties all five lists, and the collection names fall back to
  // numbers starting at "0", unlike the reset's "1".
  si.SetXML("<root><Server><SVR>x</SVR></Server></root>");
  EXPECT_TRUE(si.Searchable.empty());
  EXPECT_TRUE(si.SearchDetail.empty());
  EXPECT_TRUE(si.CopyFields.empty());
  EXPECT_TRUE(si.BibFields.empty());
  EXPECT_TRUE(si.StopWords.empty());
  EXPECT_EQ(si.CollNames[1], "0");  // a missing name is its zero-based position
  EXPECT_EQ(si.CollNames[32], "31");
  EXPECT_EQ(si.SearchMulti, TStringList{"kept"});

  si.Searchable = {"x"};
  // Malformed XML throws before anything is replaced, so both the lists and the document stay as
  // they were.
  EXPECT_THROW(si.SetXML("<root><broken></root>"), ELVException);
  EXPECT_EQ(si.Searchable, TStringList{"x"});
  EXPECT_EQ(si.SVRver(), "x") << "the document is left as it was";

  // More names than 32: the rest are ignored.
  std::string names;
  // Forty names, each ended by 0x1E, the separator the CollNames text uses.
  for (int i = 0; i < 40; ++i) names += "n" + std::to_string(i) + "\x1E";
  TXMLDocument d = XMLnewDoc("root");
  XMLsetText(XMLensureChild(XMLroot(d), "Lists"), "CollNames", names);
  si.SetXML(XMLtoText(d));
  EXPECT_EQ(si.CollNames[1], "n0");
  EXPECT_EQ(si.CollNames[32], "n31");
}

TEST(SvrInfoForms, FileRoundTrip) {
  TTempDir dir;
  TSvrInfo a, b;
  FillTricky(a);
  a.SearchMulti = {"multi one", "two"};
  a.SetSMTPfrom("library@school.example");
  // Unlike the XML form, the file form carries SearchMulti as well as the document values.
  a.SaveToCFG(dir.File("svr.cfg"));
  b.LoadFromCFG(dir.File("svr.cfg"));
  ExpectSameLists(a, b);
  EXPECT_EQ(b.SearchMulti, a.SearchMulti);
  EXPECT_EQ(b.SMTPfrom(), "library@school.example");

  // A missing file and a malformed one both throw, and b keeps what it loaded from the good file.
  EXPECT_THROW(b.LoadFromCFG(dir.File("missing.cfg")), ELVException);
  testutil::WriteFile(dir.File("bad.cfg"), "<root><unclosed>");
  EXPECT_THROW(b.LoadFromCFG(dir.File("bad.cfg")), ELVException);
  EXPECT_EQ(b.SMTPfrom(), "library@school.example");
}

// The text form is a run of key=value pairs joined by "|", covering ports, flags, dates, lists and
// the clock.
TEST(SvrInfoForms, TextRoundTrip) {
  TSvrInfo a, b;
  a.SetSVRiplist("10.0.0.5,10.0.0.6");
  a.SetXMLport(16101);
  a.SetSVRready(true);
  a.SetSMTPfrom("a|b=c");  // a "|" inside a value is quoted by the join
  a.SetLibVirtualID(7);
  a.SetEnforceLDD(true);
  a.SetLDDglobal(EncodeDateTime(2030, 12, 31));
  a.SetDDterm(EncodeDateTime(2026, 6, 30));
  a.SetUsingCovers(false);
  a.Searchable = {"title", "two words"};
  // The clock's date and time travel in the text too, checked to within about a tenth of a second.
  a.LVclock().SetDT(EncodeDateTime(2026, 3, 4, 10, 30));
  b.SetText(a.Text());
  EXPECT_EQ(b.SVRiplist(), "10.0.0.5,10.0.0.6");
  EXPECT_EQ(b.XMLport(), 16101);
  EXPECT_TRUE(b.SVRready());
  EXPECT_EQ(b.SMTPfrom(), "a|b=c");
  EXPECT_EQ(b.LibVirtualID(), 7u);
  EXPECT_TRUE(b.EnforceLDD());
  EXPECT_DOUBLE_EQ(b.DDterm(), EncodeDateTime(2026, 6, 30));
  EXPECT_FALSE(b.UsingCovers());
  EXPECT_EQ(b.Searchable, a.Searchable);
  EXPECT_NEAR(b.LVclock().DT(), EncodeDateTime(2026, 3, 4, 10, 30), 1e-6);

  // The text form's reals are the machine's: a comma machine writes commas and reads them.
  TScopedFormatSettings comma({',', ':', "dd/mm/yyyy"});
  std::string text = a.Text();
  EXPECT_NE(text.find("LDDglobal=" + FloatToStrGeneral(EncodeDateTime(2030, 12, 31), ',')), std::string::npos);
  TSvrInfo c;
  c.SetText(text);
  EXPECT_DOUBLE_EQ(c.LDDglobal(), EncodeDateTime(2030, 12, 31));
}

TEST(SvrInfoForms, TextFailuresAndLimits) {
  TSvrInfo si;
  // An unreadable boolean stops the operation; the keys before it keep their new values.
  EXPECT_THROW(si.SetText("SMTPfrom=new@x|XMLport=16200"), ELVException);
  EXPECT_EQ(si.SMTPfrom(), "new@x");
  EXPECT_EQ(si.XMLport(), 16200);
  // SVR=1 is applied as true before EnforceLDD=yes fails.
  EXPECT_THROW(si.SetText("SVR=1|EnforceLDD=yes"), ELVException);
  EXPECT_TRUE(si.SVRready());

  // These flags use four accepted spellings: True, 0, -1 and false.
  const std::string flags = "|SVR=True|EnforceLDD=0|UsingPhotos=-1|UsingCovers=false";
  // Unreadable integers take the key table's defaults.
  si.SetText("SVRport=abc|XMLport=0x3E81" + flags);
  EXPECT_EQ(si.SVRport(), 16002);
  EXPECT_EQ(si.XMLport(), 0x3E81);
  EXPECT_EQ(si.LibCount(), 4);
  EXPECT_EQ(si.LibVirtualID(), 3u);
  EXPECT_TRUE(si.UsingPhotos());

  // Without a global last date every due date becomes the null date of the day count.
  si.SetText("LDDterm=45000|LDDsemester=46000|LDDyear=47000" + flags);
  EXPECT_DOUBLE_EQ(si.DDterm(), 0);
  EXPECT_DOUBLE_EQ(si.DDsemester(), 0);
  EXPECT_DOUBLE_EQ(si.DDyear(), 0);

  // A due date before 1950 means "now", unless that passes the global date.
  std::string global = FloatToStrLocal(EncodeDateTime(2200, 1, 1));
  // Now() is read before and after SetText to bracket the "now" that term date 100 becomes.
  TDateTime before = Now();
  si.SetText("LDDglobal=" + global + "|LDDterm=100|LDDyear=" + FloatToStrLocal(EncodeDateTime(2300, 1, 1)) + flags);
  TDateTime after = Now();
  EXPECT_GE(si.DDterm(), before - 1e-6);
  EXPECT_LE(si.DDterm(), after + 1e-6);
  // The year date of 2300 passes the 2200 global date, so it takes the global date instead.
  EXPECT_DOUBLE_EQ(si.DDyear(), EncodeDateTime(2200, 1, 1));
}

}  // namespace
