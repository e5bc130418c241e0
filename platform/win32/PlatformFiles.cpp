#include "platform/PlatformFiles.h"

#include "platform/win32/WinHeaders.h"

#include <winnetwk.h>

#include <vector>

namespace platform {

using win32::THandle;
using win32::Widen;

std::optional<TLocalTime> FileLastWriteLocal(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA fad;
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &fad)) return std::nullopt;
  SYSTEMTIME utc, local;
  // The zone rules of the file's own date, not today's daylight-saving offset.
  if (!FileTimeToSystemTime(&fad.ftLastWriteTime, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return std::nullopt;
  return TLocalTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                    local.wMilliseconds};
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
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &ft))
    return false;
  THandle h(CreateFileW(Widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return false;
  return SetFileTime(h.get(), nullptr, nullptr, &ft) != 0;
}

std::optional<int64_t> FirstMatchSize(const std::string& pattern) {
  if (pattern.empty()) return std::nullopt;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(Widen(pattern).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  FindClose(h);
  return static_cast<int64_t>((static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
}

std::string UniversalPath(const std::string& path) {
  const std::wstring w = Widen(path);
  DWORD size = 1024;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::vector<unsigned char> buf(size);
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
