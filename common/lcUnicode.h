#pragma once
// UTF-8 <-> UTF-16 for the places that count UTF-16 units. Both directions are lenient:
// a malformed byte or a lone surrogate becomes U+FFFD, so no input can make them fail.
#include <string>
#include <string_view>

std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
void AppendUtf8(std::string& out, char32_t cp);

// Decodes one code point at s[i] and advances i; malformed input yields U+FFFD and one byte.
char32_t NextCodePoint(std::string_view s, size_t& i);
