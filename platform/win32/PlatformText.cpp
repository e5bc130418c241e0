#include "platform/PlatformText.h"

#include <cstring>

#include "platform/win32/WinHeaders.h"

namespace platform {

using win32::Widen;

bool TextEqualsIgnoreCase(std::string_view a, std::string_view b) {
  std::wstring wa = Widen(a), wb = Widen(b);
  return CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, wa.data(), static_cast<int>(wa.size()),
                         wb.data(), static_cast<int>(wb.size()), nullptr, nullptr, 0) == CSTR_EQUAL;
}

std::string CaseInsensitiveKey(std::string_view text) {
  // The sort key is the documented equivalent of CompareStringEx with the same flags. The empty
  // text needs its real key too, not a made-up one: text made only of characters the comparison
  // ignores (a soft hyphen) equals it and gets the empty string's key. LCMapStringEx refuses a
  // length of 0, so the empty text goes in as an empty null-terminated string.
  std::wstring w = Widen(text);
  const int len = w.empty() ? -1 : static_cast<int>(w.size());
  int n = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE, w.c_str(), len, nullptr, 0,
                        nullptr, nullptr, 0);
  if (n <= 0) return {};
  std::string key(static_cast<size_t>(n), '\0');
  LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE, w.c_str(), len,
                reinterpret_cast<LPWSTR>(key.data()), n, nullptr, nullptr, 0);
  return key;
}

std::string ToAnsiCodePage(std::string_view utf8) {
  std::wstring w = Widen(utf8);
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string FromAnsiCodePage(std::string_view bytes) {
  if (bytes.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
  return win32::Narrow(w);
}

const char* FindBytes(const char* haystack, size_t haystackLen, const char* needle, size_t needleLen) {
  if (needleLen == 0) return haystack;
  if (needleLen > haystackLen) return nullptr;
  // memchr on the first byte, memcmp to confirm: the C runtime has no memmem here.
  const char first = needle[0];
  const char* p = haystack;
  const char* last = haystack + (haystackLen - needleLen);
  while (p <= last) {
    p = static_cast<const char*>(std::memchr(p, first, static_cast<size_t>(last - p) + 1));
    if (!p) return nullptr;
    if (std::memcmp(p + 1, needle + 1, needleLen - 1) == 0) return p;
    ++p;
  }
  return nullptr;
}

}  // namespace platform
