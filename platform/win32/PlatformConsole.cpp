/*
 * Writes to and reads lines from the process's standard handles as UTF-8 text. A real console is
 * spoken to in UTF-16 through the console functions, so characters outside the code page survive,
 * while a file or pipe gets raw bytes through ReadFile and WriteFile.
 */
#include "platform/PlatformConsole.h"

#include "platform/win32/WinHeaders.h"

namespace platform {

namespace {
bool IsConsole(HANDLE h) {
  DWORD mode;
  return GetConsoleMode(h, &mode) != 0;
}
}  // namespace

bool ConsoleWrite(std::string_view text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  if (IsConsole(out)) {
    std::wstring w = win32::Widen(text);
    DWORD written = 0;
    return WriteConsoleW(out, w.data(), static_cast<DWORD>(w.size()), &written, nullptr) != 0;
  }
  // Redirected output (a file or a pipe) gets the UTF-8 bytes.
  size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    // WriteFile may take only part of the text, so the loop goes on from where it stopped; a call
    // that writes nothing counts as failure rather than looping for ever.
    if (!WriteFile(out, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr) || written == 0)
      return false;
    done += written;
  }
  return true;
}

bool ConsoleFlush() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  // Console output is not buffered, so only files and pipes are flushed.
  if (!IsConsole(out)) FlushFileBuffers(out);
  return true;
}

bool ConsoleReadLine(std::string& line) {
  line.clear();
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return false;
  if (IsConsole(in)) {
    std::wstring w;
    wchar_t c;
    DWORD n = 0;
    // One character per read takes nothing past the end of the line from the input; a trailing
    // carriage return is dropped, so "ab\r\n" gives "ab".
    while (ReadConsoleW(in, &c, 1, &n, nullptr) && n == 1) {
      if (c == L'\n') {
        if (!w.empty() && w.back() == L'\r') w.pop_back();
        line = win32::Narrow(w);
        return true;
      }
      w += c;
    }
    line = win32::Narrow(w);
    return !w.empty();
  }
  char c;
  DWORD n = 0;
  bool any = false;
  while (ReadFile(in, &c, 1, &n, nullptr) && n == 1) {
    any = true;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    line += c;
  }
  // any tells an empty line ("\n", which gives true) from the end of input with nothing read
  // (false).
  return any;
}

}  // namespace platform
