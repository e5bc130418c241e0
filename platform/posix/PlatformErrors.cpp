#include "platform/PlatformErrors.h"

#include <errno.h>
#include <string.h>

namespace platform {

uint32_t LastOSError() { return static_cast<uint32_t>(errno); }
void SetLastOSError(uint32_t code) { errno = static_cast<int>(code); }

std::string OSErrorText(uint32_t code) {
  char buf[256];
  // The GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = strerror_r(static_cast<int>(code), buf, sizeof buf);
  return text ? text : "";
}

}  // namespace platform
