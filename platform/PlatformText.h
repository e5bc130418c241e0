#pragma once
// Text services that depend on the OS: locale-aware comparison ignoring case, and a byte search.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// True when the two UTF-8 texts are equal under the platform's locale-aware comparison that
// ignores case («école» equals «ÉCOLE»).
bool TextEqualsIgnoreCase(std::string_view a, std::string_view b);

// A key such that TextEqualsIgnoreCase(a, b) implies CaseInsensitiveKey(a) == CaseInsensitiveKey(b);
// lets a caller group candidates by hash before the exact comparison.
std::string CaseInsensitiveKey(std::string_view text);

// Text for files people read on this system: the ANSI code page on Windows, UTF-8 elsewhere.
std::string ToAnsiCodePage(std::string_view utf8);

// Bytes in the machine's 8-bit code page as UTF-8: the ANSI code page on Windows; elsewhere,
// where no such page exists, Windows-1252, the page such bytes come from in practice.
std::string FromAnsiCodePage(std::string_view bytes);

// First occurrence of needle in haystack, or nullptr. An empty needle is found at the start.
const char* FindBytes(const char* haystack, size_t haystackLen, const char* needle, size_t needleLen);

}  // namespace platform
