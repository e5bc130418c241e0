/*
 * Tests the DVC catalogue: first MatchValue's modes on single words, then catalogues searched
 * through SearchCatalogue, which writes one resource element per match under a result root.
 * CatalogueTest loads an inline export fixture into a fresh catalogue before each test. Its Search
 * splits the query with SplitWords and runs it against a field list, and Titles reads each
 * resource's title back. Other tests load from files: a malformed file after a good one, a file
 * dominated by one huge value, and a real listing that the RealData suite loads once and shares.
 */
#include "engine/DVCcatalogue.h"

#include <gtest/gtest.h>

#include "common/lcExceptions.h"
#include "common/lcSystemTools.h"
#include "tests/TestUtil.h"

namespace {

// One MatchValue check: the word, the value, the mode, and whether it should match.
struct ModeCase {
  const char* word;
  const char* value;
  int mode;
  bool match;
};

TEST(MatchValue, Modes) {
  // Mode 0 wants the word whole between blanks, mode 1 at a word's start, mode 2 anywhere, and
  // mode 3 at the value's start. Mode 4 wants the whole value equal. Modes such as 7 and -1 never
  // match. Mode 0 ignores ASCII case but not non-ASCII case; mode 4 ignores both. An empty word
  // matches "a  b" in mode 0 because two blanks hold an empty word, but it does not match "a b".
  const ModeCase cases[] = {
      {"war", "The War Game", 0, true},        {"war", "Warships", 0, false},
      {"war", "Prewar", 0, false},             {"war", "Warships", 1, true},
      {"war", "The Warden", 1, true},          {"war", "Prewar", 1, false},
      {"war", "Prewar", 2, true},              {"war", "Warships of the world", 3, true},
      {"war", "The War Game", 3, false},       {"the war game", "The War Game", 4, true},
      {"the", "The War Game", 4, false},       {"war", "The War Game", 7, false},
      {"war", "The War Game", -1, false},      {"war", "  The War Game  ", 0, true},
      {"war", "The\tWar Game", 0, false},      {"war", "The War, Game", 0, false},  // only blanks delimit
      {"war game", "the war game", 0, true},   {"\xC3\xA9" "cole", "\xC3\x89" "COLE", 0, false},
      {"\xC3\xA9" "cole", "\xC3\x89" "COLE", 4, true}, {"  war  ", "war", 0, true},
      {"", "", 0, true},                       {"", "a b", 0, false},
      {"", "a  b", 0, true},                   {"", "anything", 1, true},
      {"wars", "war", 2, false},               {"warwar", "war warwar", 0, true},
  };
  // Each failure names its word, value and mode, so one bad row stands out in the table.
  for (const ModeCase& c : cases)
    EXPECT_EQ(MatchValue(c.word, c.value, c.mode), c.match)
        << "'" << c.word << "' in '" << c.value << "' mode " << c.mode;
}

// Five child nodes: a full record whose title has blanks around it, one with a non-numeric id and
// a capitalised MediaTitle, an item with two titles and a description holding an element, a loose
// text node, and one whose id is the largest 32-bit signed value.
const char* const kFixture = R"(<?xml version="1.0"?>
<export>
  <media><dvcmediaid>1</dvcmediaid><mediatitle>  The War Game  </mediatitle><description>a drama</description>
    <dvccategory>Film</dvccategory><dvclink>http://x/1</dvclink><duration>01:00:00</duration>
    <recordedchannel>BBC2</recordedchannel><recordedon>01/01/2020</recordedon></media>
  <media><dvcmediaid>abc</dvcmediaid><MediaTitle>Warships</MediaTitle><description>the game of nations</description></media>
  <item><mediatitle>Prewar</mediatitle><mediatitle>ignored second</mediatitle><description><b>odd</b></description></item>
  loose text
  <media><dvcmediaid>2147483647</dvcmediaid><mediatitle>Overflow</mediatitle></media>
</export>)";

class CatalogueTest : public testing::Test {
 protected:
  // Each test gets a catalogue freshly loaded from the fixture, so no test sees another's state.
  void SetUp() override {
    TXMLDocument doc = XMLnewDoc("root");
    XMLloadText(doc, kFixture);
    cat.LoadFromDocument(doc);
  }

  TXMLDocument Search(const std::string& fields, const std::string& query, int mode) {
    TStringList words;
    SplitWords(query, words);
    TXMLDocument result = XMLnewDoc("root");
    cat.SearchCatalogue(fields, words, mode, 3, markers, XMLroot(result));
    return result;
  }

  // "?" stands for a resource without a title, which here is the loose text node's record.
  std::vector<std::string> Titles(const TXMLDocument& d) {
    std::vector<std::string> out;
    for (TXMLNode r : XMLroot(d).children("resource")) out.push_back(XMLgetText(r, "title", "?"));
    return out;
  }

  TDVCcatalogue cat;
  TResourceMarkers markers;
};

// Four elements plus the loose text between them, since every child node counts.
TEST_F(CatalogueTest, EveryChildNodeIsARecord) { EXPECT_EQ(cat.RecordCount(), 5u); }

TEST_F(CatalogueTest, Searches) {
  struct Case {
    const char* fields;
    const char* query;
    int mode;
    std::vector<std::string> titles;
  };
  // "author,gmd," reads no field, so words find nothing there, but an empty query still lists
  // every record in order. "- !!" splits into no words and so matches all, even in mode 7.
  // Unquoted "the war game" in mode 4 is three words, none equal to a whole title. Mode 9 matches
  // nothing.
  const Case cases[] = {
      {"title,", "war", 0, {"The War Game"}},
      {"title,", "war", 1, {"The War Game", "Warships"}},
      {"title,", "war", 2, {"The War Game", "Warships", "Prewar"}},
      {"subtitle,", "war", 3, {"Warships"}},                      // "subtitle," selects the title
      {"title,notes,", "war nations", 1, {"Warships"}},  // each word in any selected field
      {"notes,", "odd", 2, {}},                                   // a field holding elements reads as empty
      {"title,", "\"the war game\"", 4, {"The War Game"}},
      {"title,", "the war game", 4, {}},
      {"title,", "war", 9, {}},
      {"author,gmd,", "war", 1, {}},
      {"author,gmd,", "", 1, {"The War Game", "Warships", "Prewar", "?", "Overflow"}},
      {"title,", "- !!", 7, {"The War Game", "Warships", "Prewar", "?", "Overflow"}},
      {"subject,", "film", 0, {"The War Game"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Titles(Search(c.fields, c.query, c.mode)), c.titles) << c.query;
}

TEST_F(CatalogueTest, ResourceForm) {
  // The ID is 4000000 plus the media id, here 4000000 + 1 = 4000001, and dewey is "DVC-" plus the
  // media id. Each source element feeds one output element; for example, description feeds notes
  // and recordedchannel feeds publisher.
  TXMLDocument d = Search("title,", "game", 1);
  EXPECT_EQ(XMLtoText(d).substr(XMLtoText(d).find("<resource")),
            "<resource ID=\"4000001\" CC=\"4000001\" LibID=\"-16005\" LibMkr=\"DVC\" LocID=\"-16005\" "
            "LocMkr=\"DVC\" Status=\"6\">\n"
            "    <gmd>DVC</gmd>\n    <ID>4000001</ID>\n    <library>3</library>\n    <location>3</location>\n"
            "    <dewey>DVC-1</dewey>\n    <title>The War Game</title>\n    <subject>Film</subject>\n"
            "    <notes>a drama</notes>\n    <url>http://x/1</url>\n    <extent>01:00:00</extent>\n"
            "    <publisher>BBC2</publisher>\n    <date>01/01/2020</date>\n  </resource>\n</root>\n");
  // The root is marked changed when results are written.
  EXPECT_TRUE(XMLroot(d).attribute("changed"));

  // The id "abc" is not a number, so it reads as 0, which gives 4000000 and DVC-0.
  TXMLNode bad = XMLroot(Search("title,", "warships", 0)).child("resource");
  EXPECT_EQ(XMLgetAttr(bad, "ID", ""), "4000000");
  EXPECT_EQ(XMLgetText(bad, "dewey", ""), "DVC-0");
  EXPECT_TRUE(XMLfindChild(bad, "url"));  // empty fields still give their element

  TXMLNode wrap = XMLroot(Search("title,", "overflow", 0)).child("resource");
  // 2147483647 + 4000000 = 2151483647, which exceeds the 32-bit range and wraps to 2151483647 −
  // 4294967296 = -2143483649.
  EXPECT_EQ(XMLgetAttr(wrap, "ID", ""), "-2143483649");  // 32-bit signed arithmetic wraps
}

// With no records, an empty word list writes nothing under the result root.
TEST(Catalogue, EmptyDocumentElementGivesNothing) {
  TXMLDocument doc = XMLnewDoc("root");
  XMLloadText(doc, "<export/>");
  TDVCcatalogue cat;
  cat.LoadFromDocument(doc);
  TXMLDocument result = XMLnewDoc("root");
  cat.SearchCatalogue("title,", {}, 1, 3, TResourceMarkers{}, XMLroot(result));
  EXPECT_FALSE(XMLroot(result).first_child());
}

// The bad file closes "m" before "mediatitle". The exception names the file and a column, and the
// count stays at the good file's one record.
TEST(Catalogue, BadFileFailsAndKeepsTheOldCatalogue) {
  testutil::TTempDir dir;
  std::string good = dir.File("good.xml"), bad = dir.File("bad.xml");
  testutil::WriteFile(good, "<x><m><mediatitle>a</mediatitle></m></x>");
  testutil::WriteFile(bad, "<x><m><mediatitle>a</m></x>");
  TDVCcatalogue cat;
  cat.LoadFromFile(good);
  try {
    cat.LoadFromFile(bad);
    FAIL();
  } catch (const ELVException& e) {
    EXPECT_NE(std::string(e.what()).find("bad.xml"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("column"), std::string::npos) << e.what();
  }
  EXPECT_EQ(cat.RecordCount(), 1u);
}

// A file made mostly of one long value: the index takes no more memory than the file has, by
// leaving that value out, and the value is still searched.
TEST(Catalogue, IndexStaysWithinTheFileSize) {
  testutil::TTempDir dir;
  const std::string file = dir.File("long.xml");
  std::string notes;
  while (notes.size() < 400000) notes += "wordy text of a very long description ";
  notes += "needle at the end";
  std::string xml = "<x>";
  for (int i = 0; i < 50; ++i) xml += "<m><mediatitle>title " + std::to_string(i) + "</mediatitle></m>";
  xml += "<m><mediatitle>long one</mediatitle><description>" + notes + "</description></m></x>";
  testutil::WriteFile(file, xml);
  TDVCcatalogue cat;
  cat.LoadFromFile(file);
  EXPECT_GT(cat.IndexBytes(), 0u);
  EXPECT_LE(cat.IndexBytes(), xml.size());
  // Both the planner's choice and the forced index path must find record 50 from words that only
  // its left-out value holds. Whole-word "title 7" finds only record 7, because "17" and "27" are
  // not the word "7".
  for (auto path : {TDVCcatalogue::spPlanned, TDVCcatalogue::spIndex}) {
    EXPECT_EQ(cat.FindRecords("title,notes,", {"needle", "end"}, mmWholeWord, path), std::vector<uint32_t>{50});
    EXPECT_EQ(cat.FindRecords("title,notes,", {"title", "7"}, mmWholeWord, path), std::vector<uint32_t>{7});
  }
}

// Answers worked out from the listing data by reading the file.
class RealData : public testing::Test {
 protected:
  // Loaded once for the suite and kept behind a static pointer that TearDownTestSuite deletes,
  // since the listing is large and no test changes it.
  static void SetUpTestSuite() {
    cat = new TDVCcatalogue;
    cat->LoadFromFile(testutil::DataFile("dvc-real-1.xml"));
  }
  static void TearDownTestSuite() { delete cat; }

  // Returns the ID attributes, each 4000000 plus the media id, in result order.
  static std::vector<std::string> Ids(const std::string& fields, const std::string& query, int mode) {
    TStringList words;
    SplitWords(query, words);
    TXMLDocument result = XMLnewDoc("root");
    cat->SearchCatalogue(fields, words, mode, 3, TResourceMarkers{}, XMLroot(result));
    std::vector<std::string> ids;
    for (TXMLNode r : XMLroot(result).children("resource")) ids.push_back(XMLgetAttr(r, "ID", ""));
    return ids;
  }
  static TDVCcatalogue* cat;
};
TDVCcatalogue* RealData::cat = nullptr;

TEST_F(RealData, HandCheckedSearches) {
  // Counts and ids were checked by hand against the listing file.
  EXPECT_EQ(cat->RecordCount(), 1964u);
  EXPECT_EQ(Ids("title,", "dad", 3), (std::vector<std::string>{"4000392", "4000541"}));
  // Record 3 has no id: it counts as media id 0.
  EXPECT_EQ(Ids("title,notes,", "hammer brighton", 0), (std::vector<std::string>{"4000000", "4000358"}));
  // Record 12's title has blanks around it and still equals the phrase.
  EXPECT_EQ(Ids("title,", "\"len and ainsley's big food adventure\"", 4),
            (std::vector<std::string>{"4000012", "4000038", "4000333", "4000360", "4000419", "4000535",
                                      "4000536", "4000552"}));
  EXPECT_EQ(Ids("subject,", "sitcom", 0).size(), 126u);
  EXPECT_EQ(Ids("title,", "war", 1).size(), 0u);
  EXPECT_EQ(Ids("title,", "news", 0).size(), 192u);
  EXPECT_EQ(Ids("title,notes,subject,", "christmas", 1).size(), 64u);
  // An empty query matches every one of the 1964 records.
  EXPECT_EQ(Ids("title,", "", 1).size(), 1964u);
}

}  // namespace
