#include "common/lcINI.h"

#include "common/lcExceptions.h"
#include "common/lcFormatSettings.h"
#include "common/lcLog.h"
#include "common/lcSystemTools.h"
#include "platform/PlatformProfile.h"

namespace {

const char kListDelimiter = '\x10';

// The first kINIValueMaxLength UTF-16 units of a UTF-8 text, cut before a character that would
// not fit whole.
std::string CutToMaxLength(std::string s) {
  size_t units = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte belongs to the character before
    size_t need = c >= 0xF0 ? 2 : 1;   // four-byte sequences are surrogate pairs
    if (units + need > kINIValueMaxLength) {
      s.resize(i);
      break;
    }
    units += need;
  }
  return s;
}

int32_t ToInteger(const std::string& text, int32_t def) { return TryStrToInt(text).value_or(def); }

// A settings file whose lock another process keeps past the bounded wait is used without it: the
// service's settings and its stop must not hang on a lock any account can take. The log says so.
void LogLockWait(const std::string& fileName) {
  if (!TProcessWide<TAppLog>::Installed()) return;
  try {
    AppLog().Log(0, "INI file " + fileName + " held by another process for " +
                        std::to_string(platform::kProfileLockWaitSeconds) +
                        " seconds: used without its lock until it is let go");
  } catch (...) {
    // the log must never be the reason a setting cannot be read
  }
}
const bool kLockWaitLogged = (platform::SetProfileLockNotice(&LogLockWait), true);

}  // namespace

bool TINI::KeyExists(const std::string& section, const std::string& ident) const {
  for (const std::string& key : platform::ProfileReadKeys(zFileName, section))
    if (SameTextAscii(key, ident)) return true;
  return false;
}

void TINI::ReadSection(const std::string& section, TStringList& keys) const {
  keys = platform::ProfileReadKeys(zFileName, section);
}

std::string TINI::ReadString(const std::string& section, const std::string& ident, const std::string& def) const {
  return CutToMaxLength(platform::ProfileReadString(zFileName, section, ident, def));
}

void TINI::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  if (!platform::ProfileWriteString(zFileName, section, ident, value))
    throw ELVException("Unable to write to " + zFileName);
}

std::string TINI::GetString(const std::string& section, const std::string& ident, const std::string& def) {
  // The test and the write under one lock: a value the manager writes in between is never lost.
  if (!platform::ProfileWriteStringIfAbsent(zFileName, section, ident, def))
    throw ELVException("Unable to write to " + zFileName);
  return ReadString(section, ident, def);
}

int32_t TINI::GetInteger(const std::string& section, const std::string& ident, int32_t def) {
  return ToInteger(GetString(section, ident, IntToStr(def)), def);
}

void TINI::WriteInteger(const std::string& section, const std::string& ident, int32_t value) {
  WriteString(section, ident, IntToStr(value));
}

uint32_t TINI::GetCardinal(const std::string& section, const std::string& ident, uint32_t def) {
  return static_cast<uint32_t>(GetInteger(section, ident, static_cast<int32_t>(def)));
}

void TINI::PutCardinal(const std::string& section, const std::string& ident, uint32_t value) {
  WriteInteger(section, ident, static_cast<int32_t>(value));
}

bool TINI::GetBoolean(const std::string& section, const std::string& ident, bool def) {
  std::string text = GetString(section, ident, def ? "1" : "0");
  return text == "1" || text == "T";
}

void TINI::PutBoolean(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

TDateTime TINI::GetDateTime(const std::string& section, const std::string& ident, TDateTime def) const {
  std::string stored = FloatToStrLocal(def);
  std::string text = ReadString(section, ident, stored);
  // The stored form keeps 15 digits; a missing key gives Default itself, not its rounding.
  if (text == stored) return def;
  double value = 0;
  return TryStrToFloatLocal(text, value) ? value : def;
}

void TINI::PutDateTime(const std::string& section, const std::string& ident, TDateTime value) {
  WriteString(section, ident, FloatToStrLocal(value));
}

bool TINI::GetList(const std::string& section, const std::string& ident, TStringList& list) {
  list.clear();
  SplitDelimited(kListDelimiter, GetString(section, ident, ""), list);
  return !list.empty();
}

void TINI::PutList(const std::string& section, const std::string& ident, const TStringList& list) {
  WriteString(section, ident, JoinDelimited(kListDelimiter, list));
}

std::string INIreadString(const std::string& fileName, const std::string& section, const std::string& ident,
                          const std::string& def) {
  return TINI(fileName).GetString(section, ident, def);
}

int32_t INIreadInteger(const std::string& fileName, const std::string& section, const std::string& ident, int32_t def) {
  return ToInteger(INIreadString(fileName, section, ident, IntToStr(def)), def);
}

bool INIreadBool(const std::string& fileName, const std::string& section, const std::string& ident, bool def) {
  std::string text = INIreadString(fileName, section, ident, def ? "1" : "0");
  return text == "1" || (!text.empty() && (text[0] == 't' || text[0] == 'T'));
}

void INIwriteString(const std::string& fileName, const std::string& section, const std::string& ident,
                    const std::string& value) {
  TINI(fileName).WriteString(section, ident, value);
}
