/*
 * Compares and keys text ignoring case, taking an ASCII fast path and otherwise using ICU full
 * case folding over UTF-16. It also converts single-byte code-page text to UTF-8 by hand and finds
 * byte sequences with memmem.
 */
#include "platform/PlatformText.h"

#include <string.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

namespace platform {

namespace {

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Full Unicode case folding: two texts compare equal ignoring case exactly when their folds
// are equal, so the fold serves both as the comparison and as the key.
std::u16string Fold(std::string_view text) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t len16 = 0;
  // This first call only measures: with a null buffer it sets len16 and an overflow error, which
  // is reset below. Invalid UTF-8 bytes become U+FFFD.
  u_strFromUTF8WithSub(nullptr, 0, &len16, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &err);
  std::u16string src(static_cast<size_t>(len16), u'\0');
  err = U_ZERO_ERROR;
  u_strFromUTF8WithSub(src.data(), len16, nullptr, text.data(), static_cast<int32_t>(text.size()),
                       0xFFFD, nullptr, &err);
  if (U_FAILURE(err)) return {};
  // Full folding can turn one unit into several, e.g. "ß" folds to "ss"; three per unit plus one
  // leaves room for the terminator ICU writes when there is space.
  std::u16string folded(src.size() * 3 + 1, u'\0');
  err = U_ZERO_ERROR;
  int32_t n = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), src.data(),
                            static_cast<int32_t>(src.size()), U_FOLD_CASE_DEFAULT, &err);
  // If folding fails, the unfolded text is returned and compared instead.
  if (U_FAILURE(err)) return src;
  folded.resize(static_cast<size_t>(n));
  return folded;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

bool TextEqualsIgnoreCase(std::string_view a, std::string_view b) {
  // The size check skips both copies when the lengths differ, since lowering ASCII keeps the
  // length.
  if (IsAscii(a) && IsAscii(b)) return a.size() == b.size() && AsciiLower(a) == AsciiLower(b);
  return Fold(a) == Fold(b);
}

std::string CaseInsensitiveKey(std::string_view text) {
  if (IsAscii(text)) return AsciiLower(text);  // the fold of ASCII text is its lower case
  std::u16string f = Fold(text);
  // Each UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four bytes for
  // two units, so this size always suffices.
  std::string key(f.size() * 3, '\0');
  int32_t n = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strToUTF8WithSub(key.data(), static_cast<int32_t>(key.size()), &n, f.data(),
                     static_cast<int32_t>(f.size()), 0xFFFD, nullptr, &err);
  // A failed conversion gives an empty key.
  key.resize(U_SUCCESS(err) ? static_cast<size_t>(n) : 0);
  return key;
}

std::string ToAnsiCodePage(std::string_view utf8) { return std::string(utf8); }

std::string FromAnsiCodePage(std::string_view bytes) {
  // 0x80-0x9F hold Windows-1252's extra characters; its five unassigned codes map to the C1
  // controls of the same value, as Windows itself converts them.
  static const char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (unsigned char c : bytes) {
    // Bytes outside 0x80-0x9F map to the same code point; e.g. 0xE9 becomes U+00E9, written below
    // as the two bytes C3 A9.
    char32_t cp = c >= 0x80 && c <= 0x9F ? kHigh[c - 0x80] : c;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

const char* FindBytes(const char* haystack, size_t haystackLen, const char* needle, size_t needleLen) {
  // An empty needle is found at the start of the haystack; otherwise null means not found.
  if (needleLen == 0) return haystack;
  return static_cast<const char*>(memmem(haystack, haystackLen, needle, needleLen));
}

}  // namespace platform
