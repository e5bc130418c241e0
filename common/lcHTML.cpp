/*
 * Decodes HTML character references in UTF-8 text by working in UTF-16, so positions in errors
 * count UTF-16 units. The text is used up to its first NUL; each '&' must begin &amp;, &lt;, &gt;,
 * &quot; or a numeric reference, names matched with case, or FailAt throws.
 */
#include "common/lcHTML.h"

#include "common/lcExceptions.h"
#include "common/lcStrings.h"
#include "common/lcUnicode.h"

namespace {

bool ContinuesWith(const std::u16string& s, size_t at, std::u16string_view what) {
  return s.compare(at, what.size(), what) == 0;
}

[[noreturn]] void FailAt(const std::u16string& s, size_t amp) {
  std::u16string shown = u"&";
  if (amp + 1 < s.size()) {
    shown += s[amp + 1];
    // Keep a surrogate pair whole so the message shows the character itself.
    if (s[amp + 1] >= 0xD800 && s[amp + 1] <= 0xDBFF && amp + 2 < s.size()) shown += s[amp + 2];
  }
  throw ELVException("Invalid HTML encoded character (" + Utf16ToUtf8(shown) + ") at position " +
                     std::to_string(amp));
}

// A numeric reference that is no number or lies outside Unicode still decodes, as U+FFFD.
void AppendCode(std::u16string& out, std::u16string_view digits) {
  std::string ascii;
  // Non-ASCII characters become '?', which makes the parse fail and yields U+FFFD.
  for (char16_t c : digits) ascii += c < 0x80 ? static_cast<char>(c) : '?';
  auto v = TryStrToInt64(ascii);
  if (!v || *v < 0 || *v > 0x10FFFF) {
    out += u'\uFFFD';
  } else if (*v < 0x10000) {
    out += static_cast<char16_t>(*v);
  } else {
    // Code points above U+FFFF become a surrogate pair: U+1F600 gives 0xD800 + 61 = 0xD83D, then
    // 0xDC00 + 0x200 = 0xDE00.
    int64_t u = *v - 0x10000;
    out += static_cast<char16_t>(0xD800 + u / 1024);
    out += static_cast<char16_t>(0xDC00 + (*v & 0x3FF));
  }
}

}  // namespace

std::string DecodeHTML(std::string_view text) {
  std::u16string s = Utf8ToUtf16(text);
  if (auto nul = s.find(u'\0'); nul != std::u16string::npos) s.resize(nul);  // the text ends there
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char16_t c = s[i];
    if (c != u'&') {
      out += c;
      ++i;
      continue;
    }
    char16_t next = i + 1 < s.size() ? s[i + 1] : u'\0';
    if (next == u'a' && ContinuesWith(s, i + 1, u"amp;")) {
      out += u'&';
      i += 5;
    } else if (next == u'l' && ContinuesWith(s, i + 1, u"lt;")) {
      out += u'<';
      i += 4;
    } else if (next == u'g' && ContinuesWith(s, i + 1, u"gt;")) {
      out += u'>';
      i += 4;
    } else if (next == u'q' && ContinuesWith(s, i + 1, u"quot;")) {
      out += u'"';
      i += 6;
    } else if (next == u'#') {
      // The digits run to the next ';'; with none, the rest of the text is taken as digits and
      // consumed. "&#65;" gives 'A'.
      size_t semi = s.find(u';', i + 2);
      size_t end = semi == std::u16string::npos ? s.size() : semi;
      AppendCode(out, std::u16string_view(s).substr(i + 2, end - (i + 2)));
      i = semi == std::u16string::npos ? s.size() : semi + 1;
    } else {
      // Unknown reference, or a&/l&/g&/q& that does not spell one: the same conversion error.
      FailAt(s, i);
    }
  }
  return Utf16ToUtf8(out);
}
