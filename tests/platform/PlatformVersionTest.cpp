#include "platform/PlatformVersion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/PlatformSystem.h"
#include "platform/PlatformVersionBlock.h"
#include "tests/TestUtil.h"
#include "tests/platform/VersionBlockWriter.h"

namespace {

using testutil::TBytes;

uint32_t Le(const TBytes& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

// The version resource (type 16) of the .res file the build compiled for this program.
TBytes CompiledBlock() {
  std::string raw = testutil::ReadFile(LV_TEST_VERSION_RES);
  TBytes res(raw.begin(), raw.end());
  for (size_t at = 0; at + 12 <= res.size();) {
    uint32_t dataSize = Le(res, at, 4), headerSize = Le(res, at + 4, 4);
    if (headerSize < 16 || at + headerSize + dataSize > res.size()) break;
    if (Le(res, at + 8, 2) == 0xFFFF && Le(res, at + 10, 2) == 16 && dataSize > 0)
      return TBytes(res.begin() + at + headerSize, res.begin() + at + headerSize + dataSize);
    at = (at + headerSize + dataSize + 3) & ~size_t(3);
  }
  return {};
}

TBytes OwnBlock() {
  std::string self = platform::OwnExecutablePath();
  uint32_t size = platform::VersionBlockSize(self);
  TBytes block;
  EXPECT_TRUE(platform::ReadVersionBlock(self, size, block));
  return block;
}

// What the system reads from this program, the bytes Windows returns or the ELF section,
// is the block the resource compiler made, byte for byte; so both targets carry one layout.
TEST(PlatformVersion, OwnBlockIsTheCompiledBlock) {
  TBytes compiled = CompiledBlock();
  ASSERT_GT(compiled.size(), 52u + 40u);
  ASSERT_GT(platform::VersionBlockSize(platform::OwnExecutablePath()), 0u);
  TBytes own = OwnBlock();
  ASSERT_GE(own.size(), 2u);
  size_t length = Le(own, 0, 2);  // Windows keeps room for conversions after the block
  ASSERT_EQ(length, compiled.size());
  ASSERT_LE(length, own.size());
  EXPECT_TRUE(std::equal(compiled.begin(), compiled.end(), own.begin()));
}

// The system's look-ups (VerQueryValueW on Windows) and our own reader give the same answers
// on the block the system read.
TEST(PlatformVersion, SystemAndOwnReaderAgree) {
  TBytes block = OwnBlock();
  ASSERT_FALSE(block.empty());
  struct Case {
    const char* path;
    const char* text;  // expected text; nullptr: not found
  };
  const Case texts[] = {
      {"\\StringFileInfo\\0c0904e4\\ProductName", "Lorvane"},
      {"\\stringfileinfo\\0C0904E4\\productname", "Lorvane"},
      {"StringFileInfo\\0c0904e4\\ProductName\\", "Lorvane"},
      {"\\StringFileInfo\\0c0904e4\\LegalCopyright", LV_TEST_COPYRIGHT},
      {"\\StringFileInfo\\0c0904e4\\ModuleType", "Tool"},
      {"\\StringFileInfo\\0c0904e4\\FileVersion", "8.8.10.856"},
      {"\\StringFileInfo\\0c0904e4\\NoSuchName", nullptr},
      {"\\StringFileInfo\\040904b0\\ProductName", nullptr},
      {"\\StringFileInfo\\0c0904e4\\Product", nullptr},
  };
  for (const Case& c : texts) {
    std::optional<std::string> sys = platform::QueryVersionText(block, c.path);
    std::optional<platform::TVersionBlockValue> own = platform::FindVersionBlockValue(block, c.path);
    if (!c.text) {
      EXPECT_FALSE(sys) << c.path;
      EXPECT_FALSE(own) << c.path;
      continue;
    }
    ASSERT_TRUE(sys && own) << c.path;
    EXPECT_EQ(*sys, c.text) << c.path;
    EXPECT_EQ(platform::VersionBlockText(*own), c.text) << c.path;
  }

  for (const char* path : {"\\", "\\VarFileInfo\\Translation"}) {
    std::optional<TBytes> sys = platform::QueryVersionValue(block, path);
    std::optional<platform::TVersionBlockValue> own = platform::FindVersionBlockValue(block, path);
    ASSERT_TRUE(sys && own) << path;
    EXPECT_EQ(*sys, TBytes(own->Bytes.begin(), own->Bytes.end())) << path;
  }
  TBytes fixed = *platform::QueryVersionValue(block, "\\");
  ASSERT_EQ(fixed.size(), 52u);
  EXPECT_EQ(Le(fixed, 0, 4), 0xFEEF04BDu);
  EXPECT_EQ(Le(fixed, 8, 4), 0x00080008u);   // 8.8
  EXPECT_EQ(Le(fixed, 12, 4), 0x000A0358u);  // 10.856
  EXPECT_EQ(*platform::QueryVersionValue(block, "\\VarFileInfo\\Translation"), (TBytes{0x09, 0x0c, 0xe4, 0x04}));
}

// Linux keeps a table of the names Wine gives, and one table of cases checks both builds. These
// are Wine's texts: Windows itself adds the country ("English (Australia)").
TEST(PlatformVersion, LanguageNames) {
  const struct {
    uint16_t id;
    const char* name;
  } cases[] = {
      {0x0c09, "English"}, {0x0409, "English"}, {0x0809, "English"}, {0x1009, "English"}, {0x1409, "English"},
      {0x1809, "English"}, {0x1c09, "English"}, {0x0000, "English"}, {0x0407, "German"},  {0x0807, "German"},
      {0x0c07, "German"},  {0x040c, "French"},  {0x080c, "French"},  {0x0c0c, "French"},  {0x100c, "French"},
      {0x0410, "Italian"}, {0x040a, "Spanish"}, {0x0c0a, "Spanish"}, {0x0413, "Dutch"},   {0x0813, "Dutch"},
      {0x0416, "Portuguese"}, {0x0816, "Portuguese"}, {0x0411, "Japanese"}, {0x0412, "Korean"},
      {0x0804, "Chinese (Simplified)"}, {0x0404, "Chinese (Traditional)"}, {0x0419, "Russian"}, {0x0415, "Polish"},
      {0x7f00, ""},        {0x1234, ""},        {0xffff, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::LanguageName(c.id), c.name) << std::hex << c.id;
  }
}

TEST(PlatformVersion, FilesWithoutBlock) {
  testutil::TTempDir dir;
  std::string text = dir.File("notes.txt"), empty = dir.File("empty.exe");
  testutil::WriteFile(text, "not a program\n");
  testutil::WriteFile(empty, "");
  for (const std::string& file : {dir.File("missing.exe"), dir.File("no/such/folder/x.exe"), text, empty,
                                  std::string(LV_TEST_PLAIN_PROGRAM), testutil::Utf8(dir.Path())}) {
    EXPECT_EQ(platform::VersionBlockSize(file), 0u) << file;
    TBytes block;
    EXPECT_FALSE(platform::ReadVersionBlock(file, 64, block)) << file;
  }
}

// Our ELF reader checks every offset against the file, so a cut or damaged copy of this program
// has no block rather than a wrong one.
TEST(PlatformVersion, DamagedExecutableHasNoBlock) {
  std::string raw = testutil::ReadFile(platform::OwnExecutablePath());
  if (raw.compare(0, 4, "\x7f" "ELF") != 0) GTEST_SKIP() << "not an ELF program: the system reads its resources";
  auto patch = [](std::string s, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return s;
  };
  const uint16_t sections = static_cast<uint16_t>(Le(TBytes(raw.begin(), raw.begin() + 64), 0x3C, 2));
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"ELF header only", raw.substr(0, 64)},
      {"cut in half", raw.substr(0, raw.size() / 2)},
      {"last byte missing", raw.substr(0, raw.size() - 1)},
      {"section table past the end", patch(raw, 0x28, raw.size() - 8, 8)},
      {"section table offset wraps around", patch(raw, 0x28, ~uint64_t(0) - 32, 8)},
      {"name table index out of range", patch(raw, 0x3E, sections, 2)},
      {"32-bit class", patch(raw, 4, 1, 1)},
  };
  testutil::TTempDir dir;
  for (const auto& c : cases) {
    std::string file = dir.File("copy");
    testutil::WriteFile(file, c.bytes);
    EXPECT_EQ(platform::VersionBlockSize(file), 0u) << c.what;
  }
  std::string whole = dir.File("whole");
  testutil::WriteFile(whole, raw);
  EXPECT_EQ(platform::VersionBlockSize(whole), platform::VersionBlockSize(platform::OwnExecutablePath()));
}

// Every cut of a real block either misses a value or finds it within the cut bytes.
TEST(VersionBlockReader, CutBlocksStayInBounds) {
  TBytes block = CompiledBlock();
  ASSERT_FALSE(block.empty());
  const char* paths[] = {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\0c0904e4\\ModuleType"};
  for (size_t n = 0; n <= block.size(); ++n) {
    TBytes cut(block.begin(), block.begin() + n);
    for (const char* path : paths) {
      std::optional<platform::TVersionBlockValue> v = platform::FindVersionBlockValue(cut, path);
      if (!v || v->Bytes.empty()) continue;
      EXPECT_TRUE(v->Bytes.data() >= cut.data() && v->Bytes.data() + v->Bytes.size() <= cut.data() + n)
          << path << " in " << n << " bytes";
    }
  }
  // The whole block is needed: its root length covers it all.
  EXPECT_FALSE(platform::FindVersionBlockValue(TBytes(block.begin(), block.end() - 1), "\\"));
}

TEST(VersionBlockReader, TextValues) {
  using testutil::TVerNode;
  // Latin-1, CJK and a character beyond U+FFFF (a surrogate pair)
  const char* kWide = "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5 \xF0\x9F\x98\x80";
  TVerNode bytesCounted = testutil::TextNode("Bytes", "abc");
  bytesCounted.ValueLength = 8;  // some tools stored the length in bytes
  TVerNode unterminated{"Open", {'x', 0, 'y', 0}, true, 40, {}};
  TVerNode lone{"Lone", {0x00, 0xD8, 'a', 0, 0, 0}, true, -1, {}};
  TVerNode table = testutil::BranchNode(
      "0c0904e4", {testutil::TextNode("Plain", "Lorvane"), testutil::TextNode("Wide", kWide),
                   testutil::TextNode("Empty", ""), bytesCounted, unterminated, lone});
  TVerNode root{"VS_VERSION_INFO", TBytes(52, 0), false, -1, {testutil::BranchNode("StringFileInfo", {table})}};
  TBytes block = testutil::WriteVersionNode(root);

  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"Plain", "Lorvane"},
      {"Wide", kWide},
      {"Empty", ""},
      {"Bytes", "abc"},
      {"Open", "xy"},
      {"Lone", "\xEF\xBF\xBD" "a"},
  };
  for (const auto& c : cases) {
    auto v = platform::FindVersionBlockValue(block, std::string("\\StringFileInfo\\0c0904e4\\") + c.name);
    ASSERT_TRUE(v) << c.name;
    EXPECT_TRUE(v->Text) << c.name;
    EXPECT_EQ(platform::VersionBlockText(*v), c.text) << c.name;
  }
  auto branch = platform::FindVersionBlockValue(block, "\\StringFileInfo");
  ASSERT_TRUE(branch);
  EXPECT_TRUE(branch->Bytes.empty());

  root.Key = "VS_VERSION_INFX";
  EXPECT_FALSE(platform::FindVersionBlockValue(testutil::WriteVersionNode(root), "\\"));
}

}  // namespace
