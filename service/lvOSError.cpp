#include "service/lvOSError.h"

#include "common/lcExceptions.h"
#include "common/lcLog.h"
#include "platform/PlatformErrors.h"

std::string SysErrorMessage(uint32_t code) {
  std::string text = code == 0 ? "A call to an OS function failed" : platform::OSErrorText(code);
  return "System Error.  Code: " + std::to_string(code) + ".\r\n" + text;
}

void RaiseOSError(const std::string& name) {
  std::string message = SysErrorMessage(platform::LastOSError());
  // Where a back-end drives a system tool, the tool's own words say more than the code.
  if (std::string note = platform::LastOSErrorNote(); !note.empty()) message += ": " + note;
  if (TProcessWide<TAppLog>::Installed()) {
    try {
      AppLog().Log(2, "ERROR : [" + name + "]  " + message);
    } catch (...) {
      // the error being raised matters more than a log file that cannot be written
    }
  }
  throw ELVException(name + ":  " + message);
}
