#pragma once
// File queries and changes the foundation units need: last-write times in local time, sizes
// and whole folders found by a directory search (wildcards honoured), and a file written whole
// before it replaces the old one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlatformTime.h"

namespace platform {

// Last-write time of an existing file or folder, in local time; nothing when it does not exist.
std::optional<TLocalTime> FileLastWriteLocal(const std::string& path);

// Sets the last-write time from a local time; false when the file is missing or the OS refuses.
bool SetFileLastWriteLocal(const std::string& path, const TLocalTime& when);

// Size of the first directory entry that matches the name (which may hold * and ?);
// folders count with size 0. Nothing when no entry matches.
std::optional<int64_t> FirstMatchSize(const std::string& pattern);

// One entry of a directory search.
struct TFolderEntry {
  std::string Name;        // without the folder
  bool Directory = false;
  int64_t Size = 0;        // 0 for folders
  TLocalTime LastWrite;    // local time, as precise as the system keeps it
};

// The entries of the folder whose names match the pattern, in the order the file system gives
// them, "." and ".." left out. The pattern takes "*" and "?" as a Windows directory search
// does: letters match ignoring case, and "*.*" matches every name, with or without a dot.
// Entries of every kind count (hidden, system, read-only, folders). False when the folder
// cannot be read: it does not exist, is not a folder, or access is refused.
bool ListFolder(const std::string& folder, const std::string& pattern, std::vector<TFolderEntry>& entries);

// The first entry a directory search finds for the path, whose name part may hold * and ?.
std::optional<TFolderEntry> FindFirstEntry(const std::string& pattern);

bool FolderExists(const std::string& path);

// Writes the bytes to a new file in the path's folder and only then moves it over the path, so
// a failure at any point leaves the old file as it was and no new file behind. The file is on
// disk before it replaces the old one. False with the system's reason in error.
bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error);

// Deletes a file (never a folder); false when it cannot.
bool RemoveFile(const std::string& path);

// The network form of a path on a mapped network drive (the server's share path, as other
// machines reach it); any other path as it is. Linux mounts have no other form.
std::string UniversalPath(const std::string& path);

}  // namespace platform
