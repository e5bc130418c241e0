/*
 * Checks the application log against a clock that stands still and a temporary folder: how
 * messages are stamped, framed by level, split into lines, kept in memory, written to the file and
 * trimmed, and when a failed write reaches the caller. Each test gets a fresh fixture whose SetUp
 * names the file, sets the level and opens the log before any message is written. Most tests then
 * read the file back and compare its exact bytes.
 */
#include "common/lcLog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/lcAppState.h"
#include "common/lcExceptions.h"
#include "tests/TestUtil.h"

namespace {

// Frame lines of 60 characters: the log draws dashes around level 1 messages and equals signs
// around level 0 messages, as the tests below expect.
const std::string kDash(60, '-');
const std::string kEq(60, '=');

// A log whose clock stands still at 15 March 2024 14:02:07.123, writing into a temporary folder.
class LogTest : public testing::Test {
 protected:
  TDateTime now = EncodeDateTime(2024, 3, 15, 14, 2, 7, 123);
  // The log reads the time only through this lambda, so a test can move now between calls and see
  // the new stamp.
  TAppLog log{[this] { return now; }};
  TAppState state{amWinService, umUser};  // no console echo
  TScopedProcessWide<TAppState> scope{state};
  testutil::TTempDir dir;

  // Level 4 lets levels 0 to 4 through, so a level 5 message is dropped. SetFileName leaves the
  // log inactive, as FileNamesAndFailures shows, so Open comes after it.
  void SetUp() override {
    log.SetFileName(dir.File("app"));
    log.SetLevel(4);
    log.Open();
  }
  std::string File() { return testutil::ReadFile(log.FileName()); }
};

// Level 1 text sits between dash frames, level 0 between equals frames, and level 2 stands alone.
// Level 5 is above the threshold of 4 and leaves no trace. Each line starts with a 25-character
// stamp (date, time to milliseconds, two spaces) and ends in CRLF.
TEST_F(LogTest, LineFormatAndFrames) {
  log.Log(1, "Using data under X");
  log.Log(0, "failed");
  log.Log(2, "progress");
  log.Log(5, "too detailed");
  EXPECT_EQ(File(), kDash + "\r\n2024 03 15 14:02:07.123  Using data under X\r\n" + kDash + "\r\n" + kEq +
                        "\r\n2024 03 15 14:02:07.123  failed\r\n" + kEq + "\r\n2024 03 15 14:02:07.123  progress\r\n");
  // A name given without an extension gets .log added.
  EXPECT_EQ(log.FileName(), dir.File("app.log"));
}

TEST_F(LogTest, EmptyTextsAndSplitting) {
  log.Log(2, "");
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(log.FileName())));  // still rewritten
  // An empty level 1 text still draws both frames, and these are the only lines it adds.
  log.Log(1, "");
  EXPECT_EQ(log.Lines(), (TStringList{kDash, kDash}));

  std::vector<std::string> alerts;
  // The alert handler is called once for each piece the text is split into, and each call carries
  // the message's level.
  log.SetAlertEvent([&](int level, const std::string& msg) { alerts.push_back(std::to_string(level) + msg); });
  log.Log(2, "a\x13" "b");
  EXPECT_EQ(alerts, (std::vector<std::string>{"2a", "2b"}));
  // A trailing \x13 separator yields a final empty piece.
  EXPECT_EQ(SplitLogLines("a\x13"), (TStringList{"a", ""}));
  // Double quotes keep a \x13 inside them literal, and a doubled quote inside them stands for one
  // quote. The closing quote ends the piece, so rest starts a new one.
  EXPECT_EQ(SplitLogLines("\"x\x13y\"\"z\"rest\x13q"), (TStringList{"x\x13y\"z", "rest", "q"}));
  EXPECT_TRUE(SplitLogLines("").empty());
  // Line breaks end lines too, in every spelling, inside quoted pieces as well.
  EXPECT_EQ(SplitLogLines("a\r\nb\nc\rd\r\n"), (TStringList{"a", "b", "c", "d", ""}));
  // Inside quotes, a CRLF still ends the piece.
  EXPECT_EQ(SplitLogLines("\"q\r\nr\"\x13s"), (TStringList{"q", "r", "s"}));
}

// A message with line breaks becomes one stamped line per part, and the level 1 frames enclose all
// of its lines rather than each one.
TEST_F(LogTest, EveryLineOfTheFileCarriesItsTimeStamp) {
  // An OS error's message holds the system's text after a line break.
  log.Log(2, "ERROR : [OpenProcess]  System Error.  Code: 5.\r\nAccess is denied.");
  log.Log(1, "one\ntwo");
  const std::string ts = "2024 03 15 14:02:07.123  ";
  EXPECT_EQ(File(), ts + "ERROR : [OpenProcess]  System Error.  Code: 5.\r\n" + ts + "Access is denied.\r\n" + kDash +
                        "\r\n" + ts + "one\r\n" + ts + "two\r\n" + kDash + "\r\n");
}

// Held keeps lines only in memory. Saved writes them and lets a failed write throw ELVException.
// Tried writes but swallows failures. Leaving Held writes the kept lines.
TEST_F(LogTest, AHeldLogWritesNoFileUntilItIsReleased) {
  log.SetFileSaving(TAppLog::TFileSaving::Held);
  log.Log(2, "banner");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(log.FileName())));
  EXPECT_EQ(log.Lines().size(), 1u);
  log.SetFileSaving(TAppLog::TFileSaving::Saved);  // the lines kept so far are written at once
  EXPECT_EQ(File(), "2024 03 15 14:02:07.123  banner\r\n");

  // A file that cannot be written: a failure reaches the caller only while saving is Saved.
  log.SetFileName(dir.File("blocked"));
  log.Open();
  // A folder standing at the log file's path makes every write to it fail.
  std::filesystem::create_directory(std::filesystem::u8path(dir.File("blocked.log")));
  log.SetFileSaving(TAppLog::TFileSaving::Held);
  log.Log(2, "held");
  // Tried swallows the failure when the held line is flushed, and again for later messages, which
  // are still kept in memory.
  EXPECT_NO_THROW(log.SetFileSaving(TAppLog::TFileSaving::Tried));
  EXPECT_NO_THROW(log.Log(2, "tried"));
  EXPECT_EQ(log.Lines().back(), "2024 03 15 14:02:07.123  tried");
  log.SetFileSaving(TAppLog::TFileSaving::Held);
  // Going back to Saved flushes the kept lines, and this time the failure throws.
  EXPECT_THROW(log.SetFileSaving(TAppLog::TFileSaving::Saved), ELVException);
}

// SetLevel accepts only 0 to 9. With MaxLines 3, the fourth message pushes out the oldest, so m2
// comes first.
TEST_F(LogTest, LevelThresholdAndMaxLines) {
  log.SetLevel(12);
  EXPECT_EQ(log.Level(), 4);  // above 9: ignored
  log.SetMaxLines(3);
  for (int i = 1; i <= 4; ++i) log.Log(2, "m" + std::to_string(i));
  EXPECT_EQ(log.Lines().size(), 3u);
  EXPECT_EQ(log.Lines().front(), "2024 03 15 14:02:07.123  m2");
  for (int i = 1; i <= 4; ++i) log.Log(1, "n" + std::to_string(i));
  TStringList lines = log.Lines();
  EXPECT_EQ(lines.size(), 4u);  // the closing frame comes after the trimming
  EXPECT_EQ(lines.back(), kDash);
}

// After Close, messages at any level are dropped, but Debug lines (framed, marked with ~) and
// trace lines are still kept. TraceInto writes >>> and indents two spaces for each open level.
// Trace text goes four spaces under it. TraceOutOf writes <<< with the elapsed milliseconds in
// braces.
TEST_F(LogTest, ClosedLogStoresOnlyTraceAndDebug) {
  log.Close();
  log.Log(0, "dropped");
  log.Debug("dbg");
  log.TraceOn();
  log.TraceInto("Lookup");
  log.Trace("sent");
  // A day has 86,400,000 ms, so this adds 250 ms to the clock. Lookup's exit reports {250} and
  // Inner's reports {0}.
  now += 250.0 / 86400000.0;
  log.TraceInto("Inner");
  log.TraceOutOf();
  log.TraceOutOf();
  log.TraceOutOf();  // an empty stack writes nothing
  const std::string ts = "2024 03 15 14:02:07.123  ";
  const std::string ts2 = "2024 03 15 14:02:07.373  ";
  EXPECT_EQ(log.Lines(), (TStringList{kDash, ts + "~ dbg", kDash, ts + ">>> Lookup", ts + "    sent", ts2 + "  >>> Inner",
                                      ts2 + "  <<< Inner {0}", ts2 + "<<< Lookup {250}"}));
}

TEST_F(LogTest, FileNamesAndFailures) {
  // A given extension is replaced by .log and missing folders are created, but the log does not
  // become active.
  log.SetFileName(dir.File("new/deeper/app.txt"));
  EXPECT_EQ(log.FileName(), dir.File("new/deeper/app.log"));
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(dir.File("new/deeper"))));
  EXPECT_FALSE(log.Active());
  // With Unique set, a name without an extension gets an underscore and the clock's date as eight
  // digits before .log.
  log.SetUnique(true);
  log.SetFileName(dir.File("u"));
  EXPECT_EQ(log.FileName(), dir.File("u_20240315.log"));
  log.SetFileName(dir.File("u.txt"));
  EXPECT_EQ(log.FileName(), dir.File("u.log"));  // the date went with the replaced extension

  log.SetUnique(false);
  log.SetFileName(dir.File("blocked"));
  std::filesystem::create_directory(std::filesystem::u8path(dir.File("blocked.log")));  // a folder where the file goes
  log.Open();
  // The write fails and throws, yet the line stays in memory.
  EXPECT_THROW(log.Log(2, "kept"), ELVException);
  EXPECT_EQ(log.Lines().back(), "2024 03 15 14:02:07.123  kept");
  log.TraceOn();
  EXPECT_THROW(log.TraceInto("x"), ELVException);  // writes, and fails, like any message
  log.TraceOutOf();                                // and never fails its caller
}

TEST_F(LogTest, LogBinAndClear) {
  // For these two-digit codes, LogBin shows each byte in 8 characters: the character, two spaces,
  // its decimal code and three spaces. The first line holds A to P and the second Q to T.
  // substr(25, ...) skips the 25-character stamp.
  log.LogBin(2, "ABCDEFGHIJKLMNOPQRST");
  TStringList lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(25, 10), "A  65   B ");
  EXPECT_EQ(lines[1], "2024 03 15 14:02:07.123  Q  81   R  82   S  83   T  84   ");
  // Clear deletes the file but keeps the lines in memory, so the next message rewrites the file
  // with all three.
  log.Clear();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(log.FileName())));
  log.Log(2, "again");
  EXPECT_EQ(log.Lines().size(), 3u);
  EXPECT_NE(File().find("Q  81"), std::string::npos);
}

}  // namespace
