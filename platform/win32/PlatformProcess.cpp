#include "platform/PlatformProcess.h"

#include "platform/win32/WinHeaders.h"

namespace platform {

bool TerminateProcessById(uint32_t pid, uint32_t exitCode) {
  win32::THandle h(OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid));
  if (!h) return false;
  return TerminateProcess(h.get(), exitCode) != 0;
}

}  // namespace platform
