/*
 * Tests the folder and file listing classes: TFolderInfo scans a real temporary folder when
 * SetFolder is called, reads and writes two XML forms, looks names up and sorts its entries, while
 * TFileInfo looks up a single path or reads one XML node. The pattern from SetFileSpec must be set
 * before SetFolder, because the scan applies it then, while reading XML ignores it. The two
 * helpers turn the listing into name vectors: FileNames keeps the list's own order for the sorting
 * checks, and Sorted removes the file system's order where only membership counts. Files and
 * modification times are set up through testutil and the platform layer before each scan.
 */
#include "common/lcFolderInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/lcSystemInfo.h"
#include "platform/PlatformFiles.h"
#include "tests/TestUtil.h"

namespace {

using testutil::TTempDir;
using testutil::WriteFile;

// Walks the indices 0 to FileCount()-1, so the vector shows exactly the order the list holds after
// a scan, read or Sort.
std::vector<std::string> FileNames(const TFolderInfo& fi) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < fi.FileCount(); ++i) names.push_back(fi.xxGetFile(i)->Name());
  return names;
}

// Takes its argument by value, so the caller's vector stays in scan order.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(FolderInfo, ScanListsFilesAndFoldersButNoDottedNames) {
  TTempDir dir;
  WriteFile(dir.File("a.txt"), "hello");
  WriteFile(dir.File(".config"), "x");
  // The dotted folder and the dotted file exist so that the counts of one file and one folder
  // below prove both are left out.
  std::filesystem::create_directory(dir.Path() / "sub");
  std::filesystem::create_directory(dir.Path() / ".git");
  // 12:00:03.700 is listed at the two-second precision of the classic file date.
  ASSERT_TRUE(platform::SetFileLastWriteLocal(dir.File("a.txt"), {2020, 1, 1, 12, 0, 3, 700}));

  TFolderInfo fi;
  fi.SetFolder(testutil::Utf8(dir.Path()));
  EXPECT_EQ(fi.Folder(), testutil::Utf8(dir.Path()));
  ASSERT_EQ(fi.FileCount(), 1);
  ASSERT_EQ(fi.FolderCount(), 1);
  const TFileInfo* f = fi.xxGetFile(0);
  EXPECT_TRUE(f->Exists());
  EXPECT_EQ(f->Name(), "a.txt");
  EXPECT_EQ(f->Size(), 5);
  // The write time of 3.700 seconds comes back as 2 seconds: both the odd second and the
  // milliseconds are dropped.
  EXPECT_DOUBLE_EQ(f->DT(), EncodeDateTime(2020, 1, 1, 12, 0, 2));
  EXPECT_EQ(f->Ver(), "") << "a file without a version block";
  EXPECT_EQ(fi.xxGetFolder(0), "sub");
  // The full name joins the scanned folder and the entry name with PathJoin.
  EXPECT_EQ(fi.xxGetFileName(0), PathJoin(testutil::Utf8(dir.Path()), "a.txt"));
  // Index -1 lies below the single entry and index 1 past it; both give null or empty text rather
  // than an error.
  for (int32_t i : {-1, 1}) {
    EXPECT_EQ(fi.xxGetFile(i), nullptr);
    EXPECT_EQ(fi.xxGetFileName(i), "");
    EXPECT_EQ(fi.xxGetFolder(i), "");
  }

  // A folder that does not exist leaves nothing of the last scan.
  fi.SetFolder(dir.File("missing"));
  EXPECT_EQ(fi.Folder(), "");
  EXPECT_EQ(fi.FileCount(), 0);
  EXPECT_EQ(fi.FolderCount(), 0);
  // An existing path that is a file clears Folder just as a missing path does.
  fi.SetFolder(dir.File("a.txt"));
  EXPECT_EQ(fi.Folder(), "") << "a file is no folder";
}

TEST(FolderInfo, ScanTakesTheFilePatternAsADirectorySearchDoes) {
  TTempDir dir;
  // The names are chosen so that each pattern selects a different subset: b.TXT checks case, noext
  // checks that "*.*" also takes names without a dot, and ab.dat against c.dat shows that "?"
  // matches exactly one character.
  for (const char* name : {"a.txt", "b.TXT", "c.dat", "noext", "ab.dat"}) WriteFile(dir.File(name), "x");
  const struct {
    const char* Spec;
    std::vector<std::string> Files;
  } cases[] = {
      {"*.*", {"a.txt", "ab.dat", "b.TXT", "c.dat", "noext"}},  // with or without a dot
      {"*", {"a.txt", "ab.dat", "b.TXT", "c.dat", "noext"}},
      {"*.txt", {"a.txt", "b.TXT"}},  // letters ignore case
      {"?.dat", {"c.dat"}},
      {"a*", {"a.txt", "ab.dat"}},
      {"*.none", {}},
  };
  for (const auto& c : cases) {
    TFolderInfo fi;
    // The pattern goes in before the folder, because SetFolder runs the scan.
    fi.SetFileSpec(c.Spec);
    fi.SetFolder(testutil::Utf8(dir.Path()));
    EXPECT_EQ(Sorted(FileNames(fi)), c.Files) << c.Spec;
    EXPECT_EQ(fi.Folder(), testutil::Utf8(dir.Path())) << "a folder without a match is scanned all the same";
  }
}

TEST(FileInfo, LooksTheFileUpByName) {
  TTempDir dir;
  WriteFile(dir.File("one.bin"), std::string(300, 'x'));
  ASSERT_TRUE(platform::SetFileLastWriteLocal(dir.File("one.bin"), {2021, 6, 7, 8, 9, 11, 250}));
  // Built from a path, the object fills existence, size and time, but not Name.
  TFileInfo f(dir.File("one.bin"));
  EXPECT_TRUE(f.Exists());
  EXPECT_EQ(f.Size(), 300);
  // Half a millisecond of tolerance: this look-up keeps the 250 ms that the folder scan drops.
  EXPECT_NEAR(f.DT(), EncodeDateTime(2021, 6, 7, 8, 9, 11, 250), 0.5 / 86400000) << "full precision";
  EXPECT_EQ(f.Name(), "") << "the name is not filled";
  // A wildcard path counts as existing when some file matches it.
  EXPECT_TRUE(TFileInfo(dir.File("*.bin")).Exists());
  TFileInfo missing(dir.File("none.bin"));
  EXPECT_FALSE(missing.Exists());
  EXPECT_EQ(missing.Size(), 0);
  EXPECT_EQ(missing.DT(), 0);
}

TEST(FolderInfo, WritesTheCompactFormAndReadsItBackWithoutNames) {
  TFolderInfo fi;
  fi.AddFolder("sub");
  // The blanks around the name are trimmed when written, and 5000000000 checks that a size beyond
  // 32 bits survives the compact form.
  fi.AddFile(true, "  a.txt ", "1.0a [3]", 5000000000LL, 43831.5);
  fi.AddFile(false, "b.txt", "", 7, 0);
  TXMLDocument doc = XMLnewDoc("root");
  TXMLNode node = XMLroot(doc).append_child("Inv");
  // The old attribute and the stale child show that WriteToXMLnode empties the node before
  // writing.
  XMLsetAttr(node, "old", "1");
  node.append_child("stale");
  fi.WriteToXMLnode(node);

  EXPECT_EQ(XMLgetAttrInteger(node, "Files", -1), 2);
  EXPECT_EQ(XMLgetAttrInteger(node, "Folders", -1), 1);
  EXPECT_FALSE(node.attribute("old")) << "the node is emptied first";
  std::vector<std::string> children;
  for (TXMLNode c : node.children()) children.push_back(c.name());
  EXPECT_EQ(children, (std::vector<std::string>{"Folder", "File", "File"}));
  EXPECT_EQ(XMLgetAttr(node.child("Folder"), "N", ""), "sub");
  TXMLNode first = node.child("File");
  std::vector<std::string> attrs;
  for (pugi::xml_attribute a : first.attributes()) attrs.push_back(a.name());
  // The attributes are written in the fixed order E, N, T, S, V.
  EXPECT_EQ(attrs, (std::vector<std::string>{"E", "N", "T", "S", "V"}));
  EXPECT_EQ(XMLgetAttr(first, "N", ""), "a.txt");
  EXPECT_EQ(XMLgetAttr(first, "S", ""), "5000000000");
  EXPECT_EQ(XMLgetAttr(first, "T", ""), "43831.5");
  EXPECT_EQ(XMLgetAttr(first, "V", ""), "1.0a [3]");
  EXPECT_EQ(XMLgetAttr(first.next_sibling(), "E", ""), "0");
  // Writing also sets a changed attribute on the document's root.
  EXPECT_TRUE(XMLroot(doc).attribute("changed"));

  // The compact form alone reads as entries with empty names and size 0, keeping their
  // existence flag; the writer writes no folder path.
  TFolderInfo back;
  // This entry must vanish: reading replaces the list instead of appending to it, so two files
  // remain.
  back.AddFile(true, "old", "", 1, 1);
  back.ReadFromXMLnode(node);
  EXPECT_EQ(back.Folder(), "");
  ASSERT_EQ(back.FileCount(), 2);
  EXPECT_EQ(back.xxGetFolder(0), "sub");
  EXPECT_EQ(back.xxGetFile(0)->Name(), "");
  EXPECT_EQ(back.xxGetFile(0)->Size(), 0);
  EXPECT_EQ(back.xxGetFile(0)->DT(), 0);
  EXPECT_TRUE(back.xxGetFile(0)->Exists());
  EXPECT_FALSE(back.xxGetFile(1)->Exists());

  // Each file reads its own compact form.
  TFileInfo one(first);
  // The single-file reader takes N, S and T from the node that ReadFromXMLnode left unnamed.
  EXPECT_EQ(one.Name(), "a.txt");
  EXPECT_EQ(one.Size(), 5000000000LL);
  EXPECT_DOUBLE_EQ(one.DT(), 43831.5);
}

// The server form keeps the folder path in a P attribute on the root, matches File elements in any
// case, and reads Name, Title, DT, Ver and Size. It ignores N and S, other elements and text, and
// turns a bare File into an entry with an empty name.
TEST(FolderInfo, ReadsTheServerForm) {
  TXMLDocument doc = XMLnewDoc("root");
  XMLloadText(doc,
              "<root P=' C:\\Area '><folder N='Sub'/>"
              "<File E='1' Name=' b.jpg ' Title='Cover' DT='45000.25' Ver='2.0' Size='123'/>"
              "<FILE Name='big' Size='5000000000' N='ignored' S='9'/>"
              "<Other Name='skipped'/>text<File/></root>");
  TFolderInfo fi;
  // The "*.jpg" pattern is set, yet "big" and the nameless entry are kept, because a read does not
  // filter.
  fi.SetFileSpec("*.jpg");
  fi.ReadFromXMLnode(XMLroot(doc));
  EXPECT_EQ(fi.Folder(), "C:\\Area");
  EXPECT_EQ(fi.FileSpec(), "*.jpg") << "the pattern is no part of the XML";
  ASSERT_EQ(fi.FolderCount(), 1);
  EXPECT_EQ(fi.xxGetFolder(0), "Sub");
  ASSERT_EQ(FileNames(fi), (std::vector<std::string>{"b.jpg", "big", ""}));
  const TFileInfo* b = fi.xxGetFile(0);
  EXPECT_TRUE(b->Exists());
  EXPECT_EQ(b->Title(), "Cover");
  EXPECT_DOUBLE_EQ(b->DT(), 45000.25);
  EXPECT_EQ(b->Ver(), "2.0");
  EXPECT_EQ(b->Size(), 123);
  EXPECT_FALSE(fi.xxGetFile(1)->Exists()) << "no E";
  // In this form a size above the 32-bit range reads as 0, while the compact form keeps
  // 5000000000.
  EXPECT_EQ(fi.xxGetFile(1)->Size(), 0) << "a size above the 32-bit range";
}

TEST(FolderInfo, LooksNamesUpIgnoringCase) {
  TFolderInfo fi;
  // "Same" and "SAME" collide when case is ignored; the look-up returns the first, index 2.
  for (const char* name : {"readme.txt", "\xC3\xA9" "cole.txt", "Same", "SAME"}) fi.AddFile(true, name, "", 0, 0);
  const struct {
    const char* Name;
    int32_t Index;
  } cases[] = {
      {"README.TXT", 0}, {"readme.txt", 0}, {"\xC3\x89" "COLE.TXT", 1}, {"same", 2}, {"readme", -1}, {"", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fi.FileIndex(c.Name), c.Index) << c.Name;
    EXPECT_EQ(fi.Exists(c.Name), c.Index >= 0) << c.Name;
  }
  // The look-up follows changes to the list.
  fi.Sort(fsoName);
  // By UTF-16 order the sort gives SAME, Same, readme.txt, école.txt (é is 0x00E9), so readme.txt
  // moves to index 2.
  EXPECT_EQ(fi.FileIndex("readme.TXT"), 2);
  fi.AddFile(true, "new.txt", "", 0, 0);
  // An added file goes to the end, index 4, without re-sorting, and is still found.
  EXPECT_EQ(fi.FileIndex("NEW.txt"), 4);
  fi.Clear();
  EXPECT_EQ(fi.FileIndex("NEW.txt"), -1);
}

TEST(FolderInfo, SortsByEachKey) {
  TFolderInfo fi;
  fi.AddFolder("z");
  fi.AddFolder("a");
  fi.AddFile(true, "apple", "2", 30, 3.0);
  fi.AddFile(true, "Zebra", "10", 10, 1.0);
  fi.AddFile(true, "\xEF\xBC\xA1", "", 20, 2.0);        // U+FF21
  // Compared by UTF-16 units, the smiley's first unit D83D is below FF21, so fsoName puts it
  // first; code point order would reverse the two.
  fi.AddFile(true, "\xF0\x9F\x98\x80", "", 40, 4.0);  // U+1F600, a surrogate pair below U+FF21
  const struct {
    TFolderSortOrder Order;
    std::vector<std::string> Names;
  } cases[] = {
      {fsoName, {"Zebra", "apple", "\xF0\x9F\x98\x80", "\xEF\xBC\xA1"}},
      {fsoSize, {"Zebra", "\xEF\xBC\xA1", "apple", "\xF0\x9F\x98\x80"}},
      {fsoDateTime, {"Zebra", "\xEF\xBC\xA1", "apple", "\xF0\x9F\x98\x80"}},
      {fsoNone, {"Zebra", "\xEF\xBC\xA1", "apple", "\xF0\x9F\x98\x80"}},
      {static_cast<TFolderSortOrder>(9), {"Zebra", "\xEF\xBC\xA1", "apple", "\xF0\x9F\x98\x80"}},
  };
  // fsoNone and the unknown value 9 both expect the order the date sort left behind.
  for (const auto& c : cases) {
    fi.Sort(c.Order);
    EXPECT_EQ(FileNames(fi), c.Names) << c.Order;
  }
  fi.Sort(fsoVer);  // texts, not numbers: "10" before "2"
  EXPECT_EQ(fi.xxGetFile(2)->Ver(), "10");
  EXPECT_EQ(fi.xxGetFile(3)->Ver(), "2");
  EXPECT_EQ(fi.xxGetFolder(0), "z") << "sub-folders are never sorted";
}

}  // namespace
