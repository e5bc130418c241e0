/*
 * Quotes one argument so that the usual Windows command-line parsing gives it back unchanged.
 */
#include "platform/win32/WinCommandLine.h"

namespace platform::win32 {

void AppendQuotedArgument(std::wstring& cmd, const std::wstring& arg, bool always) {
  if (!always && !arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    cmd += arg;
    return;
  }
  cmd += L'"';
  for (size_t i = 0;; ++i) {
    size_t slashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++slashes;
    }
    if (i == arg.size()) {
      cmd.append(slashes * 2, L'\\');
      break;
    }
    // Backslashes double only before a quote, the closing one included: a\"b becomes "a\\\"b".
    if (arg[i] == L'"') {
      cmd.append(slashes * 2 + 1, L'\\');
    } else {
      cmd.append(slashes, L'\\');
    }
    cmd += arg[i];
  }
  cmd += L'"';
}

}  // namespace platform::win32
