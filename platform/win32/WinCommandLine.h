#pragma once
// The quoting that Windows programs' command-line splitting (the C runtime's and
// CommandLineToArgvW) reads back as the argument it was given.
#include <string>

namespace platform::win32 {

// Appends arg to cmd: in double quotes when it holds blanks or quotes, is empty, or always is
// set; inside them, backslashes are doubled where a quote follows them (the closing one too)
// and a quote of the argument becomes \".
void AppendQuotedArgument(std::wstring& cmd, const std::wstring& arg, bool always);

}  // namespace platform::win32
