#include "common/lcCFG.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "common/lcExceptions.h"
#include "common/lcFormatSettings.h"
#include "tests/TestUtil.h"

namespace {

using testutil::ReadFile;
using testutil::WriteFile;

TFormatSettings WithSeparator(char sep) {
  TFormatSettings f = FormatSettings();
  f.DecimalSeparator = sep;
  return f;
}

// The stored text of value or attribute "v" of key "K", untouched by any reading rule.
std::string Stored(TCFG& c, bool attr) {
  std::string text;
  if (attr) {
    XMLtryGetAttr(c.KeyNode("K"), "v", text);
  } else {
    XMLtryGetText(c.KeyNode("K"), "v", text, "");
  }
  return text;
}

void StoreRaw(TCFG& c, bool attr, const std::string& text) {
  if (attr) {
    XMLsetAttrRaw(c.KeyNode("K"), "v", text);
  } else {
    XMLsetText(c.KeyNode("K"), "v", text);
  }
}

template <class T>
void Set(TCFG& c, bool attr, const T& v) {
  attr ? c.SetAttr("K", "v", v) : c.SetValue("K", "v", v);
}
template <class T>
void Ensure(TCFG& c, bool attr, const T& v) {
  attr ? c.EnsureAttr("K", "v", v) : c.EnsureValue("K", "v", v);
}
template <class T>
T Get(TCFG& c, bool attr, const char* name, const T& def) {
  return attr ? c.GetAttr("K", name, def) : c.GetValue("K", name, def);
}
template <>
TStringList Get(TCFG& c, bool attr, const char* name, const TStringList&) {
  if (attr) return c.GetAttrList("K", name);
  TStringList l{"stale"};
  c.GetList("K", name, l);
  return l;
}

// One kind of value: what is set, the text it is stored as, what a missing value gives, and what
// a stored text that does not read as the kind gives (nothing: every text reads).
struct Kind {
  const char* name;
  std::function<void(TCFG&, bool attr)> check;
};

template <class T>
Kind MakeKind(const char* name, T value, std::string written, T def, std::optional<std::string> unreadable) {
  return {name, [=](TCFG& c, bool attr) {
            Set(c, attr, value);
            EXPECT_EQ(Stored(c, attr), written);
            EXPECT_EQ(Get(c, attr, "v", def), value);
            EXPECT_EQ(Get(c, attr, "missing", def), def);
            Ensure(c, attr, def);  // a value that stands is kept
            EXPECT_EQ(Stored(c, attr), written);
            if (unreadable) {
              StoreRaw(c, attr, *unreadable);
              EXPECT_EQ(Get(c, attr, "v", def), def) << *unreadable;
            }
          }};
}

TEST(CFG, EveryKindIsStoredInItsWrittenFormAndReadBack) {
  TScopedFormatSettings point(WithSeparator('.'));
  const Kind kinds[] = {
      MakeKind<std::string>("string", "Main hall", "Main hall", "def", std::nullopt),
      MakeKind<int32_t>("integer", -16001, "-16001", 7, "16001x"),
      MakeKind<int32_t>("integer beyond 32 bits", 31, "31", 7, "2147483648"),
      MakeKind<bool>("boolean", true, "1", false, std::nullopt),
      MakeKind<float>("single", 0.1f, "0.100000001490116", 2.5f, "0,1"),
      MakeKind<double>("date-time", 45000.5, "45000.5", 1.25, "noon"),
      MakeKind<TStringList>("list", {"a", "b\x1E" "c", "", "say \"hi\""},
                            "a\x1E\"b\x1E" "c\"\x1E\x1E\"say \"\"hi\"\"\"", {}, std::nullopt),
      MakeKind<TStringList>("list, empty ends", {"", " x ", ""}, "\x1E x \x1E", {}, std::nullopt),
  };
  for (const Kind& k : kinds) {
    for (bool attr : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (attr ? " attribute" : " value"));
      TCFG c;
      k.check(c, attr);
    }
  }
}

TEST(CFG, ReadingRulesOfTextsAndBooleans) {
  TCFG c;
  c.SetValue("K", "blank", "  spaced  ");
  EXPECT_EQ(c.GetValue("K", "blank", "d"), "spaced");
  c.SetValue("K", "empty", "");
  EXPECT_EQ(c.GetValue("K", "empty", "d"), "d");

  c.SetAttr("K", "a", "  trimmed on the way in  ");
  EXPECT_EQ(XMLgetAttr(c.KeyNode("K"), "a", "?"), "trimmed on the way in");
  c.SetAttr("K", "none", "");
  EXPECT_EQ(c.GetAttr("K", "none", "d"), "");  // an attribute that exists empty is not missing
  EXPECT_EQ(c.GetAttr("K", "none", 5), 5);

  // Only exactly "1" is true, for values and attributes alike.
  XMLsetAttr(c.KeyNode("K"), "b", "true");
  EXPECT_FALSE(c.GetAttr("K", "b", true));
  EXPECT_TRUE(c.GetAttr("K", "missing", true));
  c.SetValue("K", "b", "TRUE");
  EXPECT_FALSE(c.GetValue("K", "b", true));
}

TEST(CFG, RealsFollowTheMachinesSeparator) {
  TScopedFormatSettings comma(WithSeparator(','));
  TCFG c;
  c.SetValue("K", "half", 0.5);
  c.SetAttr("K", "single", 0.1f);
  EXPECT_EQ(XMLgetText(c.KeyNode("K"), "half", ""), "0,5");
  EXPECT_EQ(XMLgetAttr(c.KeyNode("K"), "single", ""), "0,100000001490116");
  EXPECT_DOUBLE_EQ(c.GetValue("K", "half", -1.0), 0.5);
  XMLsetText(c.KeyNode("K"), "point", "0.5");  // the XML helpers' own form is not this store's
  EXPECT_DOUBLE_EQ(c.GetValue("K", "point", -1.0), -1.0);
}

TEST(CFG, KeyPathsAreMadeOnDemandAndFoundIgnoringCase) {
  TCFG c;
  c.SetValue("Server/Comms", "Port", 16001);
  TXMLNode server = XMLrootChild(c.Document(), "Server");
  ASSERT_TRUE(server);
  TXMLNode comms = XMLfindChild(server, "Comms");
  ASSERT_TRUE(comms);
  EXPECT_EQ(XMLgetText(comms, "Port", ""), "16001");
  EXPECT_EQ(c.GetValue("SERVER/comms", "Port", 0), 16001);
  EXPECT_EQ(c.GetValue(" server / COMMS ", "port", 0), 16001);  // parts are trimmed
  EXPECT_EQ(c.KeyNode(""), XMLroot(c.Document()));
  int servers = 0;
  for (TXMLNode n : XMLroot(c.Document()).children()) servers += n.type() == pugi::node_element;
  EXPECT_EQ(servers, 1);

  for (const char* bad : {"/Server", "Server/", "Server//Comms", " / "}) {
    EXPECT_THROW(c.SetValue(bad, "Port", 1), ELVException) << bad;
    EXPECT_THROW(c.GetValue(bad, "Port", 1), ELVException) << bad;
  }
  EXPECT_THROW(c.SetValue("Server", "", 1), ELVException);
  EXPECT_THROW(c.SetAttr("Server", "", 1), ELVException);
}

TEST(CFG, AutoSaveStoresTheDefaultOfAMissingValue) {
  TCFG c;
  EXPECT_EQ(c.GetValue("A", "Name", "DVC"), "DVC");
  EXPECT_FALSE(XMLfindChild(c.KeyNode("A"), "Name"));
  c.SetAutoSave(true);
  EXPECT_EQ(c.GetValue("A", "Name", "DVC"), "DVC");
  EXPECT_EQ(c.GetValue("A", "Port", 16005), 16005);
  EXPECT_TRUE(c.GetValue("A", "On", true));
  EXPECT_EQ(XMLgetText(c.KeyNode("A"), "Name", ""), "DVC");
  EXPECT_EQ(XMLgetText(c.KeyNode("A"), "Port", ""), "16005");
  EXPECT_EQ(XMLgetText(c.KeyNode("A"), "On", ""), "1");
  // A value that stands is read, not replaced; attributes are never filled in.
  EXPECT_EQ(c.GetValue("A", "Name", "other"), "DVC");
  EXPECT_EQ(c.GetAttr("A", "x", 3), 3);
  EXPECT_FALSE(c.KeyNode("A").attribute("x"));
}

TEST(CFG, EnsureFillsOnlyWhatIsMissing) {
  TCFG c;
  c.SetValue("K", "text", "keep");
  c.EnsureValue("K", "text", "new");
  EXPECT_EQ(c.GetValue("K", "text", ""), "keep");
  c.SetValue("K", "blank", "   ");
  c.EnsureValue("K", "blank", 42);
  EXPECT_EQ(c.GetValue("K", "blank", 0), 42);
  c.EnsureValue("K", "nothing", "");  // an empty written form adds nothing
  EXPECT_FALSE(XMLfindChild(c.KeyNode("K"), "nothing"));
  c.EnsureValue("K", "list", TStringList{});
  EXPECT_FALSE(XMLfindChild(c.KeyNode("K"), "list"));

  c.SetAttr("K", "empty", "");
  c.EnsureAttr("K", "empty", "filled");
  EXPECT_EQ(c.GetAttr("K", "empty", "d"), "");
  c.EnsureAttr("K", "made", "");  // made even when empty
  EXPECT_TRUE(c.KeyNode("K").attribute("made"));
}

TEST(CFG, ChangedStampIsTheStoresRealDaysAndReadsAsSeconds) {
  TScopedFormatSettings comma(WithSeparator(','));
  TCFG c;
  const double now = static_cast<double>(DateTimeToSeconds(Now()));
  c.SetValue("K", "v", 1);
  const std::string stamp = XMLgetAttr(XMLroot(c.Document()), "changed", "");
  EXPECT_NE(stamp.find(','), std::string::npos) << stamp;  // days with the machine's separator
  EXPECT_NEAR(static_cast<double>(c.Changed()), now, 5.0);

  c.SetXML("<root changed=\"3900000000\"/>");  // the XML helpers' seconds, from another writer
  XMLsetAttrRaw(XMLroot(c.Document()), "changed", "3900000000");
  EXPECT_EQ(c.Changed(), 3900000000);
  for (const char* bad : {"", "soon", "-5"}) {
    XMLsetAttrRaw(XMLroot(c.Document()), "changed", bad);
    EXPECT_EQ(c.Changed(), 0) << bad;
  }
}

class CFGfiles : public testing::Test {
 protected:
  testutil::TTempDir zDir;
  std::string zFile = zDir.File("system.cfg");
};

TEST_F(CFGfiles, MissingFileGivesAnEmptyStoreThatSaveCreates) {
  TCFG c;
  c.SetValue("Old", "v", "gone");
  c.LoadFromCFG(zFile);
  EXPECT_EQ(c.FileName(), zFile);
  EXPECT_FALSE(XMLrootChild(c.Document(), "Old"));
  c.SetValue("Server/Comms", "Port", 16001);
  c.SetAttr("Server", "name", "Main");
  c.Save();

  TCFG back;
  back.LoadFromCFG(zFile);
  EXPECT_EQ(back.GetValue("server/comms", "port", 0), 16001);
  EXPECT_EQ(back.GetAttr("Server", "name", ""), "Main");
  XMLsetAttrRaw(XMLroot(back.Document()), "changed", "0");  // loading stamps its own time
  XMLsetAttrRaw(XMLroot(c.Document()), "changed", "0");
  EXPECT_EQ(back.XML(), c.XML());

  // The loaded root replaces "root", whatever its name; SaveAs binds the store to the new name.
  WriteFile(zFile, "<config><Port>1</Port></config>");
  back.LoadFromCFG(zFile);
  EXPECT_STREQ(XMLroot(back.Document()).name(), "config");
  back.SaveAs(zDir.File("copy.cfg"));
  EXPECT_EQ(back.FileName(), zDir.File("copy.cfg"));
  EXPECT_NE(ReadFile(zDir.File("copy.cfg")).find("<config"), std::string::npos);
}

std::string Nested(int depth, bool closed) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<k>";
  if (closed)
    for (int i = 0; i < depth; ++i) text += "</k>";
  return text;
}

TEST_F(CFGfiles, BadFilesRaiseAClearErrorAndNeverCrash) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"truncated", "<root><Server><Port>16001</Po"},
      {"not XML", "Port=16001\r\n"},
      {"empty", ""},
      {"binary", std::string("\0\xFF\xFE<", 4)},
      {"nested 100 000 deep, unclosed", Nested(100000, false)},
      // Well-formed, but its indented text would grow with the square of the depth (20 GB).
      {"nested 100 000 deep", Nested(100000, true)},
      {"nested 257 deep", Nested(257, true)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    WriteFile(zFile, k.bytes);
    TCFG c;
    c.LoadFromCFG(zDir.File("good.cfg"));
    c.SetValue("K", "v", "before");
    try {
      c.SetXML(k.bytes);
      ADD_FAILURE() << "took the text";
    } catch (const ELVException&) {
      EXPECT_EQ(c.GetValue("K", "v", ""), "before");  // the store as it was
    }
    try {
      c.LoadFromCFG(zFile);
      ADD_FAILURE() << "loaded";
    } catch (const ELVException& e) {
      EXPECT_NE(std::string(e.what()).find("system.cfg"), std::string::npos) << e.what();
    }
    // Emptied, and still bound to the old name, so a Save cannot overwrite the bad file.
    EXPECT_FALSE(XMLrootChild(c.Document(), "K"));
    EXPECT_EQ(c.FileName(), zDir.File("good.cfg"));
  }

  WriteFile(zFile, Nested(256, true));
  TCFG c;
  c.LoadFromCFG(zFile);
  c.SetValue("top", "v", "y");
  c.Save();
  EXPECT_NE(ReadFile(zFile).find("<v>y</v>"), std::string::npos);
  std::string deepKey = "k";
  for (int i = 0; i < 300; ++i) deepKey += "/k";
  EXPECT_THROW(c.SetValue(deepKey, "v", 1), ELVException);
}

TEST_F(CFGfiles, SaveReportsTheFailureAndLeavesNoTemporaryFile) {
  TCFG c;
  c.SetValue("K", "v", 1);
  EXPECT_THROW(c.SaveAs(zDir.File("no such folder/x.cfg")), ELVException);
  std::filesystem::create_directory(zDir.Path() / "folder.cfg");
  EXPECT_THROW(c.SaveAs(zDir.File("folder.cfg")), ELVException);
  EXPECT_THROW(c.SaveAs(""), ELVException);
  const auto entries = std::distance(std::filesystem::directory_iterator(zDir.Path()), {});
  EXPECT_EQ(entries, 1);  // the folder alone
}

// A reader of the file never meets a half-written save: the new text replaces the old one whole.
TEST_F(CFGfiles, SaveReplacesTheFileWhole) {
  TCFG c;
  for (int i = 0; i < 20000; ++i) c.SetValue("Items/Item" + std::to_string(i % 500), "v" + std::to_string(i), i);
  c.SaveAs(zFile);
  std::atomic<bool> done{false};
  std::atomic<int> partial{0}, busy{0}, reads{0};
  std::thread reader([&] {
    while (!done) {
      std::string bytes;
      {
        std::ifstream in(std::filesystem::path(std::u8string(zFile.begin(), zFile.end())), std::ios::binary);
        if (!in) {
          ++busy;  // Windows: the file is being replaced
          continue;
        }
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      TXMLDocument d = XMLnewDoc("root");
      try {
        XMLloadText(d, bytes);
      } catch (const ELVException&) {
        ++partial;
      }
      ++reads;
      // Windows cannot replace a file while a handle is open on it, so there the reader leaves
      // the saves room; on Linux it reads without pause, as close on their heels as it can.
      if (testutil::kOnWindows) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  int failedSaves = 0;
  for (int i = 0; i < 30; ++i) {
    c.SetValue("Round", "n", i);
    try {
      c.Save();
    } catch (const ELVException&) {
      ++failedSaves;  // Windows refused to replace the file the reader held open; the old one stays
    }
  }
  done = true;
  reader.join();
  EXPECT_EQ(partial, 0) << reads << " reads";
  EXPECT_GT(reads, 0);
  if (!testutil::kOnWindows) {
    EXPECT_EQ(failedSaves + busy, 0);
  }
  EXPECT_LT(failedSaves, 30);
}

}  // namespace
