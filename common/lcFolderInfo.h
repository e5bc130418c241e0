#pragma once
// An in-memory inventory of one folder: its sub-folder names and, for each file, its name,
// size, last-write time and version text. It is filled by scanning a local folder, by reading
// an XML description (as the library server sends it) or entry by entry; it can be written out
// as XML, searched by file name and sorted. The library-server client compares a local folder
// with a server file area through two of them. One thread uses an inventory at a time.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/lcDateUtils.h"
#include "common/lcXMLutils.h"

enum TFolderSortOrder : int { fsoNone = 0, fsoName = 1, fsoSize = 2, fsoVer = 3, fsoDateTime = 4 };

// One file.
class TFileInfo {
 public:
  TFileInfo(bool aExists, const std::string& aName, const std::string& aVer, int64_t aSize, TDateTime aDT);
  // The compact XML form (below).
  explicit TFileInfo(TXMLNode aNode);
  // Looks the file up by a directory search for the name (wildcards allowed, entries of any
  // kind). When found: its size, its last-write time at full precision, and the build version
  // of its version block (empty without one). The name is not filled. A damaged version block
  // raises ELVException.
  explicit TFileInfo(const std::string& aFileName);

  // The compact form: attributes "E" (exists), "N" (name), "T" (date-time), "S" (size), "V"
  // (version), written in that order; the title is neither written nor read.
  void ReadFromXMLnode(TXMLNode aNode);
  void WriteToXMLnode(TXMLNode aNode) const;

  bool Exists() const { return zExists; }
  const std::string& Name() const { return zName; }
  const std::string& Title() const { return zTitle; }
  const std::string& Ver() const { return zVer; }
  int64_t Size() const { return zSize; }
  TDateTime DT() const { return zDT; }

 private:
  friend class TFolderInfo;  // its reader lays the server form over the compact one

  bool zExists = false;
  std::string zName;
  std::string zTitle;  // only ever filled from the server's XML form
  std::string zVer;
  int64_t zSize = 0;
  TDateTime zDT = 0;
};

class TFolderInfo {
 public:
  TFolderInfo() = default;

  // Empties the folder path, the sub-folder names and the file entries.
  void Clear();
  void AddFolder(const std::string& aName);
  void AddFile(bool aExists, const std::string& aName, const std::string& aVer, int64_t aSize, TDateTime aDT);

  // The first file whose name equals aName under the system's locale-aware comparison that
  // ignores case; FileIndex gives its position, or -1.
  bool Exists(std::string_view aName) const { return FileIndex(aName) >= 0; }
  int32_t FileIndex(std::string_view aName) const;

  const std::string& Folder() const { return zFolder; }
  // Scans the folder: clears the inventory and, when a folder exists at the path, lists the
  // entries that match FileSpec in the order the file system gives them. Names beginning with
  // "." are skipped; folders become sub-folder names, files entries with their size, their
  // last-write time at the two-second precision of the classic file date and the build version
  // of their version block. A damaged version block ends the scan with ELVException, the
  // entries listed before it staying.
  void SetFolder(const std::string& aPath);
  const std::string& FileSpec() const { return zSpec; }
  void SetFileSpec(const std::string& aSpec) { zSpec = aSpec; }

  int32_t FileCount() const { return static_cast<int32_t>(zFiles.size()); }
  int32_t FolderCount() const { return static_cast<int32_t>(zFolders.size()); }
  // The file at the index, or none outside 0 .. FileCount - 1; valid until the inventory changes.
  const TFileInfo* xxGetFile(int32_t aIndex) const;
  // The folder path, the system's separator and the file's name; empty outside the range.
  std::string xxGetFileName(int32_t aIndex) const;
  std::string xxGetFolder(int32_t aIndex) const;

  // Attributes "Files" and "Folders" (the counts), then a "Folder" child (attribute "N") per
  // sub-folder and a "File" child in the compact form per file, after removing everything the
  // node held.
  void WriteToXMLnode(TXMLNode aNode) const;
  // The folder path from "P"; then, child by child, "Folder" adds its "N" and "File" adds an
  // entry read in the compact form and then overwritten from the server form's "Name",
  // "Title", "DT", "Ver" and "Size" (a 32-bit integer: a size outside that range reads as 0).
  // Names compare ignoring case; other children are skipped.
  void ReadFromXMLnode(TXMLNode aNode);

  // Ascending by name or version (UTF-16 unit values: "B" before "a"), size or date-time;
  // fsoNone and unknown orders leave the files as they are. Not stable. Sub-folders stay.
  void Sort(TFolderSortOrder aFSO);

 private:
  void Changed() { zIndexValid = false; }

  std::string zFolder;
  std::string zSpec = "*.*";
  std::vector<TFileInfo> zFiles;
  std::vector<std::string> zFolders;
  // Look-ups by name through a hash of each name's case-insensitive key, built at the first
  // look-up after a change, so comparing two large inventories is not quadratic.
  mutable std::unordered_multimap<std::string, int32_t> zIndex;
  mutable bool zIndexValid = false;
};
