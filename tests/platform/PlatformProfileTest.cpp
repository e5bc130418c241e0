// One table of private-profile cases, run on both targets: natively against our own reading and
// writing of the format, and under Wine against the Windows functions themselves, which are the
// reference. A row whose result differs by target gives both results and the reason.
#include "platform/PlatformProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/TestUtil.h"

namespace {

using testutil::kOnWindows;
using testutil::ReadFile;
using testutil::WriteFile;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// A result that may differ between the targets: Value holds on both unless OnWindows is given.
template <typename T>
struct TOnTarget {
  // Converts implicitly from a plain T, so a table row can write {"Alpha"} or {true}; OnWindows
  // stays empty and Here() then returns Value on both targets.
  TOnTarget(T both) : Value(std::move(both)) {}
  // Gives the native result first and the Wine result second; the reason is carried only so that a
  // row records why the two targets part.
  TOnTarget(T linux, T windows, const char* why) : Value(std::move(linux)), OnWindows(std::move(windows)), Why(why) {}
  // Takes OnWindows only when running on Windows and a second result was given. For example
  // {"def", "value", kCommentWhy} yields "value" under Wine and "def" natively.
  const T& Here() const { return kOnWindows && OnWindows ? *OnWindows : Value; }

  T Value;
  // Empty means the row expects the same result on both targets.
  std::optional<T> OnWindows;
  const char* Why = nullptr;  // why the targets differ
};

// Puts CRLF after every line, the last one included, so Lines({"[S]", "k=v"}) is "[S]\r\nk=v\r\n";
// an empty list gives an empty string.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view l : lines) (out += l) += "\r\n";
  return out;
}

// Starts with the little-endian byte order mark, then writes each UTF-16 code unit as low byte
// then high byte. For example u"[" adds 0x5B then 0x00, and U+65E5 adds 0xE5 then 0x65.
std::string Utf16Le(std::u16string_view text) {
  std::string out = "\xFF\xFE";
  for (char16_t u : text) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

// Builds the path from the bytes as UTF-8, so names with non-ASCII characters are looked up the
// same way the profile functions receive them.
bool Exists(const std::string& path) { return fs::exists(fs::path(std::u8string(path.begin(), path.end()))); }

// ---- reading -------------------------------------------------------------------------------

std::string ReadingFixture() {
  // Each line tests one parsing rule, and each is checked by a row of ReadingRules or
  // EnumerationRules. The final "[Last]" block is added outside Lines so that the file ends
  // without a line end.
  return Lines({
             "; leading comment",
             "orphan=1",
             "[General]",
             "Name=Alpha",
             "  Spaced Key  =   spaced value   ",
             "Tabbed\t=\ttab value\t",
             "Quoted=\"  quoted value  \"",
             "QuotedOuterSpace=  \"x y\"  ",
             "SQuoted='single'",
             "HalfQuote=\"abc",
             "TailQuote=abc\"",
             "InnerQuote=\"a\"b\"",
             "MixedQuote=\"abc'",
             "QuotedEmpty=\"\"",
             "Empty=",
             "BlankAfterEq=    ",
             "NoEquals",
             "=novalue",
             "Dup=first",
             "Dup=second",
             "Inline=value ; not a comment",
             "#hash=value",
             ";commented=value",
             "  ;spacecomment=x",
             "Eq=a=b=c",
             "UPPER=Up",
             "Controls=\v\fv\f\v",
             "Control1=v\x01",
             "[ Spaced Section ]",
             "k=v",
             "  [Indented]",
             "ik=iv",
             "[general]",
             "Extra=fromsecond",
             "Name=SecondName",
             "[Empty Section]",
             "",
             "[Trail] junk",
             "tk=tv",
             "[Broken",
             "bk=bv",
             "[a]b]",
             "ab=1",
         }) +
         "[Last]\r\nx=last";  // no final line end
}

// One look-up, with the default handed to the read and the value expected back.
struct TReadCase {
  const char* Section;
  const char* Key;
  const char* Default;
  TOnTarget<std::string> Expect;
};

// Shared by the reading, writing and read-back rows where comment-like keys part the targets.
const char* const kCommentWhy =
    "';' lines are comments to us and never match; the Windows functions keep them as keys that "
    "only a direct look-up finds";

// Each row goes through ProfileReadString. Section and key match ignoring case and surrounding
// blanks. One pair of matching quotes is stripped only when it encloses the whole value, so
// HalfQuote and MixedQuote keep theirs. Only the first of duplicate keys or sections is seen.
TEST(PlatformProfile, ReadingRules) {
  testutil::TTempDir dir;
  std::string file = dir.File("read.ini");
  WriteFile(file, ReadingFixture());
  // The last rows send the default through the same trimming. Trailing blanks go, so "  def  "
  // gives "  def". Enclosing quotes go only when no blank comes before them: " \"q\" " gives "
  // \"q\"". Tabs are kept: "\t\"a\"\t" comes back unchanged. All blanks gives " ".
  const TReadCase cases[] = {
      {"General", "Name", "def", {"Alpha"}},
      {"GENERAL", "NAME", "def", {"Alpha"}},
      {" General ", "  Name  ", "def", {"Alpha"}},
      {"General", "Spaced Key", "def", {"spaced value"}},
      {"General", "Tabbed", "def", {"tab value"}},
      {"General", "Controls", "def", {"v"}},        // vertical tab and form feed are blanks
      {"General", "Control1", "def", {"v\x01"}},    // other controls are not
      {"General", "Quoted", "def", {"  quoted value  "}},
      {"General", "QuotedOuterSpace", "def", {"x y"}},
      {"General", "SQuoted", "def", {"single"}},
      {"General", "HalfQuote", "def", {"\"abc"}},
      {"General", "TailQuote", "def", {"abc\""}},
      {"General", "InnerQuote", "def", {"a\"b"}},
      {"General", "MixedQuote", "def", {"\"abc'"}},
      {"General", "QuotedEmpty", "def", {""}},
      {"General", "Empty", "def", {""}},
      {"General", "BlankAfterEq", "def", {""}},
      {"General", "NoEquals", "def", {"def"}},
      {"General", "", "def", {"novalue"}},
      {"General", "Dup", "def", {"first"}},
      {"General", "Inline", "def", {"value ; not a comment"}},
      {"General", "#hash", "def", {"value"}},
      {"General", ";commented", "def", {"def", "value", kCommentWhy}},
      {"General", ";spacecomment", "def", {"def", "x", kCommentWhy}},
      {"General", "Eq", "def", {"a=b=c"}},
      {"General", "upper", "def", {"Up"}},
      {"General", "Extra", "def", {"def"}},  // only the first [General] counts
      {"", "orphan", "def", {"1"}},
      {"Spaced Section", "k", "def", {"v"}},
      {"Indented", "ik", "def", {"iv"}},
      {"Trail", "tk", "def", {"tv"}},
      {"Broken", "bk", "def", {"def"}},  // "[Broken" is no header...
      {"Trail", "bk", "def", {"bv"}},    // ...but a value-less line of [Trail]
      {"Trail", "[Broken", "def", {"def"}},
      {"a]b", "ab", "def", {"1"}},
      {"Last", "x", "def", {"last"}},
      {"NoSuchSection", "Name", "def", {"def"}},
      {"General", "Missing", "  def  ", {"  def"}},
      {"General", "Missing", "\"qdef\"", {"qdef"}},
      {"General", "Missing", "'q' ", {"q"}},
      {"General", "Missing", " \"q\" ", {" \"q\""}},
      {"General", "Missing", "   ", {" "}},
      {"General", "Missing", "\t\"a\"\t", {"\t\"a\"\t"}},
      {"General", "Missing", "", {""}},
  };
  // The failure message names the section, key and default, because several rows share a key.
  for (const TReadCase& c : cases)
    EXPECT_EQ(platform::ProfileReadString(file, c.Section, c.Key, c.Default), c.Expect.Here())
        << "[" << c.Section << "] " << c.Key << " default '" << c.Default << "'";
}

// Keys come back in file order from the first matching section only. Sections come back in file
// order with every duplicate.
TEST(PlatformProfile, EnumerationRules) {
  testutil::TTempDir dir;
  std::string file = dir.File("enum.ini");
  WriteFile(file, ReadingFixture());
  // Comments and value-less lines are left out; the empty name is in; duplicates twice.
  EXPECT_EQ(platform::ProfileReadKeys(file, "general"),
            (Strings{"Name", "Spaced Key", "Tabbed", "Quoted", "QuotedOuterSpace", "SQuoted", "HalfQuote",
                     "TailQuote", "InnerQuote", "MixedQuote", "QuotedEmpty", "Empty", "BlankAfterEq", "", "Dup", "Dup",
                     "Inline", "#hash", "Eq", "UPPER", "Controls", "Control1"}));
  // The section name is trimmed and matched ignoring case, like a read.
  EXPECT_EQ(platform::ProfileReadKeys(file, " spaced section "), (Strings{"k"}));
  // The "[Broken" line has no '=' and is left out; "bk=bv" counts as a key of [Trail].
  EXPECT_EQ(platform::ProfileReadKeys(file, "Trail"), (Strings{"tk", "bk"}));
  // The empty section name lists the lines before the first header.
  EXPECT_EQ(platform::ProfileReadKeys(file, ""), (Strings{"orphan"}));
  // A section that exists but has no keys gives an empty list, the same as a missing one.
  EXPECT_EQ(platform::ProfileReadKeys(file, "Empty Section"), Strings{});
  EXPECT_EQ(platform::ProfileReadKeys(file, "NoSuchSection"), Strings{});
  // "general" is listed again although reads see only the first [General]. "[Broken" is absent as
  // no header. "[Trail] junk" and "[a]b]" show that the name runs to the last ']' on the line,
  // trimmed.
  EXPECT_EQ(platform::ProfileReadSections(file),
            (Strings{"General", "Spaced Section", "Indented", "general", "Empty Section", "Trail", "a]b", "Last"}));

  // An empty name first: a list parser that trusts a double NUL, or a count of 0, loses the rest.
  WriteFile(file, Lines({"[S]", "=v", "c=1", "[T]", "=", "=x"}));
  // The empty key "=v" comes first and "c" must still follow it.
  EXPECT_EQ(platform::ProfileReadKeys(file, "S"), (Strings{"", "c"}));
  // Key "" finds the first "=v" line.
  EXPECT_EQ(platform::ProfileReadString(file, "S", "", "def"), "v");
}

// Reads give defaults or empty lists, deletes report whether a file could live there, and nothing
// is ever created.
TEST(PlatformProfile, MissingFileOrFolderReadsEmptyAndIsNotCreated) {
  testutil::TTempDir dir;
  // Covers both a missing file and a file whose folder is missing.
  for (std::string file : {dir.File("none.ini"), dir.File("nodir/none.ini")}) {
    EXPECT_EQ(platform::ProfileReadString(file, "S", "k", "def"), "def");
    EXPECT_EQ(platform::ProfileReadKeys(file, "S"), Strings{});
    EXPECT_EQ(platform::ProfileReadSections(file), Strings{});
    // Nothing to delete in a missing file; a missing folder cannot hold one.
    bool inFolder = file == dir.File("none.ini");
    // Deleting from a missing file in an existing folder succeeds; when the folder is missing it
    // fails.
    EXPECT_EQ(platform::ProfileDeleteKey(file, "S", "k"), inFolder);
    EXPECT_EQ(platform::ProfileDeleteSection(file, "S"), inFolder);
    // Neither the reads nor the deletes may create the file.
    EXPECT_FALSE(Exists(file)) << file;
  }
  std::string inMissingFolder = dir.File("nodir/x.ini");
  // A write cannot create the folder, so it fails.
  EXPECT_FALSE(platform::ProfileWriteString(inMissingFolder, "S", "k", "v"));
  // The failed write must not leave the folder behind.
  EXPECT_FALSE(Exists(dir.File("nodir")));
}

// Values and lists longer than any first buffer come back whole: every length around the powers
// of two a buffer might start or grow at.
TEST(PlatformProfile, LongValuesAndListsComeBackWhole) {
  testutil::TTempDir dir;
  std::string file = dir.File("long.ini");
  // The lengths sit one below, at and one above 256, 1024, 2048 and 4096. 0 checks the empty value
  // and 40000 one far past them all.
  for (size_t n : {0u, 1u, 254u, 255u, 256u, 1022u, 1023u, 1024u, 1025u, 2046u, 2047u, 2048u, 4095u, 4096u, 40000u}) {
    std::string value(n, 'x');
    // Making the last character differ shows a value cut short by even one character.
    if (n) value.back() = 'y';
    // Each round rewrites the file, so the "w" key written in the previous round is gone.
    WriteFile(file, Lines({"[S]", "k=" + value}));
    EXPECT_EQ(platform::ProfileReadString(file, "S", "k", "def"), value) << "length " << n;
    // The same value also goes through the write path and is read back under key "w".
    ASSERT_TRUE(platform::ProfileWriteString(file, "S", "w", value));
    EXPECT_EQ(platform::ProfileReadString(file, "S", "w", "def"), value) << "length " << n;
  }

  // The file holds 3000 keys and 500 empty sections, so both list results run far past a small
  // first buffer.
  std::string text = "[Keys]\r\n";
  // "Keys" is the first header in the file, so it leads the expected section list.
  Strings keys, sections{"Keys"};
  for (int i = 0; i < 3000; ++i) {
    keys.push_back("key" + std::to_string(i));
    text += keys.back() + "=v\r\n";
  }
  for (int i = 0; i < 500; ++i) {
    sections.push_back("Section number " + std::to_string(i));
    text += "[" + sections.back() + "]\r\n";
  }
  WriteFile(file, text);
  EXPECT_EQ(platform::ProfileReadKeys(file, "Keys"), keys);
  EXPECT_EQ(platform::ProfileReadSections(file), sections);
}

// A bare file name is taken from the current working folder for writes and reads alike.
TEST(PlatformProfile, RelativeNameMeansTheWorkingFolder) {
  testutil::TTempDir dir;
  // The folder is restored before any check, so later tests run in the original folder.
  fs::path saved = fs::current_path();
  fs::current_path(dir.Path());
  bool written = platform::ProfileWriteString("rel.ini", "S", "k", "v");
  std::string back = platform::ProfileReadString("rel.ini", "S", "k", "def");
  fs::current_path(saved);
  EXPECT_TRUE(written);
  EXPECT_EQ(back, "v");
  // A new file is two CRLF-ended lines, with nothing else around them.
  EXPECT_EQ(ReadFile(dir.File("rel.ini")), Lines({"[S]", "k=v"}));
}

// ---- writing ---------------------------------------------------------------------------------

enum class TKind { Write, DeleteKey, DeleteSection };

// One call on the file. Ok defaults to success on both targets.
struct TOp {
  TKind Kind;
  const char* Section;
  const char* Key = "";
  std::string Value = "";
  // Ok can differ by target, as with the ';' key row.
  TOnTarget<bool> Ok = {true};
};

// A read made after all the operations, with "def" as the default.
struct TReadBack {
  const char* Section;
  const char* Key;
  TOnTarget<std::string> Expect;
};

// Before and After use an empty optional to mean that there is no file. After holds the exact
// bytes expected.
struct TWriteCase {
  const char* Name;
  std::optional<std::string> Before;  // none: no file
  std::vector<TOp> Ops;
  TOnTarget<std::optional<std::string>> After;  // the file's bytes; none: no file
  std::vector<TReadBack> Then = {};
};

// Builds a write operation; ok may give a different result for each target.
TOp Write(const char* s, const char* k, std::string v, TOnTarget<bool> ok = {true}) {
  return {TKind::Write, s, k, std::move(v), ok};
}
// A delete leaves Value empty and Ok true.
TOp DeleteKey(const char* s, const char* k) { return {TKind::DeleteKey, s, k}; }
TOp DeleteSection(const char* s) { return {TKind::DeleteSection, s}; }

// "[Sec]\r\nKey=Value\r\n", the starting file of most rows.
const std::string kSec = Lines({"[Sec]", "Key=Value"});

// A write that changes anything rewrites the whole file: blanks around '=' and names are dropped,
// blank lines vanish, every line ends in CRLF, and comments and unparsed lines are kept. A write
// that changes nothing leaves the bytes as they were. Values compare exactly, quotes and case
// included.
std::vector<TWriteCase> WriteCases() {
  return {
      {"a missing file is created", std::nullopt, {Write("Sec", "Key", "Value")}, {kSec}},
      {"an empty file", "", {Write("Sec", "Key", "Value")}, {kSec}},
      {"no final line end", "[Sec]\r\nKey=Value", {Write("Sec", "e", "2")}, {kSec + "e=2\r\n"}},
      {"a value loses its leading blanks only, until the next rewrite",
       kSec,
       {Write("Sec", "Key2", "  padded  ")},
       {kSec + "Key2=padded  \r\n"},
       {{"Sec", "Key2", {"padded"}}}},
      {"names lose their leading blanks only, until the next rewrite",
       kSec,
       {Write("  Sec  ", "  Key3  ", "v3")},
       {kSec + "Key3  =v3\r\n"}},
      {"the next rewrite normalises them",
       kSec + "Key2=padded  \r\nKey3  =v3\r\n",
       {Write("Sec", "Key", "x")},
       {Lines({"[Sec]", "Key=x", "Key2=padded", "Key3=v3"})}},
      {"a replaced key keeps the file's spelling", kSec, {Write("sec", "KEY", "Replaced")}, {Lines({"[Sec]", "Key=Replaced"})}},
      {"new sections at the end, new keys at the end of their section",
       kSec,
       {Write("Other", "A", "1"), Write("Sec", "Key4", "appended"), Write("  New  ", "k", "v")},
       {Lines({"[Sec]", "Key=Value", "Key4=appended", "[Other]", "A=1", "[New  ]", "k=v"})}},
      {"an empty value", kSec, {Write("Sec", "EmptyVal", "")}, {kSec + "EmptyVal=\r\n"}, {{"Sec", "EmptyVal", {""}}}},
      {"quotes are written as given",
       kSec,
       {Write("Sec", "Quoted", "\"q v\""), Write("Sec", "SQ", "'s'")},
       {kSec + "Quoted=\"q v\"\r\nSQ='s'\r\n"},
       {{"Sec", "Quoted", {"q v"}}, {"Sec", "SQ", {"s"}}}},
      {"text is written raw",
       kSec,
       {Write("Sec", "Multi", "line1\r\nline2"), Write("Sec", "Eq", "a=b"), Write("Sec", "With;Semi", "x"),
        Write("Sec", "", "emptykey")},
       {kSec + "Multi=line1\r\nline2\r\nEq=a=b\r\nWith;Semi=x\r\n=emptykey\r\n"},
       {{"Sec", "Multi", {"line1"}}, {"Sec", "", {"emptykey"}}}},
      {"the whole file is re-serialised",
       "; top comment\r\n\r\n[A]\r\n; inner comment\r\nk = v \r\nDup=1\r\nDup=2\r\nnoeq\r\n\r\n[B]\r\nx=y\r\n",
       {Write("A", "Dup", "new"), Write("A", "added", "z")},
       {Lines({"; top comment", "[A]", "; inner comment", "k=v", "Dup=new", "Dup=2", "noeq", "added=z", "[B]", "x=y"})}},
      {"LF and CR line ends become CRLF",
       "[S]\nk=v\n[T]\rk=v\rj=w\r",
       {Write("T", "k", "x")},
       {Lines({"[S]", "k=v", "[T]", "k=x", "j=w"})}},
      {"the same value leaves the file untouched",
       "[S]\n\nk = v \n",
       {Write("S", "k", "v"), Write(" s ", "K", "  v")},
       {"[S]\n\nk = v \n"}},
      {"values compare exactly", "[S]\r\nk = v\r\n", {Write("S", "k", "v ")}, {"[S]\r\nk=v \r\n"}},
      {"the stored text compares with its quotes", "[S]\r\nk = \"v\"\r\n", {Write("S", "k", "v")}, {"[S]\r\nk=v\r\n"}},
      {"value compares with case", "[S]\r\nk = v\r\n", {Write("S", "k", "V")}, {"[S]\r\nk=V\r\n"}},
      {"only the first duplicate key and section are changed",
       Lines({"[S]", "d=1", "d=2", "[s]", "d=3", "k=2"}),
       {Write("S", "d", "new"), Write("S", "k", "first")},
       {Lines({"[S]", "d=new", "d=2", "k=first", "[s]", "d=3", "k=2"})}},
      {"a value-less line takes the value", Lines({"[S]", "noeq", "noeq=5"}), {Write("S", "noeq", "6")},
       {Lines({"[S]", "noeq=6", "noeq=5"})}, {{"S", "noeq", {"6"}}}},
      {"the lines before the first section are section \"\"",
       Lines({"o=1", "[S]", "k=1"}),
       {Write("", "k", "x")},
       {Lines({"o=1", "k=x", "[S]", "k=1"})},
       {{"", "k", {"x"}}}},
      {"section \"\" goes before the first section", Lines({"[S]", "k=1"}), {Write("", "k", "x")}, {Lines({"k=x", "[S]", "k=1"})}},
      {"garbage is kept, normalised as the Windows functions normalise it",
       "; top\r\norphan=1\r\n\r\n[ Sp ]\r\n  ; indented comment\r\n  ;spacecomment=x\r\n  noeq  \r\n k1 = v1 \r\n"
       "=novalue\r\n#hash=v\r\n[Trail] junk\r\ntk=tv\r\n[Broken\r\nbk=bv\r\n@@ garbage \xFF\x80 !!\r\n;  a  =  b  \r\n"
       "[a]b]\r\n===\r\n]\r\n[Last]\r\nx=y",
       {Write("Sp", "new", "nv")},
       {Lines({"; top", "orphan=1", "[Sp]", "; indented comment", ";spacecomment=x", "noeq", "k1=v1", "=novalue", "#hash=v",
               "new=nv", "[Trail]", "tk=tv", "[Broken", "bk=bv", "@@ garbage \xFF\x80 !!", ";  a=b", "[a]b]", "===", "]",
               "[Last]", "x=y"})}},
      {"a \"[]\" header is dropped on rewrite",
       Lines({"o=1", "[]", "em=1", "[S]", "k=v"}),
       {Write("S", "k", "w")},
       {Lines({"o=1", "em=1", "[S]", "k=w"})}},
      {"a NUL ends the line's text",
       std::string("x\0y\r\n[S]\r\nk=a\0b\r\nj=w\r\n", 22),
       {Write("S", "j", "x")},
       {Lines({"x", "[S]", "k=a", "j=x"})},
       {{"S", "k", {"a"}}}},
      {"a key starting with ';'",
       kSec,
       {Write("Sec", ";c", "x", {false, true, kCommentWhy})},
       {kSec, kSec + ";c=x\r\n", kCommentWhy}},
      {"an empty name right after another",
       Lines({"[S]", "=x", "=", "b=2"}),
       {Write("S", "new", "1")},
       {Lines({"[S]", "=x", "=", "b=2", "new=1"}), Lines({"[S]", "=x", "b=2", "new=1"}),
        "the Windows functions drop the second line; we keep what the file holds"}},
      {"delete removes the first key and the first section only",
       Lines({"[S]", "d=1", "d=2", "[T]", "t=1", "[s]", "d=3", "noeq"}),
       {DeleteKey(" S ", " d "), DeleteSection(" t "), DeleteSection("S"), DeleteKey("s", "noeq")},
       {Lines({"[s]", "d=3"})}},
      {"nothing to delete leaves the file untouched",
       "[S]\r\n\r\nd = 1\r\n",
       {DeleteKey("S", "nokey"), DeleteKey("X", "d"), DeleteSection("X")},
       {"[S]\r\n\r\nd = 1\r\n"}},
      // Encodings: ANSI (code page 1252) on Windows, UTF-8 here.
      {"a new file's encoding",
       std::nullopt,
       {Write("Sec", "Ansi", "Gr\xC3\xBC\xC3\x9F" "e"), Write("Sec", "Cjk", "\xE6\x97\xA5\xE6\x9C\xAC")},
       {Lines({"[Sec]", "Ansi=Gr\xC3\xBC\xC3\x9F" "e", "Cjk=\xE6\x97\xA5\xE6\x9C\xAC"}),
        Lines({"[Sec]", "Ansi=Gr\xFC\xDF" "e", "Cjk=??"}), "a new file is UTF-8 here and ANSI on Windows"},
       {{"Sec", "Ansi", {"Gr\xC3\xBC\xC3\x9F" "e"}},
        {"Sec", "Cjk", {"\xE6\x97\xA5\xE6\x9C\xAC", "??", "ANSI has no CJK characters"}}}},
      {"bytes of a file without a BOM are kept",
       Lines({"[S]", "a=caf\xE9", "u=caf\xC3\xA9"}),
       {Write("S", "j", "x")},
       {Lines({"[S]", "a=caf\xE9", "u=caf\xC3\xA9", "j=x"})},
       {{"S", "a", {"caf\xE9", "caf\xC3\xA9", "the file is read as UTF-8 here and as ANSI on Windows"}},
        {"S", "u", {"caf\xC3\xA9", "caf\xC3\x83\xC2\xA9", "the file is read as UTF-8 here and as ANSI on Windows"}}}},
      {"a UTF-8 BOM is kept",
       "\xEF\xBB\xBF[S]\r\nk=caf\xC3\xA9\r\n",
       {Write("S", "j", "\xE6\x97\xA5")},
       {"\xEF\xBB\xBF[S]\r\nk=caf\xC3\xA9\r\nj=\xE6\x97\xA5\r\n"},
       {{"S", "k", {"caf\xC3\xA9"}}}},
      {"a UTF-16LE file stays UTF-16LE",
       Utf16Le(u"[S]\r\nk=caf\u00E9 \u65E5\r\n"),
       {Write("S", "j", "\xE6\x97\xA5\xE6\x9C\xAC")},
       {Utf16Le(u"[S]\r\nk=caf\u00E9 \u65E5\r\nj=\u65E5\u672C\r\n")},
       {{"S", "k", {"caf\xC3\xA9 \xE6\x97\xA5"}}}},
  };
}

// Each case gets its own folder, applies its operations in order, then checks the result of each
// call, the file's bytes and the read-backs.
TEST(PlatformProfile, WritingRules) {
  for (const TWriteCase& c : WriteCases()) {
    SCOPED_TRACE(c.Name);
    testutil::TTempDir dir;
    std::string file = dir.File("w.ini");
    // With no Before there is no file at the start, for the rows that check creation.
    if (c.Before) WriteFile(file, *c.Before);
    for (const TOp& op : c.Ops) {
      bool ok = false;
      switch (op.Kind) {
        case TKind::Write: ok = platform::ProfileWriteString(file, op.Section, op.Key, op.Value); break;
        case TKind::DeleteKey: ok = platform::ProfileDeleteKey(file, op.Section, op.Key); break;
        case TKind::DeleteSection: ok = platform::ProfileDeleteSection(file, op.Section); break;
      }
      // The message names the operation's section and key, since a case can hold several
      // operations.
      EXPECT_EQ(ok, op.Ok.Here()) << "[" << op.Section << "] " << op.Key;
    }
    const std::optional<std::string>& after = c.After.Here();
    // A failed ASSERT returns from the whole test function, so the cases after it are not run.
    ASSERT_EQ(Exists(file), after.has_value());
    if (after) {
      EXPECT_EQ(ReadFile(file), *after);
    }
    // Read-backs show how the written bytes read, such as "padded  " coming back as "padded".
    for (const TReadBack& r : c.Then)
      EXPECT_EQ(platform::ProfileReadString(file, r.Section, r.Key, "def"), r.Expect.Here())
          << "[" << r.Section << "] " << r.Key;
  }
}

// ---- two processes writing one file --------------------------------------------------------

const int kWritesPerChild = 300;

// For example KeyOf("1", 7) is "c1_7" and ValueOf("1", 7) is "value of 1 number 7". The two
// children never share a key.
std::string KeyOf(const std::string& child, int i) { return "c" + child + "_" + std::to_string(i); }
std::string ValueOf(const std::string& child, int i) { return "value of " + child + " number " + std::to_string(i); }

// args: file, child id. Writes its own keys into the shared section and its own section, and
// checks after every write that a key neither child writes still reads back.
int ConcurrentWriter(const std::vector<std::string>& args) {
  // The exit codes tell failures apart: 2 for bad arguments, 3 for a failed write, 4 for losing
  // the "fixed" key that the parent wrote.
  if (args.size() != 2) return 2;
  const std::string& file = args[0];
  const std::string& id = args[1];
  for (int i = 0; i < kWritesPerChild; ++i) {
    if (!platform::ProfileWriteString(file, "Shared", KeyOf(id, i), ValueOf(id, i))) return 3;
    // Every tenth round also writes Own<id>, so i = 0, 10, …, 290 and the last value is "290".
    if (i % 10 == 0 && !platform::ProfileWriteString(file, "Own" + id, "last", std::to_string(i))) return 3;
    // Reading after each write catches a rewrite by the other child that dropped a line it never
    // touched.
    if (platform::ProfileReadString(file, "Shared", "fixed", "lost") != "here") return 4;
  }
  return 0;
}
// Registers ConcurrentWriter under the name that RunChild passes on, so the child process runs
// this function.
const testutil::TChildRole kWriterRole("profile-writer", &ConcurrentWriter);

// The two children run as separate processes, so the check covers writers in different processes.
TEST(PlatformProfile, TwoProcessesWritingOneFileLoseNothing) {
  testutil::TTempDir dir;
  std::string file = dir.File("shared.ini");
  WriteFile(file, Lines({"[Shared]", "fixed=here"}));
  int status[2] = {-1, -1};
  // Each thread only waits for its own child process, so both children write at the same time.
  std::thread a([&] { status[0] = testutil::RunChild("profile-writer", {file, "1"}); });
  std::thread b([&] { status[1] = testutil::RunChild("profile-writer", {file, "2"}); });
  a.join();
  b.join();
  ASSERT_EQ(status[0], 0);
  ASSERT_EQ(status[1], 0);

  Strings sections = platform::ProfileReadSections(file);
  std::sort(sections.begin(), sections.end());
  // The sections are sorted because their order in the file depends on which child first created
  // its Own section.
  EXPECT_EQ(sections, (Strings{"Own1", "Own2", "Shared"}));
  Strings keys = platform::ProfileReadKeys(file, "Shared");
  // 1 fixed key plus 2 × 300 child keys, so 601 keys with none lost or duplicated.
  EXPECT_EQ(keys.size(), 1u + 2 * kWritesPerChild);
  for (const std::string id : {"1", "2"}) {
    for (int i = 0; i < kWritesPerChild; ++i)
      ASSERT_EQ(platform::ProfileReadString(file, "Shared", KeyOf(id, i), "lost"), ValueOf(id, i)) << KeyOf(id, i);
    // (300 − 1) / 10 * 10 = 290, the last round that also wrote the Own section.
    EXPECT_EQ(platform::ProfileReadString(file, "Own" + id, "last", "lost"), std::to_string((kWritesPerChild - 1) / 10 * 10));
  }
  EXPECT_EQ(platform::ProfileReadString(file, "Shared", "fixed", "lost"), "here");
}

}  // namespace
