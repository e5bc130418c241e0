#include "common/lcSystemTools.h"

#include "platform/PlatformFiles.h"

namespace {

bool IsWordChar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  switch (c) {
    case '#': case '$': case '\'': case '+': case '-': case '.': case '/': case ':':
    case '[': case ']': case '_':
      return true;
    default:
      return false;
  }
}

void OfferWord(std::string& word, TStringList& words) {
  if (!word.empty() && word != "-" && word != "_" && word != "/") words.push_back(word);
  word.clear();
}

// Two-second precision: seconds halved, milliseconds dropped.
platform::TLocalTime ToFileDatePrecision(platform::TLocalTime t) {
  t.Second -= t.Second % 2;
  t.Millisecond = 0;
  return t;
}

}  // namespace

void SplitWords(std::string_view text, TStringList& words) {
  // Bytes of a multi-byte UTF-8 sequence are all above 0x7F, so dropping them byte by byte
  // drops exactly the characters above U+007F, and inside quotes they are kept whole.
  words.clear();
  std::string word;
  bool inQuotes = false, started = false;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"') {
      inQuotes = !inQuotes;
    } else if (inQuotes) {
      word += ch;
    } else if (c == ' ') {
      if (started) OfferWord(word, words);
    } else {
      if (!started) {
        started = true;
        OfferWord(word, words);  // quoted text read before the first unquoted character
      }
      if (IsWordChar(c)) word += ch;
    }
  }
  OfferWord(word, words);
}

void SplitDelimited(char delimiter, std::string_view text, TStringList& list) {
  list.clear();
  if (text.empty()) return;
  size_t i = 0;
  while (true) {
    std::string item;
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    }
    // Plain text, or whatever follows a closing quote, runs up to the delimiter.
    while (i < text.size() && text[i] != delimiter) item += text[i++];
    list.push_back(std::move(item));
    if (i >= text.size()) break;
    ++i;  // the delimiter; one at the very end yields a final empty item
    if (i == text.size()) {
      list.emplace_back();
      break;
    }
  }
}

std::string JoinDelimited(char delimiter, const TStringList& list) {
  if (list.size() == 1 && list[0].empty()) return "\"\"";
  std::string out;
  for (size_t k = 0; k < list.size(); ++k) {
    if (k) out += delimiter;
    const std::string& item = list[k];
    if (item.find(delimiter) != std::string::npos || item.find('"') != std::string::npos) {
      out += DoubleQuoted(item);
    } else {
      out += item;
    }
  }
  return out;
}

TDateTime FileDateTimeOf(const platform::TLocalTime& t) { return DateTimeFromLocal(ToFileDatePrecision(t)); }

TDateTime GetFileDate(const std::string& fileName) {
  auto t = platform::FileLastWriteLocal(fileName);
  return t ? FileDateTimeOf(*t) : 0.0;
}

bool SetFileDate(const std::string& fileName, TDateTime dt) {
  return platform::SetFileLastWriteLocal(fileName, ToFileDatePrecision(LocalFromDateTime(dt)));
}

int64_t GetFileSizeByName(const std::string& fileName) {
  return platform::FirstMatchSize(fileName).value_or(0);
}

void GetFileVersionText(const std::string& /*fileName*/, std::string& /*version*/) {}
