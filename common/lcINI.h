#pragma once
// INI settings. Reading a key that does not exist writes the default into the file first, so
// after a first run every setting a program reads stands in its file, ready to be edited.
// Every call goes to the file at once; there is no cache.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "common/lcDateUtils.h"
#include "common/lcStrings.h"

// Values are read as text of at most this many UTF-16 units.
inline constexpr size_t kINIValueMaxLength = 2047;

// An INI file, bound to one file name (the file need not exist). Holds nothing but the name.
// A write the system refuses raises ELVException "Unable to write to <file name>"; so does a
// read of a missing key, which writes its default.
class TINI {
 public:
  explicit TINI(std::string fileName) : zFileName(std::move(fileName)) {}
  const std::string& FileName() const { return zFileName; }

  // Whether Ident is among the keys of Section, ignoring case.
  bool KeyExists(const std::string& section, const std::string& ident) const;
  // The key names of Section, in file order.
  void ReadSection(const std::string& section, TStringList& keys) const;

  // The plain read: Default when the key is missing, and nothing is written.
  std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) const;
  void WriteString(const std::string& section, const std::string& ident, const std::string& value);

  // The key's text; a key that stands with an empty value gives "", not Default.
  std::string GetString(const std::string& section, const std::string& ident, const std::string& def);
  // Decimal, or hexadecimal after "$", "x" or "0x"; Default for text that is no 32-bit integer.
  int32_t GetInteger(const std::string& section, const std::string& ident, int32_t def);
  void WriteInteger(const std::string& section, const std::string& ident, int32_t value);
  // Stored as the signed 32-bit decimal of the same bits.
  uint32_t GetCardinal(const std::string& section, const std::string& ident, uint32_t def);
  void PutCardinal(const std::string& section, const std::string& ident, uint32_t value);
  // Stored as "1" or "0"; true only for exactly "1" or "T".
  bool GetBoolean(const std::string& section, const std::string& ident, bool def);
  void PutBoolean(const std::string& section, const std::string& ident, bool value);
  // A real in the machine's number format. A missing key is not written; text that is no
  // number gives Default.
  TDateTime GetDateTime(const std::string& section, const std::string& ident, TDateTime def) const;
  void PutDateTime(const std::string& section, const std::string& ident, TDateTime value);
  // Items joined with U+0010 (JoinDelimited); a missing key is written empty. True when the
  // list read has items.
  bool GetList(const std::string& section, const std::string& ident, TStringList& list);
  void PutList(const std::string& section, const std::string& ident, const TStringList& list);

 private:
  std::string zFileName;
};

// One call each, on a TINI of their own.
std::string INIreadString(const std::string& fileName, const std::string& section, const std::string& ident,
                          const std::string& def);
int32_t INIreadInteger(const std::string& fileName, const std::string& section, const std::string& ident, int32_t def);
// True for exactly "1" or a text starting with "t" or "T" ("true", "True", "T").
bool INIreadBool(const std::string& fileName, const std::string& section, const std::string& ident, bool def);
void INIwriteString(const std::string& fileName, const std::string& section, const std::string& ident,
                    const std::string& value);
