/*
 * Ends processes by id on Windows, either any process or only another one running the same program
 * file as this one. Both refuse id 0 with a note in the last OS error, and the narrower one also
 * refuses this process's own id and compares image file names before it terminates.
 */
#include "platform/PlatformProcess.h"

#include <string>

#include "platform/PlatformErrors.h"
#include "platform/win32/WinHeaders.h"

namespace platform {

namespace {

bool SingleProcessId(uint32_t pid) {
  if (pid != 0) return true;
  SetLastOSError(ERROR_INVALID_PARAMETER, "process id 0 names no single process");
  return false;
}

// With no separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
// name.
std::wstring FileNameOf(const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); }

bool ImageName(HANDLE process, std::wstring& path) {
  // 32768 characters hold the longest extended-length path; n comes back without the NUL.
  std::wstring buf(32768, L'\0');
  DWORD n = static_cast<DWORD>(buf.size());
  if (!QueryFullProcessImageNameW(process, 0, buf.data(), &n)) return false;
  path.assign(buf.data(), n);
  return true;
}

}  // namespace

bool TerminateProcessById(uint32_t pid, uint32_t exitCode) {
  if (!SingleProcessId(pid)) return false;
  win32::THandle h(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
  if (!h) return false;
  return TerminateProcess(h.get(), exitCode) != 0;
}

bool TerminateProgramInstance(uint32_t pid, uint32_t exitCode) {
  if (!SingleProcessId(pid)) return false;
  if (pid == GetCurrentProcessId()) {
    SetLastOSError(ERROR_INVALID_PARAMETER, "process id " + std::to_string(pid) + " is this process's own");
    return false;
  }
  // The open handle keeps the process (and its id) from going away until the check is done.
  win32::THandle h(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!h) return false;
  std::wstring theirs, ours;
  if (!ImageName(h.get(), theirs) || !ImageName(GetCurrentProcess(), ours)) return false;
  // Only file names count, without case: "C:\a\LV.exe" and "D:\b\lv.EXE" match.
  if (_wcsicmp(FileNameOf(theirs).c_str(), FileNameOf(ours).c_str()) != 0) {
    SetLastOSError(ERROR_ACCESS_DENIED, "process " + std::to_string(pid) + " runs " + win32::Narrow(theirs) +
                                            ", not " + win32::Narrow(FileNameOf(ours)));
    return false;
  }
  return TerminateProcess(h.get(), exitCode) != 0;
}

}  // namespace platform
