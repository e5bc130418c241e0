/*
 * Keeps the thread's last OS error code together with an optional note of its own, and turns codes
 * into the system's message text. The note lives in thread-local state beside the system's last
 * error and is given back only while that error still holds its code.
 */
#include "platform/PlatformErrors.h"

#include "platform/win32/WinHeaders.h"

namespace platform {

namespace {
struct TNote {
  DWORD Code = 0;
  std::string Text;
};
thread_local TNote gNote;
}  // namespace

uint32_t LastOSError() { return GetLastError(); }

void SetLastOSError(uint32_t code) {
  gNote = {};
  SetLastError(code);
}

void SetLastOSError(uint32_t code, const std::string& note) {
  gNote = {code, note};
  SetLastError(code);
}

// Any later call that changes the last error hides the note: after SetLastOSError(5, "x"), a
// failure leaving 2 makes this return an empty string.
std::string LastOSErrorNote() { return gNote.Code != 0 && gNote.Code == GetLastError() ? gNote.Text : std::string(); }

std::string OSErrorText(uint32_t code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string out = n && text ? win32::Narrow(std::wstring_view(text, n)) : std::string();
  LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace platform
