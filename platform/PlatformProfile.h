#pragma once
// Private-profile (INI) files with the rules of the Windows private-profile functions, in UTF-8.
//
// Reading: section and key names compare ignoring ASCII case and surrounding blanks; a value is
// trimmed of blanks and then loses one pair of matching surrounding quotes ("..." or '...'); a
// key that stands with an empty value reads as "", a line without "=" has no value; only the
// first of duplicate sections and keys counts; lines starting with ";" are comments. A missing
// file or folder reads as empty, and reading never creates anything.
//
// Writing reaches the file at once. The file is created when missing (its folder is not), and
// a new section or key goes at the end of the file or of its section. Unless the value stored
// already equals the new one, the whole file is written back normalised: blank lines dropped,
// "k = v" written as "k=v".
//
// Each call is atomic with respect to the other calls on the same file from our processes: it
// holds a lock of the file's own for its whole work. Any local account can take that lock, so a
// call waits at most kProfileLockWaitSeconds for it; then it goes on without the lock and tells
// the lock notice, and the calls after it on that file go on at once while the holder keeps it
// (PlatformProfileWait.h). Always pass a full path.
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The longest a call waits for the file's lock. An honest holder keeps it for a read or a
// rewrite of a small file, milliseconds; longer means a stuck or hostile holder.
inline constexpr int kProfileLockWaitSeconds = 5;

// Called, on the calling thread, when a call goes on without the file's lock (set once at
// start-up, by the unit that logs it; none: nothing is told).
using TProfileLockNotice = void (*)(const std::string& fileName);
void SetProfileLockNotice(TProfileLockNotice notice);

// Holds the file's lock as a call does, until it goes: what another process in the middle of a
// call looks like to this one.
class TProfileLockHold {
 public:
  explicit TProfileLockHold(const std::string& fileName);
  ~TProfileLockHold();
  TProfileLockHold(const TProfileLockHold&) = delete;
  TProfileLockHold& operator=(const TProfileLockHold&) = delete;
  bool Held() const;

  struct TState;

 private:
  std::unique_ptr<TState> zState;
};

// The value of Key in Section. When there is none, Default as the Windows function returns it:
// without its trailing spaces (one is left of an all-space default) and one pair of quotes.
std::string ProfileReadString(const std::string& fileName, const std::string& section, const std::string& key,
                              const std::string& def);

// The key names of Section in file order: duplicates twice, an empty name included, lines without
// "=" and comments left out. Empty when the section or the file is missing.
std::vector<std::string> ProfileReadKeys(const std::string& fileName, const std::string& section);

// The section names in file order, duplicates twice. Empty when the file is missing.
std::vector<std::string> ProfileReadSections(const std::string& fileName);

// Sets Key in Section to Value; false when the system refuses the write.
bool ProfileWriteString(const std::string& fileName, const std::string& section, const std::string& key,
                        const std::string& value);

// Sets Key in Section to Value unless the key stands there with a value (a line without "=" is
// no key): the test and the write under one hold of the lock, so a value another process writes
// in between is never overwritten. True when the key holds a value afterwards; false when the
// system refuses the write. A key that is there needs no write, so a read-only file answers too.
bool ProfileWriteStringIfAbsent(const std::string& fileName, const std::string& section, const std::string& key,
                                const std::string& value);

// Removes the first Key of Section / the first Section with its keys. Nothing to remove (a missing
// file included) is success, and the file is left as it is; a missing folder is a failure.
bool ProfileDeleteKey(const std::string& fileName, const std::string& section, const std::string& key);
bool ProfileDeleteSection(const std::string& fileName, const std::string& section);

}  // namespace platform
