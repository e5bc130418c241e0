/*
 * Handles files and folders on Windows through the wide-character file API: local-time stamps of
 * files, folder listings and first matches of a pattern, whole-file replacement and the universal
 * name of a mapped path. Stamps go through the local time zone in both directions, a listing turns
 * each find result into a TFolderEntry and drops "." and "..", and a replacement writes a dotted
 * temporary beside the target, flushes it and renames it over the target with retries.
 */
#include "platform/PlatformFiles.h"

#include "platform/win32/WinHeaders.h"

#include <winnetwk.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/PlatformErrors.h"

namespace platform {

using win32::THandle;
using win32::Widen;

namespace {

std::optional<TLocalTime> LocalOf(const FILETIME& ft) {
  SYSTEMTIME utc, local;
  // The zone rules of the file's own date, not today's daylight-saving offset.
  if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return std::nullopt;
  return TLocalTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                    local.wMilliseconds};
}

}  // namespace

std::optional<TLocalTime> FileLastWriteLocal(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA fad;
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &fad)) return std::nullopt;
  return LocalOf(fad.ftLastWriteTime);
}

bool SetFileLastWriteLocal(const std::string& path, const TLocalTime& when) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(when.Year);
  local.wMonth = static_cast<WORD>(when.Month);
  local.wDay = static_cast<WORD>(when.Day);
  local.wHour = static_cast<WORD>(when.Hour);
  local.wMinute = static_cast<WORD>(when.Minute);
  local.wSecond = static_cast<WORD>(when.Second);
  local.wMilliseconds = static_cast<WORD>(when.Millisecond);
  SYSTEMTIME utc;
  FILETIME ft;
  // The local time is turned to UTC by the zone rules for that date, the reverse of LocalOf.
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &ft))
    return false;
  // Backup semantics let a folder be opened as well as a file, and the wide sharing lets the stamp
  // change while others hold the file open.
  THandle h(CreateFileW(Widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return false;
  // Null creation and access times leave those stamps as they are.
  return SetFileTime(h.get(), nullptr, nullptr, &ft) != 0;
}

namespace {

// Owner of a directory search handle.
class TFind {
 public:
  explicit TFind(HANDLE h) : h_(h) {}
  ~TFind() {
    if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
  }
  TFind(const TFind&) = delete;
  TFind& operator=(const TFind&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

TFolderEntry EntryOf(const WIN32_FIND_DATAW& fd) {
  TFolderEntry e;
  e.Name = win32::Narrow(fd.cFileName);
  e.Directory = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301; folders get 0.
  e.Size = e.Directory ? 0 : static_cast<int64_t>((static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
  // A stamp that cannot be converted leaves the default TLocalTime.
  e.LastWrite = LocalOf(fd.ftLastWriteTime).value_or(TLocalTime{});
  return e;
}

bool IsDotEntry(const wchar_t* name) {
  // Only "." and ".." match; ".x" and "..x" do not.
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// The search without short names and with large batches, which a search over a big folder needs.
HANDLE FirstOf(const std::wstring& pattern, WIN32_FIND_DATAW& fd) {
  return FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                          FIND_FIRST_EX_LARGE_FETCH);
}

}  // namespace

bool ListFolder(const std::string& folder, const std::string& pattern, std::vector<TFolderEntry>& entries) {
  entries.clear();
  WIN32_FIND_DATAW fd;
  TFind find(FirstOf(Widen(folder + "\\" + pattern), fd));
  if (!find.valid()) {
    // A folder without a match is a folder all the same.
    DWORD e = GetLastError();
    // Any other failure, or a missing folder, counts as failure.
    return (e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES) && FolderExists(folder);
  }
  do {
    if (!IsDotEntry(fd.cFileName)) entries.push_back(EntryOf(fd));
  } while (FindNextFileW(find.get(), &fd));
  return true;
}

std::optional<TFolderEntry> FindFirstEntry(const std::string& pattern) {
  if (pattern.empty()) return std::nullopt;
  WIN32_FIND_DATAW fd;
  TFind find(FirstOf(Widen(pattern), fd));
  if (!find.valid()) return std::nullopt;
  return EntryOf(fd);
}

std::optional<int64_t> FirstMatchSize(const std::string& pattern) {
  auto e = FindFirstEntry(pattern);
  if (!e) return std::nullopt;
  return e->Size;
}

bool FolderExists(const std::string& path) {
  if (path.empty()) return false;
  DWORD a = GetFileAttributesW(Widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error) {
  error.clear();
  auto sep = path.find_last_of("\\/:");
  // The folder keeps its separator so the temporary lands beside the target, on the same volume,
  // where the move is a rename: "C:\d\x.ini" gives "C:\d\", and a bare "x.ini" gives "", the
  // working folder.
  std::string folder = sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
  auto failure = [&](const std::string& what, const std::string& name) {
    error = what + " " + name + ": " + OSErrorText(GetLastError());
    return false;
  };
  // A dotted name keeps the half-written file out of folder inventories, which skip such names.
  std::random_device random;
  std::string temp;
  THandle file;
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    temp = folder + ".~lv" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(random()) + ".tmp";
    file.reset(CreateFileW(Widen(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    // Only a name clash is worth another random name; any other error, such as a missing folder or
    // no right to create, stops at once.
    if (!file && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!file) return failure("Cannot create a file in", folder.empty() ? std::string(".") : folder);

  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    // WriteFile takes a DWORD count, so the bytes go in pieces of at most 1 GiB, and a short write
    // continues from where it stopped.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      ok = failure("Cannot write", temp);
    } else {
      done += written;
    }
  }
  if (ok && !FlushFileBuffers(file.get())) ok = failure("Cannot write", temp);
  // The temporary was opened without sharing, so its handle is closed before the move can rename
  // it.
  file.reset();
  // A reader holding the old file open without delete sharing blocks the replace for as long as
  // it reads; readers hold it briefly, so a few tries over 200 ms get through.
  for (int attempt = 0; ok; ++attempt) {
    if (MoveFileExW(Widen(temp).c_str(), Widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      break;
    const DWORD code = GetLastError();
    // Attempts 0 to 20 make 21 tries with 10 ms between, about 200 ms; any other error fails at
    // once.
    if (attempt >= 20 || (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED)) {
      // The code is set again so failure reports this refusal.
      SetLastError(code);
      ok = failure("Cannot replace", path);
    } else {
      Sleep(10);
    }
  }
  // On any failure the temporary is removed.
  if (!ok) DeleteFileW(Widen(temp).c_str());
  return ok;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(Widen(path).c_str()) != 0; }

std::string UniversalPath(const std::string& path) {
  const std::wstring w = Widen(path);
  DWORD size = 1024;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::vector<unsigned char> buf(size);
    // On ERROR_MORE_DATA the call sets size to what it needs, so the second pass allocates enough;
    // two such answers in a row keep the path.
    DWORD r = WNetGetUniversalNameW(w.c_str(), UNIVERSAL_NAME_INFO_LEVEL, buf.data(), &size);
    if (r == ERROR_MORE_DATA) continue;
    // A local drive answers ERROR_NOT_CONNECTED; that and every other refusal keep the path.
    if (r != NO_ERROR) return path;
    const auto* info = reinterpret_cast<const UNIVERSAL_NAME_INFOW*>(buf.data());
    return info->lpUniversalName ? win32::Narrow(info->lpUniversalName) : path;
  }
  return path;
}

}  // namespace platform
