/*
 * Builds and keeps the folder inventory. Entries come from a directory scan, from XML or from
 * AddFile. A hash from each file name's case-insensitive key, built lazily, answers FileIndex.
 * Every change to the file list calls Changed, so the next look-up rebuilds that hash; sub-folder
 * names are not indexed. Sort reorders the files through a permutation of their positions. The XML
 * writer uses the compact file form, and the reader lays the server attributes over it.
 */
#include "common/lcFolderInfo.h"

#include <algorithm>
#include <numeric>

#include "common/lcStrings.h"
#include "common/lcSystemInfo.h"
#include "common/lcSystemTools.h"
#include "common/lcUnicode.h"
#include "common/lcVersionInfo.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformText.h"

namespace {

// The build version of the file's version block; empty when it has none.
std::string BuildVersionOf(const std::string& fileName) {
  TVersionInfo info(fileName);
  return info.HasVersionInfo() ? info.BuildVersion() : std::string();
}

}  // namespace

// ---- TFileInfo ----

TFileInfo::TFileInfo(bool aExists, const std::string& aName, const std::string& aVer, int64_t aSize, TDateTime aDT)
    : zExists(aExists), zName(aName), zVer(aVer), zSize(aSize), zDT(aDT) {}

TFileInfo::TFileInfo(TXMLNode aNode) { ReadFromXMLnode(aNode); }

TFileInfo::TFileInfo(const std::string& aFileName) {
  std::optional<platform::TFolderEntry> e = platform::FindFirstEntry(aFileName);
  zExists = e.has_value();
  // A missing file leaves size, date-time and version at their zero defaults.
  if (!e) return;
  zSize = e->Size;
  zDT = DateTimeFromLocal(e->LastWrite);
  zVer = BuildVersionOf(aFileName);
}

void TFileInfo::ReadFromXMLnode(TXMLNode aNode) {
  zExists = XMLgetAttrBool(aNode, "E", false);
  zName = XMLgetAttr(aNode, "N", "");
  zDT = XMLgetAttrReal(aNode, "T", 0);
  zSize = XMLgetAttrInt64(aNode, "S", 0);
  zVer = XMLgetAttr(aNode, "V", "");
}

void TFileInfo::WriteToXMLnode(TXMLNode aNode) const {
  XMLsetAttrBool(aNode, "E", zExists);
  XMLsetAttr(aNode, "N", zName);
  XMLsetAttrReal(aNode, "T", zDT);
  XMLsetAttrInt64(aNode, "S", zSize);
  XMLsetAttr(aNode, "V", zVer);
}

// ---- TFolderInfo ----

void TFolderInfo::Clear() {
  zFolder.clear();
  zFolders.clear();
  zFiles.clear();
  Changed();
}

// Does not call Changed, because the name index covers files only.
void TFolderInfo::AddFolder(const std::string& aName) { zFolders.push_back(aName); }

void TFolderInfo::AddFile(bool aExists, const std::string& aName, const std::string& aVer, int64_t aSize,
                          TDateTime aDT) {
  zFiles.emplace_back(aExists, aName, aVer, aSize, aDT);
  Changed();
}

int32_t TFolderInfo::FileIndex(std::string_view aName) const {
  // Rebuilt only after a change, so a run of look-ups between changes shares one build.
  if (!zIndexValid) {
    zIndex.clear();
    zIndex.reserve(zFiles.size());
    for (size_t i = 0; i < zFiles.size(); ++i)
      zIndex.emplace(platform::CaseInsensitiveKey(zFiles[i].Name()), static_cast<int32_t>(i));
    zIndexValid = true;
  }
  // Equal names share a key; the comparison itself decides, and the first file wins.
  int32_t found = -1;
  auto [from, to] = zIndex.equal_range(platform::CaseInsensitiveKey(aName));
  // Example: "a.txt" at 0 and "A.TXT" at 3 share a key, and the loop keeps 0 whatever order the
  // multimap yields them in.
  for (auto it = from; it != to; ++it)
    if ((found < 0 || it->second < found) && platform::TextEqualsIgnoreCase(zFiles[it->second].Name(), aName))
      found = it->second;
  return found;
}

void TFolderInfo::SetFolder(const std::string& aPath) {
  Clear();
  // With no folder at the path, the inventory stays empty and Folder() is empty rather than the
  // path.
  if (!platform::FolderExists(aPath)) return;
  zFolder = aPath;
  std::vector<platform::TFolderEntry> entries;
  platform::ListFolder(aPath, zSpec, entries);  // an unreadable folder lists nothing
  for (const platform::TFolderEntry& e : entries) {
    // This test also skips the "." and ".." entries.
    if (e.Name.empty() || e.Name[0] == '.') continue;
    if (e.Directory) {
      AddFolder(e.Name);
    } else {
      AddFile(true, e.Name, BuildVersionOf(PathJoin(aPath, e.Name)), e.Size, FileDateTimeOf(e.LastWrite));
    }
  }
}

const TFileInfo* TFolderInfo::xxGetFile(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= FileCount()) return nullptr;
  return &zFiles[static_cast<size_t>(aIndex)];
}

std::string TFolderInfo::xxGetFileName(int32_t aIndex) const {
  const TFileInfo* f = xxGetFile(aIndex);
  return f ? PathJoin(zFolder, f->Name()) : std::string();
}

std::string TFolderInfo::xxGetFolder(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= FolderCount()) return {};
  return zFolders[static_cast<size_t>(aIndex)];
}

void TFolderInfo::WriteToXMLnode(TXMLNode aNode) const {
  // Clearing first means rewriting a node replaces its old children instead of adding to them.
  XMLclearNode(aNode);
  XMLsetAttrInteger(aNode, "Files", FileCount());
  XMLsetAttrInteger(aNode, "Folders", FolderCount());
  for (const std::string& name : zFolders) XMLsetAttr(aNode.append_child("Folder"), "N", name);
  for (const TFileInfo& f : zFiles) f.WriteToXMLnode(aNode.append_child("File"));
}

void TFolderInfo::ReadFromXMLnode(TXMLNode aNode) {
  zFolder = XMLgetAttr(aNode, "P", "");
  zFolders.clear();
  zFiles.clear();
  // Marks the index stale, because the file list it indexed has just been emptied.
  Changed();
  for (TXMLNode c = aNode.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (SameTextAscii(c.name(), "Folder")) {
      AddFolder(XMLgetAttr(c, "N", ""));
    } else if (SameTextAscii(c.name(), "File")) {
      // The node is read twice. The constructor fills the fields from the compact attributes, then
      // each server attribute overwrites its field, and an absent one gives "" or 0. Only the
      // exists flag is left from the compact form.
      TFileInfo& f = zFiles.emplace_back(c);
      f.zName = XMLgetAttr(c, "Name", "");
      f.zTitle = XMLgetAttr(c, "Title", "");
      f.zDT = XMLgetAttrReal(c, "DT", 0);
      f.zVer = XMLgetAttr(c, "Ver", "");
      f.zSize = XMLgetAttrInteger(c, "Size", 0);
    }
  }
}

void TFolderInfo::Sort(TFolderSortOrder aFSO) {
  // Texts compare by their UTF-16 units, which order characters above U+FFFF below U+E000-U+FFFF
  // where UTF-8 bytes would not; each key is converted once.
  std::vector<std::u16string> keys;
  // Converts each file's text to a UTF-16 key once, before sorting, and returns a comparator over
  // file positions that refers to those keys.
  auto byText = [&](auto text) {
    keys.reserve(zFiles.size());
    for (const TFileInfo& f : zFiles) keys.push_back(Utf8ToUtf16(text(f)));
    return [&](int32_t a, int32_t b) { return keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)]; };
  };
  // The sort reorders positions only; each entry is then moved once into a new vector instead of
  // being swapped during the sort.
  std::vector<int32_t> order(zFiles.size());
  std::iota(order.begin(), order.end(), 0);
  switch (aFSO) {
    case fsoName:
      std::sort(order.begin(), order.end(), byText([](const TFileInfo& f) { return f.Name(); }));
      break;
    case fsoVer:
      std::sort(order.begin(), order.end(), byText([](const TFileInfo& f) { return f.Ver(); }));
      break;
    case fsoSize:
      std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return zFiles[a].Size() < zFiles[b].Size(); });
      break;
    case fsoDateTime:
      std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return zFiles[a].DT() < zFiles[b].DT(); });
      break;
    default:
      // Returns without calling Changed, since no entry moved.
      return;
  }
  std::vector<TFileInfo> sorted;
  sorted.reserve(zFiles.size());
  for (int32_t i : order) sorted.push_back(std::move(zFiles[static_cast<size_t>(i)]));
  zFiles = std::move(sorted);
  // Files now sit at new positions, so the name index must be rebuilt.
  Changed();
}
