/*
 * Tests TSubjectList, a thesaurus of headings numbered by position, each with Also, Wide and
 * Narrow lists of heading numbers, plus a see list mapping capitalised terms to heading numbers.
 * The Thesaurus fixture installs a process-wide app state and log, loads AusMARC text from a
 * temporary file, and renders links, see references and search results as short strings so each
 * case compares one line. Each load replaces the list. Loads and saves report to the installed
 * log, which ForgetLog and NewLogLines slice per case. Fixture adds the shared sample file.
 */
#include "common/lvSubjectList.h"

#include <gtest/gtest.h>

#include <thread>

#include "bench/AuthorityGenerator.h"
#include "common/lcAppState.h"
#include "common/lcLog.h"
#include "common/lcSystemInfo.h"
#include "tests/TestUtil.h"

namespace {

using testutil::ReadFile;

// A thesaurus file without its "changed" stamp, the one part that differs between two saves.
std::string Unstamped(std::string text) {
  // Cuts from changed=" through the closing quote: at + 9 skips the nine characters of changed=",
  // and the erase length runs through that quote.
  const size_t at = text.find("changed=\"");
  // A text without a stamp comes back unchanged.
  if (at != std::string::npos) text.erase(at, text.find('"', at + 9) + 1 - at);
  return text;
}
using testutil::WriteFile;

// Each line gets CR LF.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// A thesaurus named SCIS, a log that keeps its lines, and a folder for files.
class Thesaurus : public testing::Test {
 protected:
  TAppState zState{amWinService, umUser};  // no console echo
  // Each installer is declared after the object it installs, so it is destroyed first and never
  // leaves a destroyed object installed.
  TScopedProcessWide<TAppState> zStateInstall{zState};
  TAppLog zLog;
  TScopedProcessWide<TAppLog> zLogInstall{zLog};
  testutil::TTempDir zDir;
  // Declared after the installers, so the list is built with the state and log installed and
  // destroyed before they are removed.
  TSubjectList zList{"SCIS"};

  void SetUp() override {
    // The log writes into the temporary folder and is opened before any test body, so loads can
    // report.
    zLog.SetFileName(zDir.File("test.log"));
    zLog.Open();
  }

  // Loads the AusMARC lines (CR LF ends) as a file.
  void LoadLines(const std::vector<std::string>& lines) { LoadBytes(Joined(lines)); }
  // Reuses in.txt for every call; each load replaces the list's previous content.
  void LoadBytes(const std::string& bytes) {
    WriteFile(zDir.File("in.txt"), bytes);
    zList.LoadFromAusMARC(zDir.File("in.txt"));
  }

  // Exact-text linear search; -2 marks absence because -1 is a value the list itself uses for no
  // heading.
  int32_t Id(const std::string& heading) {
    for (int32_t i = 0; i < zList.Count(); ++i)
      if (zList.SubByID(i) == heading) return i;
    return -2;
  }
  // The texts of a heading's links, as "a:Pets w:Animals n:Kittens".
  std::string Links(const std::string& heading) {
    // Node gives null for a number outside the list, so a missing heading yields a message instead
    // of a crash.
    const TSubjectListNode* node = zList.Node(Id(heading));
    if (!node) return "no heading " + heading;
    std::string out;
    const std::pair<const char*, const TIntegerList*> lists[] = {{"a", &node->Also}, {"w", &node->Wide}, {"n", &node->Narrow}};
    for (const auto& [kind, list] : lists)
      for (int32_t k = 0; k < list->Count(); ++k) {
        const int32_t id = list->xxGetVal(k);
        // A link number naming no heading shows as # and the number, as the a:#7 expectation
        // needs.
        out += std::string(out.empty() ? "" : " ") + kind + ":" + (zList.Node(id) ? zList.SubByID(id) : "#" + std::to_string(id));
      }
    return out;
  }
  // The heading a see term leads to; "" when the term is not listed, the number when it names
  // no heading.
  std::string See(const std::string& term) {
    // Listing is checked first so an unlisted term reads as "" and stays apart from one that names
    // no heading.
    if (!SeeListed(term)) return "";
    const int32_t ref = zList.SeeList().xxGetRef(term);
    return zList.Node(ref) ? zList.SubByID(ref) : std::to_string(ref);
  }
  bool SeeListed(const std::string& term) {
    // Exact comparison; callers pass terms capitalised, as the list stores them.
    for (int32_t k = 0; k < zList.SeeList().Count(); ++k)
      if (zList.SeeList().xxGetVal(k) == term) return true;
    return false;
  }
  // The search's elements as "s:Cats w:Animals", each kind checked against its element name.
  std::string Found(const std::string& term, int32_t max) {
    // The results element starts with a stale attribute and child, so the search must clear it
    // first.
    TXMLDocument doc = XMLnewDoc("root");
    TXMLNode results = XMLensureChild(XMLroot(doc), "results");
    XMLsetAttr(results, "old", "x");
    XMLensureChild(results, "stale");
    zList.Search(term, results, max);
    // The search records its term trimmed and capitalised in attribute s.
    EXPECT_EQ(XMLgetAttr(results, "s", "?"), UpperCaseAscii(Trim(term)));
    EXPECT_FALSE(results.attribute("old"));
    std::string out;
    for (TXMLNode e = results.first_child(); e; e = e.next_sibling()) {
      const std::string name = e.name();
      // Expected k per name: s 2, a 4, e 5, w 6, n 7; any other name expects -1, which the default
      // 0 never matches, so an unknown element fails.
      const int32_t kind = name == "s" ? 2 : name == "a" ? 4 : name == "w" ? 6 : name == "n" ? 7 : name == "e" ? 5 : -1;
      EXPECT_EQ(XMLgetAttrInteger(e, "k", 0), kind) << name;
      out += (out.empty() ? "" : " ") + name + ":" + XMLgetAttr(e, "s", "");
    }
    return out;
  }
  // The log's lines since the last ForgetLog.
  TStringList NewLogLines() {
    // Drops lines already seen; min covers a log shorter than the mark.
    TStringList lines = zLog.Lines();
    lines.erase(lines.begin(), lines.begin() + static_cast<ptrdiff_t>(std::min(zLogMark, lines.size())));
    return lines;
  }
  // Marks the log's end; Logged and NewLogLines then see only later lines.
  void ForgetLog() { zLogMark = zLog.Lines().size(); }
  bool Logged(const std::string& text) {
    for (const std::string& line : NewLogLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  size_t zLogMark = 0;
};

// ---- adding ----

TEST_F(Thesaurus, AddOperationsFindTheFirstFormIgnoringTheCaseOfAtoZ) {
  // A repeat differing only in blanks and ASCII case returns the existing 0 and keeps the first
  // spelling.
  EXPECT_EQ(zList.AddSubject("cats"), 0);
  EXPECT_EQ(zList.AddSubject("  CATS "), 0);
  EXPECT_EQ(zList.SubByID(0), "cats");
  // Blank text adds nothing and returns -1.
  EXPECT_EQ(zList.AddSubject(" \t "), -1);
  EXPECT_NE(zList.AddSubject("\xC3\xA9" "cole"), zList.AddSubject("\xC3\x89" "COLE"));  // only a-z change case
  // Out-of-range numbers give empty text rather than throwing.
  EXPECT_EQ(zList.SubByID(-1), "");
  EXPECT_EQ(zList.SubByID(zList.Count()), "");

  EXPECT_TRUE(zList.AddAlso(0, "Pets"));
  EXPECT_TRUE(zList.AddAlso(0, "pets"));  // the number is there already: not added twice
  EXPECT_TRUE(zList.AddWide(0, "Animals"));
  EXPECT_TRUE(zList.AddNarrow(0, "Kittens"));
  EXPECT_EQ(Links("cats"), "a:Pets w:Animals n:Kittens");
  EXPECT_FALSE(zList.AddAlso(-1, "Dogs"));  // added as a heading all the same
  EXPECT_NE(Id("Dogs"), -2);
  // Blank link text is refused.
  EXPECT_FALSE(zList.AddWide(0, "  "));
  // A number beyond the list names no heading to link from; the text still becomes one.
  EXPECT_FALSE(zList.AddNarrow(500, "Birds"));
  EXPECT_NE(Id("Birds"), -2);

  // A blank see term is refused; terms are trimmed and stored capitalised.
  EXPECT_FALSE(zList.AddSee(0, "   "));
  EXPECT_TRUE(zList.AddSee(0, " felines "));
  EXPECT_EQ(See("FELINES"), "cats");
  EXPECT_TRUE(zList.AddSee(Id("Dogs"), "Felines"));  // the last heading given wins
  EXPECT_EQ(See("FELINES"), "Dogs");
  // Re-pointing a term replaces its entry rather than adding another.
  EXPECT_EQ(zList.SeeList().Count(), 1);
}

// ---- the AusMARC reader ----

const std::vector<std::string> kCatsRecord = {
    "001    00000102", "150   aCats",    "450   aFelines", "550   wg",
    "550   aAnimals",  "550   wh",       "550   aKittens",
};

TEST_F(Thesaurus, CatsRecordGivesHeadingLinksAndSeeReference) {
  // Each "550 w" line sets the kind for the next link, g wide and h narrow, and the 450 becomes a
  // see term.
  LoadLines(kCatsRecord);
  // Both linked texts become headings of their own, three in all.
  EXPECT_EQ(zList.Count(), 3);
  EXPECT_EQ(zList.SubByID(0), "Cats");
  EXPECT_EQ(Links("Cats"), "w:Animals n:Kittens");
  EXPECT_EQ(See("FELINES"), "Cats");

  struct Case {
    const char* term;
    int32_t max;
    const char* found;
  };
  // Matching ignores case and takes substrings; a heading gives s and its links, a see term gives
  // e and its heading, and max counts headings and see terms but not links. Worked: "s" matches
  // three headings and FELINES, so max 3 stops before e:Cats and max 4 lets it in.
  const Case cases[] = {
      {"cat", 10, "s:Cats w:Animals n:Kittens"},
      {"feline", 10, "e:Cats"},
      {"*", 1, "s:Cats w:Animals n:Kittens s:Animals s:Kittens e:Cats"},  // every entry, whatever the limit
      {" * ", 0, "s:Cats w:Animals n:Kittens s:Animals s:Kittens e:Cats"},
      {"  ", 10, ""},
      {"a", 1, "s:Cats w:Animals n:Kittens"},  // a heading counts once, its links not at all
      {"a", 2, "s:Cats w:Animals n:Kittens s:Animals"},
      {"a", 0, ""},
      {"s", 3, "s:Cats w:Animals n:Kittens s:Animals s:Kittens"},  // the see reference is beyond the limit
      {"s", 4, "s:Cats w:Animals n:Kittens s:Animals s:Kittens e:Cats"},
      {"Kit", 10, "s:Kittens"},
      {"dog", 10, ""},
  };
  // The streamed term and limit name the failing row.
  for (const Case& c : cases) EXPECT_EQ(Found(c.term, c.max), c.found) << "'" << c.term << "' max " << c.max;
}

TEST_F(Thesaurus, RecordLayoutRules) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int32_t count;
    const char* heading;  // heading 0
    const char* links;    // of heading 0
    std::vector<std::pair<const char*, const char*>> sees;
  };
  // Worked rows: x, y and z continuation lines join the heading with " - "; an x line after a 450
  // forms its own see term; under a 550 it becomes an also link; a 001 ends the record, so a
  // following 450 points at -1; tabbed 150 and 450 lines are not read, leaving Dogs alone.
  const Case cases[] = {
      {"continuation line", {"001    1", "150   aCats", "      xHistory"}, 1, "Cats - History", "", {}},
      {"subdivisions x, y and z",
       {"151  0aAustralia", "      xHistory", "      y20th century", "      zVictoria"}, 1,
       "Australia - History - 20th century - Victoria", "", {}},
      {"indicators are read past", {"150 00aCats", "450 10aFelines"}, 1, "Cats", "", {{"FELINES", "Cats"}}},
      {"a 4xx subdivision line stands alone",
       {"150   aCats", "      xBehavior", "450   aDomestic cats", "      xBehavior"}, 1, "Cats - Behavior", "",
       {{"DOMESTIC CATS", "Cats - Behavior"}, {"BEHAVIOR", "Cats - Behavior"}}},
      {"a 5xx subdivision line stands alone", {"150   aCats", "550   wg", "550   aAnimals", "      xBehavior"}, 3,
       "Cats", "a:Behavior w:Animals", {}},
      {"a continuation line takes the tag above",
       {"150   aCats", "550   wh", "      aKittens", "550   aPets"}, 3, "Cats", "a:Pets n:Kittens", {}},
      {"w codes other than g and h leave the kind",
       {"150   aHumor", "550   wa", "550   aWit", "550   wg  ", "550   aArts"}, 3, "Humor", "a:Wit w:Arts", {}},
      {"link without subfield a", {"150   aCats", "550   wg", "550   xHistory"}, 2, "Cats", "w:History", {}},
      {"lines before the first 001, comments and blank lines",
       {"% header", "150   aCats", "", "%450   aHidden", "   ", "450   aFelines", "001    2", "150   aDogs"}, 2,
       "Cats", "", {{"FELINES", "Cats"}}},
      {"a 001 line ends the record", {"150   aCats", "001    2", "450   aFelines"}, 1, "Cats", "", {{"FELINES", "-1"}}},
      {"other tags are ignored", {"001    1", "040   aAU", "150   aCats", "670   aSource", "ABC   aX"}, 1, "Cats", "", {}},
      {"short lines", {"1", "15", "150", "150   ", "150   a", "150   aCats", "450", "450   a", "550   w"}, 1, "Cats",
       "", {}},
      {"tabs instead of blanks", {"150\t\taCats", "150   aDogs", "450\taFelines"}, 1, "Dogs", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row replaces the list, so rows do not see each other's headings.
    LoadLines(c.lines);
    EXPECT_EQ(zList.Count(), c.count);
    EXPECT_EQ(zList.SubByID(0), c.heading);
    EXPECT_EQ(Links(c.heading), c.links);
    // A mismatch here ends the whole test, not only this row.
    ASSERT_EQ(zList.SeeList().Count(), static_cast<int32_t>(c.sees.size()));
    for (const auto& [term, heading] : c.sees) EXPECT_EQ(See(term), heading) << term;
  }
}

TEST_F(Thesaurus, RecordWithoutHeadingLeavesReferencesThatNameNothing) {
  // Record 1 has no 150, so its 450 term points at -1 and its 550 text becomes a heading nothing
  // links from.
  LoadLines({"001    1", "450   aOrphan", "550   aLinked", "001    2", "150   aCats"});
  EXPECT_EQ(zList.Count(), 2);  // the link's text is a heading, linked from nothing
  EXPECT_EQ(Links("Linked"), "");
  EXPECT_EQ(See("ORPHAN"), "-1");
  // A search gives nothing for the reference rather than reading outside the list, and it does
  // not count against the limit.
  EXPECT_EQ(Found("orphan", 10), "");
  // The orphan reference gives no element, leaving the two headings.
  EXPECT_EQ(Found("*", 0), "s:Linked s:Cats");
  LoadLines({"001    1", "450   aOrphan", "001    2", "150   aOrphanage"});
  // The orphan also matches, but must not use up the limit of 1 before Orphanage.
  EXPECT_EQ(Found("orphan", 1), "s:Orphanage");
  EXPECT_EQ(Found("orphanage", 1), "s:Orphanage");
}

TEST_F(Thesaurus, HostileTextLoadsWithoutACrash) {
  const std::string longData(5 * 1024 * 1024, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    int32_t count;
  };
  // The NUL row gives length 28 so the zero byte stays in; the UTF-16 row gives 19, leaving its
  // last byte without a partner.
  const Case cases[] = {
      {"5 MB heading", "001    1\r\n150   a" + longData + "\r\n", 1},
      {"5 MB of one line, no line end", longData, 0},
      {"5 MB of blanks", std::string(5 * 1024 * 1024, ' '), 0},
      {"a line longer than a screen", "150   a" + std::string(300, 'y') + "\n      x" + std::string(300, 'z'), 1},
      {"NUL bytes and controls", std::string("150   aNul\0here\x01\n450   a\x1B[2J", 28), 1},
      {"lone CR line ends", "001    1\r150   aCats\r450   aFelines\r", 1},
      {"invalid UTF-8 after a byte-order mark", "\xEF\xBB\xBF" "150   aCaf\xC3\n450   a\xFF\xFE\n", 1},
      {"UTF-16 of an odd length", std::string("\xFF\xFE" "1\0" "5\0" "0\0 \0 \0 \0a\0X\0Y", 19), 1},
      {"empty file", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadBytes(c.bytes);
    EXPECT_EQ(zList.Count(), c.count);
    // Every row must also survive a search over all entries.
    EXPECT_NO_THROW(Found("*", 0));
  }
  // A last line without a line end is still read; the full heading is kept and found by substring.
  LoadBytes("150   a" + longData);
  EXPECT_EQ(zList.SubByID(0).size(), longData.size());
  EXPECT_EQ(Found("xxx", 5), "s:" + longData);
}

TEST_F(Thesaurus, ProgressLinesEveryTenThousandHeadingsAndAtTheEnd) {
  std::string text;
  // 25000 records of one 001 and one 150 line each, LF ends only.
  for (int i = 0; i < 25000; ++i) text += "001    " + std::to_string(i) + "\n150   aHeading " + std::to_string(i) + "\n";
  LoadBytes(text);
  EXPECT_EQ(zList.Count(), 25000);
  // Progress lines at 10000 and 20000 plus an end line naming 25000 records; three lines carry the
  // prefix in all.
  EXPECT_TRUE(Logged("Subject List : 10000"));
  EXPECT_TRUE(Logged("Subject List : 20000"));
  EXPECT_TRUE(Logged("Subject List : 25000 records"));
  int progress = 0;
  for (const std::string& line : NewLogLines()) progress += line.find("Subject List : ") != std::string::npos;
  EXPECT_EQ(progress, 3);

  // A first record without a heading leaves the count at 0, which is a multiple as well.
  ForgetLog();
  LoadLines({"001    1", "450   aX", "001    2", "150   aY"});
  EXPECT_TRUE(Logged("Subject List : 0"));
  EXPECT_TRUE(Logged("Subject List : 1 records"));

  // A missing file leaves the list empty and says nothing.
  ForgetLog();
  zList.LoadFromAusMARC(zDir.File("missing.txt"));
  EXPECT_EQ(zList.Count(), 0);
  EXPECT_TRUE(NewLogLines().empty());
}

// ---- the fixture ----

class Fixture : public Thesaurus {
 protected:
  void SetUp() override {
    Thesaurus::SetUp();
    // Every Fixture test starts from the shared sample, loaded after the Thesaurus setup.
    zList.LoadFromAusMARC(testutil::DataFile("subjects-ausmarc.txt"));
  }
};

TEST_F(Fixture, HeadingsLinksAndSeeReferences) {
  EXPECT_EQ(zList.SubByID(0), "Animals");
  EXPECT_EQ(Links("Animals"), "a:Zoology n:Cats n:Dogs n:Wildlife");
  EXPECT_EQ(Links("Cats"), "a:Pets w:Animals n:Kittens");
  EXPECT_EQ(Links("Cats - History"), "w:Cats");
  EXPECT_EQ(Links("Wildlife"), "a:Nature a:Wildlife conservation w:Animals");  // "g" with trailing blanks
  EXPECT_EQ(Links("Humor"), "a:Television comedies a:Wit and humor");         // "w a" leaves the kind
  // Each continuation line under the 550 stands alone as an also link.
  EXPECT_EQ(Links("World War, 1939-1945 - Australia"), "a:Australia a:History a:20th century");
  EXPECT_EQ(Links("Australia - History - 20th century"), "w:Australia");
  EXPECT_EQ(See("FELINES"), "Cats");
  EXPECT_EQ(See("FAUNA"), "Animals");
  EXPECT_EQ(See("DOMESTIC CATS"), "Cats - Behavior");
  EXPECT_EQ(See("BEHAVIOR"), "Cats - Behavior");
  EXPECT_NE(Id("Australian Broadcasting Corporation"), -2);  // a 110 heading
  EXPECT_EQ(See("ABC (BROADCASTER)"), "");  // 410 is no see-from tag the reader knows
  EXPECT_EQ(See("M\xC3\xA9T\xC3\xA9O"), "Weather");           // only a-z are capitalised
  EXPECT_NE(Id("\xC3\x89" "conomie politique"), -2);
  EXPECT_NE(Id("Caf\xC3\xA9s"), -2);

  // A matching heading lists its own links, so Kittens shows its wide link Cats.
  EXPECT_EQ(Found("kitten", 50), "s:Kittens w:Cats");
  EXPECT_EQ(Found("feline", 50), "e:Cats");
  // Two see terms containing "soap" lead to the same heading, giving two e elements.
  EXPECT_EQ(Found("soap", 50),
            "s:Television soap operas a:Television serials w:Television programs "
            "e:Television soap operas e:Television soap operas");
  EXPECT_EQ(Found("m\xC3\xA9t\xC3\xA9o", 50), "e:Weather");
  // Limit 2 stops after Cats - History, the second matching heading; links are printed in full.
  EXPECT_EQ(Found("cats", 2), "s:Cats a:Pets w:Animals n:Kittens s:Cats - History w:Cats");
}

TEST_F(Fixture, EveryEncodingGivesTheSameThesaurus) {
  // SaveToFile returns the path written; the UTF-8 sample's save is the reference.
  const std::string reference = zList.SaveToFile(zDir.File("utf8.lvd"));
  for (const char* copy : {"subjects-ausmarc-ansi.txt", "subjects-ausmarc-utf16.txt"}) {
    SCOPED_TRACE(copy);
    TSubjectList other("SCIS");
    other.LoadFromAusMARC(testutil::DataFile(copy));
    const std::string saved = other.SaveToFile(zDir.File("copy.lvd"));
    // Stamps differ between saves, so they are cut before comparing.
    EXPECT_EQ(Unstamped(ReadFile(saved)), Unstamped(ReadFile(reference)));
  }
  // Bytes the ANSI code page leaves unassigned, and UTF-8 read as ANSI, still load.
  LoadBytes("150   aCaf\x81\x8D\xC3\xA9s\n450   a\x9D\n");
  // Both lines still load: one heading and one see term.
  EXPECT_EQ(zList.Count(), 1);
  EXPECT_EQ(zList.SeeList().Count(), 1);
}

// Saving and loading give the same headings, numbers, links and see references, heading 0
// included, and saving again gives the same file.
TEST_F(Fixture, RoundTripThroughTheThesaurusFile) {
  ASSERT_GT(zList.Count(), 60);
  // Given a folder, the file is the list name plus .lvd inside it.
  const std::string file = zList.SaveToFile(testutil::Utf8(zDir.Path()));
  EXPECT_EQ(file, PathJoin(testutil::Utf8(zDir.Path()), "SCIS.lvd"));
  TSubjectList back("SCIS");
  // Loading from the folder resolves to the same file and returns its name.
  EXPECT_EQ(back.LoadFromFile(testutil::Utf8(zDir.Path())), file);
  ASSERT_EQ(back.Count(), zList.Count());
  for (int32_t i = 0; i < zList.Count(); ++i) {
    SCOPED_TRACE(zList.SubByID(i));
    EXPECT_EQ(back.SubByID(i), zList.SubByID(i));
    // Comma texts compare the number lists in order.
    EXPECT_EQ(back.Node(i)->Also.CommaText(), zList.Node(i)->Also.CommaText());
    EXPECT_EQ(back.Node(i)->Wide.CommaText(), zList.Node(i)->Wide.CommaText());
    EXPECT_EQ(back.Node(i)->Narrow.CommaText(), zList.Node(i)->Narrow.CommaText());
  }
  EXPECT_EQ(back.SeeList().ValueList(), zList.SeeList().ValueList());
  EXPECT_EQ(back.SeeList().Count(), zList.SeeList().Count());

  const std::string text = ReadFile(file);
  // Headings are Sub elements with i, s and link attributes; see terms are See elements, here
  // FELINES with i 2.
  EXPECT_NE(text.find("<Sub i=\"0\" s=\"Animals\" a=\""), std::string::npos);
  EXPECT_NE(text.find("<See i=\"2\" s=\"FELINES\" />"), std::string::npos) << text.substr(0, 400);
  back.SaveToFile(zDir.File("again.lvd"));
  EXPECT_EQ(Unstamped(ReadFile(zDir.File("again.lvd"))), Unstamped(text));
}

// ---- the thesaurus file ----

TEST_F(Thesaurus, FileNameOfAFolderAndOfAName) {
  const std::string folder = testutil::Utf8(zDir.Path());
  // A folder gets the list name and .lvd joined with the platform separator; any other text, even
  // a path that does not exist, is used as given, and empty stays empty.
  EXPECT_EQ(zList.FileName(folder), folder + (testutil::kOnWindows ? "\\" : "/") + "SCIS.lvd");
  EXPECT_EQ(zList.FileName(zDir.File("mine.lvd")), zDir.File("mine.lvd"));
  EXPECT_EQ(zList.FileName(zDir.File("no such folder")), zDir.File("no such folder"));
  EXPECT_EQ(zList.FileName(""), "");
}

TEST_F(Thesaurus, FileEntriesReadAsTheyComeAndBadNumbersNameNothing) {
  // Worked reading: lower-case sub still counts; i -1 and an empty s are skipped; Cats, Pets and
  // Kittens take positions 0, 1, 2, so Cats' a list keeps 1 and 7, drops x, and n 2 is Kittens,
  // whose a 0 is Cats.
  WriteFile(zDir.File("t.lvd"),
            "<root>\n"
            "  <See i=\"0\" s=\"felines\"/>\n"           // see references come in the second pass
            "  <sub i=\"0\" s=\" Cats \" a=\"1, x, 7\" w=\"\" n=\"2\"/>\n"
            "  <Sub i=\"-1\" s=\"Skipped\"/>\n"
            "  <Sub i=\"5\" s=\"\"/>\n"
            "  <Sub s=\"Pets\"/>\n"                      // i missing reads as 0
            "  <Sub i=\"9\" s=\"Kittens\" a=\"0\"/>\n"   // numbers are positions, whatever i says
            "  <See i=\"-1\" s=\"ORPHAN\"/>\n"
            "  <See i=\"99\" s=\"NOWHERE\"/>\n"
            "  <See i=\"1\" s=\"\"/>\n"
            "  <Other i=\"0\" s=\"Ignored\"/>\n"
            "</root>\n");
  zList.LoadFromFile(zDir.File("t.lvd"));
  EXPECT_EQ(zList.Count(), 3);
  EXPECT_EQ(Links("Cats"), "a:Pets a:#7 n:Kittens");  // kept as read, though 7 names no heading
  EXPECT_EQ(Links("Kittens"), "a:Cats");
  // See entries are read after the headings: felines is stored capitalised; -1 and the empty term
  // are dropped, while 99 stays though it names no heading.
  EXPECT_EQ(See("FELINES"), "Cats");
  EXPECT_FALSE(SeeListed("ORPHAN"));
  EXPECT_EQ(zList.SeeList().Count(), 2);
  // The number beyond the list gives no element, in the links and in the see references.
  EXPECT_EQ(Found("*", 0), "s:Cats a:Pets n:Kittens s:Pets s:Kittens a:Cats e:Cats");
  EXPECT_EQ(Found("nowhere", 5), "");
}

TEST_F(Thesaurus, UnreadableFilesLeaveAnEmptyThesaurusAndOneLogLine) {
  // A good Sub entry followed by 100000 unclosed Sub openings.
  std::string nested = "<root><Sub i=\"0\" s=\"Kept\"/>";
  for (int i = 0; i < 100000; ++i) nested += "<Sub>";
  struct Case {
    const char* name;
    std::string bytes;
    int32_t count;
    bool logged;
  };
  const Case cases[] = {
      {"truncated", "<root>\n  <Sub i=\"0\" s=\"Cats\"/>\n  <Sub i=\"1\" s=\"Do", 0, true},
      {"not XML", "Cats\r\nDogs\r\n", 0, true},
      {"empty", "", 0, true},
      {"nested 100 000 deep, unclosed", nested, 0, true},
      {"nested 100 000 deep", nested + std::string(100000, ' ') + "</root>", 0, true},
      {"deep but well-formed", [] {
         // The nested Subs sit under <x>, not the root, so only Kept is read.
         std::string t = "<root><Sub i=\"0\" s=\"Kept\"/><x>";
         for (int i = 0; i < 100000; ++i) t += "<Sub i=\"1\" s=\"Inner\">";
         for (int i = 0; i < 100000; ++i) t += "</Sub>";
         return t + "</x></root>";
       }(), 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetLog();
    // A heading added before each load shows a failed load empties the list rather than keeping
    // old content.
    zList.AddSubject("Before");
    WriteFile(zDir.File("bad.lvd"), c.bytes);
    EXPECT_NO_THROW(zList.LoadFromFile(zDir.File("bad.lvd")));
    EXPECT_EQ(zList.Count(), c.count);
    EXPECT_EQ(Id("Before"), -2);
    // A failure logs one line naming the file, with a position.
    EXPECT_EQ(Logged("bad.lvd"), c.logged);
    if (c.logged) {
      EXPECT_TRUE(Logged("line ")) << "the position";
    }
  }
  ForgetLog();
  // A missing file is emptied silently.
  zList.LoadFromFile(zDir.File("missing.lvd"));
  EXPECT_EQ(zList.Count(), 0);
  EXPECT_TRUE(NewLogLines().empty());
}

TEST_F(Thesaurus, FailedSaveIsLoggedAndNeverRaises) {
  zList.AddSubject("Cats");
  std::string name;
  // The folder does not exist, so the write fails; the call still returns the intended name and
  // logs instead of throwing.
  EXPECT_NO_THROW(name = zList.SaveToFile(zDir.File("no such folder/x.lvd")));
  EXPECT_EQ(name, zDir.File("no such folder/x.lvd"));
  EXPECT_TRUE(Logged("x.lvd"));
}

// A load and a save of one thesaurus on two threads: the lock keeps every save whole.
TEST_F(Fixture, LoadAndSaveFromTwoThreads) {
  // Each round's output is reloaded below and must hold the full heading and see counts, so no
  // save may capture a half-loaded list.
  const std::string source = zList.SaveToFile(zDir.File("source.lvd"));
  const int32_t count = zList.Count();
  const int32_t sees = zList.SeeList().Count();
  constexpr int kRounds = 15;
  // Both lambdas capture by reference; the joins below finish them before the fixture's members go
  // away.
  std::thread loader([&] {
    for (int i = 0; i < kRounds; ++i) zList.LoadFromFile(source);
  });
  std::thread saver([&] {
    for (int i = 0; i < kRounds; ++i) zList.SaveToFile(zDir.File("out" + std::to_string(i) + ".lvd"));
  });
  loader.join();
  saver.join();
  for (int i = 0; i < kRounds; ++i) {
    TSubjectList back("SCIS");
    back.LoadFromFile(zDir.File("out" + std::to_string(i) + ".lvd"));
    EXPECT_EQ(back.Count(), count) << i;
    EXPECT_EQ(back.SeeList().Count(), sees) << i;
  }
}

// ---- the generator ----

// A generated file loads as exactly the headings it was made with, and every heading's number
// is the one a linear walk (the first equal capitalised text, in order) gives.
TEST_F(Fixture, GeneratedFilesLoadAsGeneratedWithFirstMatchNumbers) {
  TAuthorityGenerator gen(zList);
  // Three times the source headings plus seven forces the generator past its sources, for example
  // into subdivisions as Heading(SourceCount()) shows.
  const size_t n = 3 * gen.SourceCount() + 7;
  // Generation is deterministic for a given count.
  EXPECT_EQ(gen.Text(n), gen.Text(n));
  gen.WriteFile(zDir.File("gen.txt"), n);
  TSubjectList generated("gen");
  generated.LoadFromAusMARC(zDir.File("gen.txt"));
  ASSERT_EQ(generated.Count(), static_cast<int32_t>(n));
  for (int32_t i = 0; i < generated.Count(); ++i) {
    const std::string upper = generated.Node(i)->Upper();
    int32_t first = -1;
    // Each heading must be its own first match by capitalised text, so the file holds no
    // duplicates under ASCII case folding.
    for (int32_t k = 0; k < generated.Count() && first < 0; ++k)
      if (generated.Node(k)->Upper() == upper) first = k;
    EXPECT_EQ(first, i);
    // Adding the lower-case form finds the existing heading instead of appending.
    EXPECT_EQ(generated.AddSubject(LowerCaseAscii(upper)), i);
  }
  EXPECT_NE(Id(gen.Heading(0)), -2);
  EXPECT_EQ(gen.Heading(gen.SourceCount()), gen.Heading(0) + " - History");
  // The generated text also carries more see terms than headings.
  EXPECT_GT(generated.SeeList().Count(), static_cast<int32_t>(n));
}

}  // namespace
