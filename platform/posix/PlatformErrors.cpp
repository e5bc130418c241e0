#include "platform/PlatformErrors.h"

#include <errno.h>
#include <string.h>

namespace platform {

namespace {
struct TNote {
  int Code = 0;
  std::string Text;
};
thread_local TNote gNote;
}  // namespace

uint32_t LastOSError() { return static_cast<uint32_t>(errno); }

void SetLastOSError(uint32_t code) {
  gNote = {};
  errno = static_cast<int>(code);
}

void SetLastOSError(uint32_t code, const std::string& note) {
  gNote = {static_cast<int>(code), note};
  errno = static_cast<int>(code);
}

std::string LastOSErrorNote() { return gNote.Code != 0 && gNote.Code == errno ? gNote.Text : std::string(); }

std::string OSErrorText(uint32_t code) {
  char buf[256];
  // The GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = strerror_r(static_cast<int>(code), buf, sizeof buf);
  return text ? text : "";
}

}  // namespace platform
