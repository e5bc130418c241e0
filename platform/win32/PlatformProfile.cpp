#include "platform/PlatformProfile.h"

#include <cstdint>

#include "platform/PlatformProfileWait.h"
#include "platform/win32/WinHeaders.h"

namespace platform {

using win32::Narrow;
using win32::THandle;
using win32::Widen;

namespace {

// A relative name would be taken relative to the Windows folder, not the working folder.
std::wstring FullPath(const std::string& fileName) {
  std::wstring w = Widen(fileName);
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return w;
  full.resize(n);
  return full;
}

// Two processes calling the private-profile functions on one file at the same time destroy it
// (measured under Wine: of 600 keys written by two processes, fewer than 20 survive, and keys
// that were there before go too; a reader meanwhile gets the default). So every call of ours
// holds a named mutex per file. It lives in the Global namespace because the service (session 0)
// and the manager (a user session) share the settings files, and it has a null DACL so either
// account can open the one the other created. Without a mutex (no right to create a global
// object and none exists yet) we fall back to the session's namespace, and at worst run unlocked.
// The null DACL lets any local account take the mutex too, so the wait for it is bounded as
// PlatformProfileWait says; after that the call goes on without it.

class TProfileLock {
 public:
  explicit TProfileLock(const std::wstring& fullPath) {
    std::wstring upper(fullPath.size(), L'\0');
    int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, fullPath.c_str(), static_cast<int>(fullPath.size()),
                          upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (n <= 0) upper = fullPath;
    uint64_t h = 14695981039346656037ull;  // FNV-1a: a path is too long and has '\' for a mutex name
    for (wchar_t c : upper) h = (h ^ static_cast<uint16_t>(c)) * 1099511628211ull;
    wchar_t hex[17];
    for (int i = 15; i >= 0; --i, h >>= 4) hex[i] = L"0123456789ABCDEF"[h & 15];
    hex[16] = L'\0';

    SECURITY_DESCRIPTOR sd;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
    if (InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) && SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE))
      sa.lpSecurityDescriptor = &sd;
    for (const wchar_t* ns : {L"Global\\LVprofile-", L"Local\\LVprofile-"}) {
      zMutex.reset(CreateMutexW(&sa, FALSE, (std::wstring(ns) + hex).c_str()));
      if (zMutex) break;
    }
    if (zMutex) {
      const std::string name = Narrow(fullPath);
      DWORD w = WaitForSingleObject(zMutex.get(), static_cast<DWORD>(ProfileLockWait(name).count()));
      zOwned = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;  // abandoned: its holder died, the file is whole
      if (zOwned || w == WAIT_TIMEOUT) ProfileLockWaitEnded(name, zOwned);
    }
  }
  ~TProfileLock() {
    if (zOwned) ReleaseMutex(zMutex.get());
  }
  bool Owned() const { return zOwned; }
  TProfileLock(const TProfileLock&) = delete;
  TProfileLock& operator=(const TProfileLock&) = delete;

 private:
  THandle zMutex;
  bool zOwned = false;
};

// Reading and writing a value trim the section and key names; listing keys and deleting do not
// (measured under Wine), so we trim for them too, and every call finds the same section.
std::wstring TrimmedName(const std::string& name) {
  std::wstring w = Widen(name);
  const wchar_t* blanks = L" \t\v\f\r\n";
  size_t b = w.find_first_not_of(blanks);
  if (b == std::wstring::npos) return {};
  return w.substr(b, w.find_last_not_of(blanks) - b + 1);
}

// Calls fill(buffer, size) with a growing buffer until the result is known to be whole: the
// functions return size-1 (a value) or size-2 (a list) when they had to cut, whatever the length.
template <typename TFill>
std::wstring ReadWhole(DWORD cutMargin, TFill fill) {
  std::wstring buf;
  for (DWORD size = 1024;; size *= 2) {
    buf.assign(size, L'\0');
    DWORD n = fill(buf.data(), size);
    if (n + cutMargin < size || size >= (1u << 30)) {
      buf.resize(n);
      return buf;
    }
  }
}

// A NUL-separated list (its final NUL not counted) into names; an empty name in it is kept.
std::vector<std::wstring> SplitList(const std::wstring& list) {
  std::vector<std::wstring> out;
  size_t start = 0;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == L'\0') {
      out.emplace_back(list, start, i - start);
      start = i + 1;
    }
  if (start < list.size()) out.emplace_back(list, start);
  return out;
}

// The key names of a section; the caller holds the file's lock.
std::vector<std::string> KeysLocked(const std::wstring& file, const std::string& section) {
  // Not GetPrivateProfileStringW with no key: when the first key has an empty name it returns 0
  // for the whole list (measured under Wine). The section's "key=value" entries never are empty,
  // so their count is sound; entries without "=" are the value-less lines, which are no keys.
  std::wstring sec = TrimmedName(section);
  std::wstring list = ReadWhole(2, [&](wchar_t* buf, DWORD size) {
    return GetPrivateProfileSectionW(sec.c_str(), buf, size, file.c_str());
  });
  std::vector<std::string> keys;
  for (const std::wstring& entry : SplitList(list)) {
    size_t eq = entry.find(L'=');
    if (eq != std::wstring::npos) keys.push_back(Narrow(std::wstring_view(entry).substr(0, eq)));
  }
  return keys;
}

bool SameNameAscii(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'a' && x <= L'z') x = static_cast<wchar_t>(x - L'a' + L'A');
    if (y >= L'a' && y <= L'z') y = static_cast<wchar_t>(y - L'a' + L'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

struct TProfileLockHold::TState {
  explicit TState(const std::wstring& file) : Lock(file) {}
  TProfileLock Lock;
};

TProfileLockHold::TProfileLockHold(const std::string& fileName) : zState(new TState(FullPath(fileName))) {}
TProfileLockHold::~TProfileLockHold() = default;
bool TProfileLockHold::Held() const { return zState->Lock.Owned(); }

std::string ProfileReadString(const std::string& fileName, const std::string& section, const std::string& key,
                              const std::string& def) {
  std::wstring file = FullPath(fileName), sec = Widen(section), k = Widen(key), d = Widen(def);
  TProfileLock lock(file);
  return Narrow(ReadWhole(1, [&](wchar_t* buf, DWORD size) {
    return GetPrivateProfileStringW(sec.c_str(), k.c_str(), d.c_str(), buf, size, file.c_str());
  }));
}

std::vector<std::string> ProfileReadKeys(const std::string& fileName, const std::string& section) {
  std::wstring file = FullPath(fileName);
  TProfileLock lock(file);
  return KeysLocked(file, section);
}

std::vector<std::string> ProfileReadSections(const std::string& fileName) {
  std::wstring file = FullPath(fileName);
  TProfileLock lock(file);
  std::wstring list = ReadWhole(2, [&](wchar_t* buf, DWORD size) {
    return GetPrivateProfileSectionNamesW(buf, size, file.c_str());
  });
  std::vector<std::string> names;
  for (const std::wstring& name : SplitList(list)) names.push_back(Narrow(name));
  return names;
}

bool ProfileWriteString(const std::string& fileName, const std::string& section, const std::string& key,
                        const std::string& value) {
  std::wstring file = FullPath(fileName);
  TProfileLock lock(file);
  return WritePrivateProfileStringW(Widen(section).c_str(), Widen(key).c_str(), Widen(value).c_str(), file.c_str()) != 0;
}

bool ProfileWriteStringIfAbsent(const std::string& fileName, const std::string& section, const std::string& key,
                                const std::string& value) {
  std::wstring file = FullPath(fileName), name = TrimmedName(key);
  TProfileLock lock(file);  // one hold for the test and the write
  for (const std::string& k : KeysLocked(file, section))
    if (SameNameAscii(TrimmedName(k), name)) return true;
  return WritePrivateProfileStringW(Widen(section).c_str(), Widen(key).c_str(), Widen(value).c_str(), file.c_str()) != 0;
}

bool ProfileDeleteKey(const std::string& fileName, const std::string& section, const std::string& key) {
  std::wstring file = FullPath(fileName);
  TProfileLock lock(file);
  return WritePrivateProfileStringW(TrimmedName(section).c_str(), TrimmedName(key).c_str(), nullptr, file.c_str()) != 0;
}

bool ProfileDeleteSection(const std::string& fileName, const std::string& section) {
  std::wstring file = FullPath(fileName);
  TProfileLock lock(file);
  return WritePrivateProfileStringW(TrimmedName(section).c_str(), nullptr, nullptr, file.c_str()) != 0;
}

}  // namespace platform
