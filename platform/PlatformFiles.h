#pragma once
// File queries the foundation units need: last-write times in local time and sizes found
// by a directory search (wildcards honoured).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/PlatformTime.h"

namespace platform {

// Last-write time of an existing file or folder, in local time; nothing when it does not exist.
std::optional<TLocalTime> FileLastWriteLocal(const std::string& path);

// Sets the last-write time from a local time; false when the file is missing or the OS refuses.
bool SetFileLastWriteLocal(const std::string& path, const TLocalTime& when);

// Size of the first directory entry that matches the name (which may hold * and ?);
// folders count with size 0. Nothing when no entry matches.
std::optional<int64_t> FirstMatchSize(const std::string& pattern);

// The network form of a path on a mapped network drive (the server's share path, as other
// machines reach it); any other path as it is. Linux mounts have no other form.
std::string UniversalPath(const std::string& path);

}  // namespace platform
