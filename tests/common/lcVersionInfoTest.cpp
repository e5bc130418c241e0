/*
 * Checks TVersionInfo, which reads a program's version block either through the system or from raw
 * bytes with FromBlock, and derives numbers, version texts, strings, translations and module type
 * from it. The test program's own embedded block gives the reference values. MakeVersionBlock
 * builds synthetic blocks to cover release letters, module types, translation tables, and missing
 * and damaged blocks. The last test shows folder inventories taking each file's build version from
 * TVersionInfo.
 */
#include "common/lcVersionInfo.h"

#include <gtest/gtest.h>

#include "common/lcExceptions.h"
#include "common/lcFolderInfo.h"
#include "common/lcSystemInfo.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformVersion.h"
#include "tests/TestUtil.h"
#include "tests/platform/VersionBlockWriter.h"

namespace {

using testutil::MakeVersionBlock;
using testutil::TBlockContent;

// Runs f and returns the message of the ELVException it throws, or (no error) if it returns
// normally. Other exception types pass through.
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const ELVException& e) {
    return e.what();
  }
  return "(no error)";
}

// The block this test program carries (tests/CMakeLists.txt), read through the system.
void ExpectOwnValues(const TVersionInfo& vi) {
  EXPECT_TRUE(vi.HasVersionInfo());
  // Version is major.minor followed by the release as a letter (10 gives j), and BuildVersion adds
  // the build in brackets.
  EXPECT_EQ(vi.Major(), 8);
  EXPECT_EQ(vi.Minor(), 8);
  EXPECT_EQ(vi.Release(), 10);
  EXPECT_EQ(vi.Build(), 856);
  EXPECT_EQ(vi.Version(), "8.8j");
  EXPECT_EQ(vi.BuildVersion(), "8.8j [856]");
  EXPECT_EQ(vi.Caption(), "Lorvane v8.8j [856]");
  EXPECT_EQ(vi.Product(), "Lorvane");
  EXPECT_EQ(vi.Title(), "Version information tests");
  EXPECT_EQ(vi.InternalName(), "version_tests");
  EXPECT_EQ(vi.Company(), LV_TEST_COMPANY);
  EXPECT_EQ(vi.Copyright(), LV_TEST_COPYRIGHT);
  EXPECT_EQ(vi.ModuleType(), mtTool);
  EXPECT_EQ(vi.Language(), platform::LanguageName(0x0c09));
  EXPECT_EQ(vi.TranslationCount(), 1u);
  EXPECT_EQ(vi.GetTranslation(0), "0c0904e4");
  // String names are looked up ignoring case, and a missing name gives an empty text.
  EXPECT_EQ(vi.GetString("ProductVersion"), "8.8.10.856");
  EXPECT_EQ(vi.GetString("productname"), "Lorvane");
  EXPECT_EQ(vi.GetString("NoSuchString"), "");
  const TFixedFileInfo& f = vi.FixedFileInfo();
  EXPECT_EQ(f.Signature, 0xFEEF04BDu);
  // The fixed record puts major 8 and minor 8 in the high and low words of FileVersionMS, and
  // release 10 (0x0A) and build 856 (0x358) in FileVersionLS.
  EXPECT_EQ(f.FileVersionMS, 0x00080008u);
  EXPECT_EQ(f.FileVersionLS, 0x000A0358u);
  EXPECT_EQ(f.ProductVersionLS, 0x000A0358u);
  EXPECT_EQ(f.FileOS, 0x40004u);
  EXPECT_EQ(f.FileType, 1u);
}

TEST(TVersionInfo, OwnProgram) {
  // The default constructor reads the running program's own file.
  TVersionInfo vi;
  EXPECT_EQ(vi.FileName(), platform::OwnExecutablePath());
  ExpectOwnValues(vi);
  ExpectOwnValues(TVersionInfo(platform::OwnExecutablePath()));

  // Our own reader on the bytes the system read gives the same answers as the system's look-ups.
  std::string self = platform::OwnExecutablePath();
  std::vector<uint8_t> block;
  // Reads the raw block through the platform layer, so that FromBlock parses the same bytes the
  // system did.
  ASSERT_TRUE(platform::ReadVersionBlock(self, platform::VersionBlockSize(self), block));
  TVersionInfo own = TVersionInfo::FromBlock(block, self);
  ExpectOwnValues(own);
  EXPECT_EQ(own.FileName(), self);
}

// The release becomes a letter counted from the character just before a, so 1 gives a, 26 gives z
// and 0 gives the backtick. From 27 up, no letter is added. Numbers up to 65535 pass through
// unchanged.
TEST(TVersionInfo, DerivedTexts) {
  const struct {
    uint16_t major, minor, release, build;
    const char *version, *buildVersion, *caption;
  } cases[] = {
      {8, 8, 10, 856, "8.8j", "8.8j [856]", "Lorvane v8.8j [856]"},
      {8, 8, 1, 0, "8.8a", "8.8a [0]", "Lorvane v8.8a [0]"},
      {8, 8, 26, 3, "8.8z", "8.8z [3]", "Lorvane v8.8z [3]"},
      {8, 8, 27, 5, "8.8", "8.8 [5]", "Lorvane v8.8 [5]"},
      {8, 8, 0, 7, "8.8`", "8.8` [7]", "Lorvane v8.8` [7]"},  // the character before "a"
      {10, 0, 2, 12, "10.0b", "10.0b [12]", "Lorvane v10.0b [12]"},
      {65535, 65535, 65535, 65535, "65535.65535", "65535.65535 [65535]", "Lorvane v65535.65535 [65535]"},
  };
  for (const auto& c : cases) {
    TBlockContent content;
    content.Major = c.major, content.Minor = c.minor, content.Release = c.release, content.Build = c.build;
    TVersionInfo vi = TVersionInfo::FromBlock(MakeVersionBlock(content));
    SCOPED_TRACE(c.version);
    EXPECT_EQ(vi.Major(), c.major);
    EXPECT_EQ(vi.Minor(), c.minor);
    EXPECT_EQ(vi.Release(), c.release);
    EXPECT_EQ(vi.Build(), c.build);
    EXPECT_EQ(vi.Version(), c.version);
    EXPECT_EQ(vi.BuildVersion(), c.buildVersion);
    EXPECT_EQ(vi.Caption(), c.caption);
  }
}

// ModuleType matches whole names ignoring case. A leading space, another spelling, or an empty or
// absent string gives mtUnknown.
TEST(TVersionInfo, ModuleType) {
  const struct {
    const char* text;  // nullptr: the block has no ModuleType string
    TModuleType type;
  } cases[] = {
      {"Server", mtServer},    {"Server AddIn", mtServerAddin}, {"server addin", mtServerAddin},
      {"SERVER ADDIN", mtServerAddin}, {"Client", mtClient},   {"utility", mtUtility},
      {"Tool", mtTool},        {"Admin", mtAdmin},              {"SvrAddin", mtUnknown},
      {"Internal", mtUnknown}, {" Server", mtUnknown},          {"", mtUnknown},
      {nullptr, mtUnknown},
  };
  for (const auto& c : cases) {
    TBlockContent content;
    if (c.text) content.Strings.push_back({"ModuleType", c.text});
    EXPECT_EQ(TVersionInfo::FromBlock(MakeVersionBlock(content)).ModuleType(), c.type) << (c.text ? c.text : "(none)");
  }
}

// A missing file, a text file, a program without a block and an empty byte block all give the same
// defaults: no file name even when one was given, product Unknown, every number 1, empty texts,
// and GetString and GetTranslation throwing.
TEST(TVersionInfo, NoVersionBlock) {
  testutil::TTempDir dir;
  std::string text = dir.File("readme.txt");
  testutil::WriteFile(text, "no block here");
  std::vector<TVersionInfo> infos;
  for (const std::string& file : {dir.File("missing.exe"), text, std::string(LV_TEST_PLAIN_PROGRAM)})
    infos.emplace_back(file);
  infos.push_back(TVersionInfo::FromBlock({}, "ignored"));
  for (const TVersionInfo& vi : infos) {
    EXPECT_FALSE(vi.HasVersionInfo());
    EXPECT_EQ(vi.FileName(), "");
    EXPECT_EQ(vi.Product(), "Unknown");
    EXPECT_EQ(vi.Major(), 1);
    EXPECT_EQ(vi.Minor(), 1);
    EXPECT_EQ(vi.Release(), 1);
    EXPECT_EQ(vi.Build(), 1);
    EXPECT_EQ(vi.Version(), "");
    EXPECT_EQ(vi.BuildVersion(), "");
    EXPECT_EQ(vi.Caption(), "");
    EXPECT_EQ(vi.Title(), "");
    EXPECT_EQ(vi.Company(), "");
    EXPECT_EQ(vi.Language(), "");
    EXPECT_EQ(vi.ModuleType(), mtUnknown);
    EXPECT_EQ(vi.TranslationCount(), 0u);
    EXPECT_EQ(vi.FixedFileInfo().Signature, 0u);
    EXPECT_EQ(ErrorOf([&] { vi.GetString("ProductName"); }), "Error : NO version information");
    EXPECT_EQ(ErrorOf([&] { vi.GetTranslation(0); }), "Error : NO version information");
  }
}

TEST(TVersionInfo, Strings) {
  TBlockContent content;
  content.Strings = {{"ProductName", "Lorvane"},     {"FileDescription", "DVC search engine"},
                  {"InternalName", "LV8_DVC"},    {"LegalCopyright", "\xC2\xA9 2024"},
                  {"ModuleType", "Server AddIn"}};  // no CompanyName
  // FromBlock keeps the file name it is given. The blocks built without one report an empty name.
  TVersionInfo vi = TVersionInfo::FromBlock(MakeVersionBlock(content), "engine.exe");
  EXPECT_EQ(vi.FileName(), "engine.exe");
  EXPECT_EQ(vi.Product(), "Lorvane");
  EXPECT_EQ(vi.Title(), "DVC search engine");
  EXPECT_EQ(vi.InternalName(), "LV8_DVC");
  EXPECT_EQ(vi.Copyright(), "\xC2\xA9 2024");
  EXPECT_EQ(vi.Company(), "");
  EXPECT_EQ(vi.ModuleType(), mtServerAddin);
  EXPECT_EQ(vi.Language(), platform::LanguageName(0x0c09));
}

TEST(TVersionInfo, Translations) {
  TBlockContent content;
  // Each translation shows as its language and code page in four hex digits each, so 1200 becomes
  // 04b0 and 1252 becomes 04e4.
  content.Translations = {{0x0407, 1200}, {0x0c09, 1252}, {0xabcd, 0xef01}};
  content.TableKey = "040704b0";
  TVersionInfo vi = TVersionInfo::FromBlock(MakeVersionBlock(content));
  ASSERT_EQ(vi.TranslationCount(), 3u);
  EXPECT_EQ(vi.GetTranslation(0), "040704b0");
  EXPECT_EQ(vi.GetTranslation(1), "0c0904e4");
  EXPECT_EQ(vi.GetTranslation(2), "abcdef01");
  // Language comes from the first translation.
  EXPECT_EQ(vi.Language(), platform::LanguageName(0x0407));
  EXPECT_EQ(vi.Product(), "Lorvane");  // the strings come from the first translation's table
  // An index outside 0 to count minus one throws, with the index in the message.
  EXPECT_EQ(ErrorOf([&] { vi.GetTranslation(3); }), "Error : 3 : invalid translation index");
  EXPECT_EQ(ErrorOf([&] { vi.GetTranslation(-1); }), "Error : -1 : invalid translation index");

  content.TableKey = "0c0904e4";  // a table for another translation than the first is not read
  EXPECT_EQ(TVersionInfo::FromBlock(MakeVersionBlock(content)).Product(), "");
}

// Without a translation list the numbers still count; the language and the strings stay empty.
TEST(TVersionInfo, NoTranslationList) {
  TBlockContent content;
  content.WithTranslations = false;
  TVersionInfo vi = TVersionInfo::FromBlock(MakeVersionBlock(content));
  EXPECT_TRUE(vi.HasVersionInfo());
  EXPECT_EQ(vi.TranslationCount(), 0u);
  EXPECT_EQ(vi.BuildVersion(), "8.8j [856]");
  EXPECT_EQ(vi.Product(), "");
  // With no product, Caption starts with the separator itself: an empty name, then a space and v.
  EXPECT_EQ(vi.Caption(), " v8.8j [856]");
  EXPECT_EQ(vi.Language(), "");
  EXPECT_EQ(vi.GetString("ProductName"), "");
  EXPECT_EQ(ErrorOf([&] { vi.GetTranslation(0); }), "Error : 0 : invalid translation index");
}

// A fixed record of the wrong size, or none at all, is reported as wrong size. Another root key, a
// cut block, a node too short or plain text cannot be parsed at all.
TEST(TVersionInfo, DamagedBlock) {
  auto block = [](auto change) {
    TBlockContent content;
    change(content);
    return MakeVersionBlock(content);
  };
  // A default block, cut to its first 100 bytes in one case below.
  std::vector<uint8_t> whole = MakeVersionBlock({});
  const char* kWrongSize = "Fixed file information record wrong size";
  const char* kCantRead = "Can't read fixed file information";
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"fixed record of 48 bytes", block([](TBlockContent& s) { s.FixedSize = 48; }), kWrongSize},
      {"fixed record of 56 bytes", block([](TBlockContent& s) { s.FixedSize = 56; }), kWrongSize},
      {"no fixed record", block([](TBlockContent& s) { s.FixedSize = 0; }), kWrongSize},
      {"another root", block([](TBlockContent& s) { s.RootKey = "VS_VERSION"; }), kCantRead},
      {"cut short", std::vector<uint8_t>(whole.begin(), whole.begin() + 100), kCantRead},
      {"too short for a node", {0x06, 0x00, 0x00}, kCantRead},
      {"text, not a block", {'h', 0, 'e', 0, 'l', 0, 'l', 0, 'o', 0, 0, 0}, kCantRead},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOf([&] { TVersionInfo::FromBlock(c.bytes); }), c.error) << c.what;
}

// A copy of the test program keeps its version block, so the inventory reports its build version,
// while a file without a block gets an empty Ver. Sorting by name puts plain.txt before tool.exe.
TEST(TVersionInfo, FolderInventoriesTakeEachFilesBuildVersion) {
  testutil::TTempDir dir;
  const std::string self = platform::OwnExecutablePath();
  const std::string copy = PathJoin(testutil::Utf8(dir.Path()), "tool.exe");
  testutil::WriteFile(copy, testutil::ReadFile(self));
  testutil::WriteFile(dir.File("plain.txt"), "no block");
  TFolderInfo fi;
  fi.SetFolder(testutil::Utf8(dir.Path()));
  fi.Sort(fsoName);
  ASSERT_EQ(fi.FileCount(), 2);
  EXPECT_EQ(fi.xxGetFile(0)->Name(), "plain.txt");
  EXPECT_EQ(fi.xxGetFile(0)->Ver(), "");
  EXPECT_EQ(fi.xxGetFile(1)->Ver(), "8.8j [856]");
  EXPECT_EQ(TFileInfo(copy).Ver(), "8.8j [856]");
}

}  // namespace
