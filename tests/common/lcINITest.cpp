#include "common/lcINI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "common/lcAppState.h"
#include "common/lcExceptions.h"
#include "common/lcFormatSettings.h"
#include "common/lcLog.h"
#include "platform/PlatformProfile.h"
#include "tests/TestUtil.h"

namespace {

using testutil::ReadFile;
using testutil::WriteFile;

class INI : public testing::Test {
 protected:
  testutil::TTempDir zDir;
  std::string zFile = zDir.File("settings.ini");
  bool FileExists() const { return std::filesystem::exists(zDir.Path() / "settings.ini"); }
};

TFormatSettings WithSeparator(char sep) {
  TFormatSettings f = FormatSettings();
  f.DecimalSeparator = sep;
  return f;
}

TEST_F(INI, ReadingAMissingKeyWritesItsDefaultFirst) {
  EXPECT_EQ(INIreadString(zFile, "LV8_DVCservice", "Name", "DVC"), "DVC");
  EXPECT_EQ(ReadFile(zFile), "[LV8_DVCservice]\r\nName=DVC\r\n");

  // From now on the file's own text is read, and nothing is written: the bytes stay as edited.
  const std::string edited = "[LV8_DVCservice]\r\nName = Videos \r\n\r\nEmpty=\r\n";
  WriteFile(zFile, edited);
  TINI ini(zFile);
  EXPECT_EQ(ini.GetString("lv8_dvcservice", "NAME", "DVC"), "Videos");
  EXPECT_EQ(ini.GetString("LV8_DVCservice", "Empty", "DVC"), "");  // empty is a value, not missing
  EXPECT_EQ(ReadFile(zFile), edited);

  // A line without "=" holds no key, so its default goes into that line.
  WriteFile(zFile, "[S]\r\nNoEquals\r\n");
  EXPECT_EQ(ini.GetString("S", "NoEquals", "d"), "d");
  EXPECT_EQ(ReadFile(zFile), "[S]\r\nNoEquals=d\r\n");
}

TEST_F(INI, EveryGetterWritesTheStoredFormOfItsDefault) {
  struct Case {
    const char* name;
    std::function<void(TINI&)> read;  // checks that the default comes back
    std::optional<std::string> stored;  // none: the file is not created
  };
  const Case cases[] = {
      {"GetInteger", [](TINI& i) { EXPECT_EQ(i.GetInteger("S", "k", -17), -17); }, "-17"},
      {"GetCardinal", [](TINI& i) { EXPECT_EQ(i.GetCardinal("S", "k", 4294967295u), 4294967295u); }, "-1"},
      {"GetBoolean true", [](TINI& i) { EXPECT_TRUE(i.GetBoolean("S", "k", true)); }, "1"},
      {"GetBoolean false", [](TINI& i) { EXPECT_FALSE(i.GetBoolean("S", "k", false)); }, "0"},
      {"GetList",
       [](TINI& i) {
         TStringList l{"stale"};
         EXPECT_FALSE(i.GetList("S", "k", l));
         EXPECT_TRUE(l.empty());
       },
       ""},
      {"INIreadInteger", [](TINI& i) { EXPECT_EQ(INIreadInteger(i.FileName(), "S", "k", 42), 42); }, "42"},
      {"INIreadBool", [](TINI& i) { EXPECT_TRUE(INIreadBool(i.FileName(), "S", "k", true)); }, "1"},
      {"GetDateTime",
       [](TINI& i) {
         const TDateTime d = 45000.123456789012345;  // more digits than the stored form keeps
         EXPECT_EQ(i.GetDateTime("S", "k", d), d);
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(zDir.Path() / "settings.ini");
    TINI ini(zFile);
    c.read(ini);
    ASSERT_EQ(FileExists(), c.stored.has_value());
    if (c.stored) {
      EXPECT_EQ(ReadFile(zFile), "[S]\r\nk=" + *c.stored + "\r\n");
    }
  }
}

TEST_F(INI, BooleanReadingRules) {
  struct Case {
    const char* text;
    bool getBoolean, iniReadBool;
  };
  const Case cases[] = {
      {"1", true, true},      {"T", true, true},       {"\"T\"", true, true},   {" 1 ", true, true},
      {"t", false, true},     {"true", false, true},   {"TRUE", false, true},   {"True", false, true},
      {"Tomato", false, true}, {"yes", false, false},  {"0", false, false},     {"-1", false, false},
      {"", false, false},
  };
  TINI ini(zFile);
  for (const Case& c : cases) {
    WriteFile(zFile, std::string("[S]\r\nk=") + c.text + "\r\n");
    // A default of true shows it is not used: the key exists.
    EXPECT_EQ(ini.GetBoolean("S", "k", true), c.getBoolean) << "'" << c.text << "'";
    EXPECT_EQ(INIreadBool(zFile, "S", "k", true), c.iniReadBool) << "'" << c.text << "'";
  }
}

TEST_F(INI, IntegerReadingRules) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const int32_t def = 7;
  const Case cases[] = {
      {"42", 42},          {"-17", -17},     {"0x1F", 31},       {"$1F", 31},          {"x1f", 31},
      {"\"12 \"", def},    // the quotes keep the blank after the number
      {"\" 5\"", 5},       {"12abc", def},   {"abc", def},       {"", def},            {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},            {"2147483648", def}, {"99999999999", def},
  };
  TINI ini(zFile);
  for (const Case& c : cases) {
    WriteFile(zFile, std::string("[S]\r\nk=") + c.text + "\r\n");
    EXPECT_EQ(ini.GetInteger("S", "k", def), c.value) << "'" << c.text << "'";
    EXPECT_EQ(INIreadInteger(zFile, "S", "k", def), c.value) << "'" << c.text << "'";
  }
}

TEST_F(INI, CardinalIsStoredAsTheSignedValueOfItsBits) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "0"}, {2147483647u, "2147483647"}, {2147483648u, "-2147483648"}, {3000000000u, "-1294967296"}, {4294967295u, "-1"},
  };
  TINI ini(zFile);
  for (auto [value, stored] : cases) {
    ini.PutCardinal("S", "c", value);
    EXPECT_EQ(ReadFile(zFile), std::string("[S]\r\nc=") + stored + "\r\n");
    EXPECT_EQ(ini.GetCardinal("S", "c", 1), value);
  }
}

TEST_F(INI, DateTimeUsesTheMachinesDecimalSeparator) {
  TINI ini(zFile);
  {
    TScopedFormatSettings comma(WithSeparator(','));
    ini.PutDateTime("S", "When", 45000.5);
    EXPECT_EQ(ReadFile(zFile), "[S]\r\nWhen=45000,5\r\n");
    EXPECT_EQ(ini.GetDateTime("S", "When", 1), 45000.5);
  }
  TScopedFormatSettings point(WithSeparator('.'));
  EXPECT_EQ(ini.GetDateTime("S", "When", 1), 1);  // written on a comma machine
  ini.PutDateTime("S", "When", 45000.25);
  EXPECT_EQ(ini.GetDateTime("S", "When", 1), 45000.25);
  ini.WriteString("S", "When", "yesterday");
  EXPECT_EQ(ini.GetDateTime("S", "When", 1), 1);

  // A missing key is not written, not even into an existing file.
  const std::string before = ReadFile(zFile);
  EXPECT_EQ(ini.GetDateTime("S", "Missing", 2.5), 2.5);
  EXPECT_EQ(ReadFile(zFile), before);
}

TEST_F(INI, ListsAreJoinedWithU0010) {
  TINI ini(zFile);
  struct Case {
    TStringList items;
    const char* stored;
    TStringList readBack;
  };
  const Case cases[] = {
      {{"a", "b;c", ""}, "a\x10" "b;c\x10", {"a", "b;c", ""}},
      {{"say \"hi\"", "x"}, "\"say \"\"hi\"\"\"\x10x", {"say \"hi\"", "x"}},
      {{}, "", {}},
      // Two double quotes: the read strips them as it strips any pair of surrounding quotes.
      {{""}, "\"\"", {}},
  };
  for (const Case& c : cases) {
    ini.PutList("S", "L", c.items);
    EXPECT_EQ(ReadFile(zFile), std::string("[S]\r\nL=") + c.stored + "\r\n");
    TStringList back{"stale"};
    EXPECT_EQ(ini.GetList("S", "L", back), !c.readBack.empty());
    EXPECT_EQ(back, c.readBack);
  }
}

TEST_F(INI, KeyExistsAndReadSectionList) {
  WriteFile(zFile, "[S]\r\nName=1\r\nEmpty=\r\nNoEquals\r\n;Comment=1\r\n[s]\r\nOther=1\r\n");
  TINI ini(zFile);
  const std::pair<const char*, bool> cases[] = {
      {"Name", true}, {"NAME", true}, {"Empty", true}, {"NoEquals", false}, {"Other", false}, {"Missing", false},
  };
  for (auto [key, exists] : cases) EXPECT_EQ(ini.KeyExists("s", key), exists) << key;
  TStringList keys;
  ini.ReadSection("S", keys);
  EXPECT_EQ(keys, (TStringList{"Name", "Empty"}));
  ini.ReadSection("Missing", keys);
  EXPECT_TRUE(keys.empty());
}

TEST_F(INI, ARefusedWriteRaisesWithTheFileName) {
  const std::string file = zDir.File("nodir/settings.ini");
  const std::string message = "Unable to write to " + file;
  auto expectRefused = [&](const std::function<void()>& call) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const ELVException& e) {
      EXPECT_EQ(e.what(), message);
    }
  };
  expectRefused([&] { INIwriteString(file, "S", "k", "v"); });
  expectRefused([&] { INIreadString(file, "S", "k", "v"); });  // it writes the default
  expectRefused([&] { TINI(file).GetInteger("S", "k", 1); });
  // The plain reads write nothing, so they cannot fail.
  EXPECT_EQ(TINI(file).ReadString("S", "k", "d"), "d");
  EXPECT_EQ(TINI(file).GetDateTime("S", "k", 3), 3);
}

TEST_F(INI, BadInputIsReadAndKeptWhenAKeyIsWritten) {
  const std::string longValue = std::string(4999, 'x') + "y";
  WriteFile(zFile, "garbage \xFF line\r\n[S]\r\n===\r\nLong=" + longValue + "\r\n[Broken\r\nk=v");
  TINI ini(zFile);
  EXPECT_EQ(ini.GetString("S", "k", "d"), "v");
  EXPECT_EQ(ini.GetString("S", "Long", ""), longValue.substr(0, kINIValueMaxLength));
  ini.WriteString("S", "new", "1");
  EXPECT_EQ(ReadFile(zFile), "garbage \xFF line\r\n[S]\r\n===\r\nLong=" + longValue + "\r\n[Broken\r\nk=v\r\nnew=1\r\n");
}

TEST_F(INI, LongValuesAreCutAtWholeCharacters) {
  // The limit counts UTF-16 units. A UTF-8 BOM makes the Windows functions read UTF-8 too.
  const std::string x2046(2046, 'x'), e = "\xC3\xA9", smiley = "\xF0\x9F\x98\x80";
  const std::pair<std::string, std::string> cases[] = {
      {x2046 + e + "z", x2046 + e},  // 2047 units fit
      {x2046 + smiley, x2046},       // a surrogate pair would need 2048
      {x2046 + "z", x2046 + "z"},
  };
  TINI ini(zFile);
  for (const auto& [stored, read] : cases) {
    WriteFile(zFile, "\xEF\xBB\xBF[S]\r\nk=" + stored + "\r\n");
    EXPECT_EQ(ini.ReadString("S", "k", ""), read);
  }
}

// ---- another process at the same file ----

const int kManagerCycles = 500;

// args: file. Removes the key and writes it again, over and over, as the manager saves its
// settings; after each write its own value must stay until it removes the key again. Exit
// status 5: a value it wrote was overwritten.
int ManagerWriter(const std::vector<std::string>& args) {
  if (args.size() != 1) return 2;
  for (int n = 0; n < kManagerCycles; ++n) {
    const std::string mine = "manager " + std::to_string(n);
    if (!platform::ProfileDeleteKey(args[0], "S", "k")) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the reader finds it missing
    INIwriteString(args[0], "S", "k", mine);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // and writes its default meanwhile
    if (TINI(args[0]).ReadString("S", "k", "") != mine) return 5;
  }
  return 0;
}
const testutil::TChildRole kManagerRole("ini-manager", &ManagerWriter);

// Reading a key with its default while another process writes it: the default goes in only
// where the key is missing, never over the other process's value.
TEST_F(INI, AValueWrittenMeanwhileIsNeverOverwrittenByTheDefault) {
  std::atomic<bool> done{false};
  int status = -1;
  std::thread manager([&] {
    status = testutil::RunChild("ini-manager", {zFile});
    done = true;
  });
  while (!done) INIreadString(zFile, "S", "k", "default");
  manager.join();
  EXPECT_EQ(status, 0);
}

// Any account can take a settings file's lock and keep it: a read then waits the bounded time
// once, goes on without the lock and says so in the log.
TEST_F(INI, ALockHeldForEverCostsABoundedWaitAndALogLine) {
  WriteFile(zFile, "[S]\r\nk=v\r\n");
  TAppState state{amWinService, umUser};  // no console echo
  TScopedProcessWide<TAppState> stateScope{state};
  TAppLog log;
  TScopedProcessWide<TAppLog> logScope{log};
  log.SetFileName(zDir.File("app"));
  log.Open();

  std::atomic<bool> ready{false}, held{false}, release{false};
  std::thread holder([&] {  // a lock is its holder's: another thread stands for another process
    platform::TProfileLockHold hold(zFile);
    held = hold.Held();
    ready = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(held);
  EXPECT_EQ(INIreadString(zFile, "S", "k", "d"), "v");
  EXPECT_EQ(INIreadString(zFile, "S", "k", "d"), "v");  // the holder still has it: no second wait
  release = true;
  holder.join();
  log.Close();
  const std::string text = ReadFile(log.FileName());
  const std::string line = "INI file " + zFile + " held by another process for " +
                           std::to_string(platform::kProfileLockWaitSeconds) +
                           " seconds: used without its lock until it is let go";
  size_t at = text.find(line);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "one line for the holding";
}

}  // namespace
