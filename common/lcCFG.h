#pragma once
// A configuration store: typed values kept in one XML document, addressed by a key path of
// element names ("Server/Comms") and a value name, loaded from and saved to a file. A value is
// the text of a child element of the key's element, an attribute an attribute of it; every level
// of a key is found ignoring case and made when missing, so any path can be read or set on an
// empty store. Reals are written in the machine's own number format (unlike the fixed "." form
// of the XML helpers), lists as their items joined with U+001E.
//
// Every member comes once per kind: text, integer, boolean, single, date-time (double) and list.
// A store has no lock of its own: one thread at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/lcStrings.h"
#include "common/lcXMLutils.h"

class TCFG {
 public:
  TCFG();
  ~TCFG();
  TCFG(const TCFG&) = delete;
  TCFG& operator=(const TCFG&) = delete;

  // When on, reading a missing or empty value stores the default's written form in the document
  // (the file changes on Save).
  bool AutoSave() const { return zAutoSave; }
  void SetAutoSave(bool value) { zAutoSave = value; }
  const std::string& FileName() const { return zFileName; }
  const TXMLDocument& Document() const { return zXML; }

  // The time of the last change, as whole seconds since 30 December 1899 (the scale of the XML
  // helpers' stamp); 0 when the document carries no readable stamp.
  int64_t Changed() const;

  // The document as indented text. Setting it replaces the document; text that does not parse
  // (or nests too deep, as for LoadFromCFG) raises ELVException and leaves the store as it was.
  std::string XML() const;
  void SetXML(std::string_view text);

  // Empties the store, then loads the file when it exists and binds the store to that name (a
  // missing file leaves an empty store bound to it). A file that does not parse, or whose
  // elements nest deeper than 256 levels, raises ELVException naming it (and the position); the
  // store is then empty and keeps its old name, so a Save cannot overwrite that file with nothing.
  void LoadFromCFG(const std::string& aCFGname);
  // Writes FileName through a temporary file, so a failed save leaves the old file whole;
  // raises ELVException with the system's reason.
  void Save();
  void SaveAs(const std::string& aCFGname);

  // The key's element, made with every missing level; an empty key gives the root. A key with an
  // empty part (leading, trailing or doubled "/") or of 256 parts or more raises ELVException.
  TXMLNode KeyNode(std::string_view aKey);

  void SetValue(std::string_view aKey, std::string_view aName, std::string_view aValue);
  void SetValue(std::string_view aKey, std::string_view aName, const char* aValue);
  void SetValue(std::string_view aKey, std::string_view aName, int32_t aValue);
  void SetValue(std::string_view aKey, std::string_view aName, bool aValue);
  void SetValue(std::string_view aKey, std::string_view aName, float aValue);
  void SetValue(std::string_view aKey, std::string_view aName, double aValue);
  void SetValue(std::string_view aKey, std::string_view aName, const TStringList& aValue);

  // The trimmed text; aDefault when it is missing or empty, and for typed kinds also when it does
  // not read (the boolean is true only for exactly "1").
  std::string GetValue(std::string_view aKey, std::string_view aName, std::string_view aDefault);
  std::string GetValue(std::string_view aKey, std::string_view aName, const char* aDefault);
  int32_t GetValue(std::string_view aKey, std::string_view aName, int32_t aDefault);
  bool GetValue(std::string_view aKey, std::string_view aName, bool aDefault);
  float GetValue(std::string_view aKey, std::string_view aName, float aDefault);
  double GetValue(std::string_view aKey, std::string_view aName, double aDefault);
  // Fills aSL from the value; an empty list when it is missing.
  void GetList(std::string_view aKey, std::string_view aName, TStringList& aSL);

  // Sets the value only when it is missing or blank and the written form of aValue is not empty.
  void EnsureValue(std::string_view aKey, std::string_view aName, std::string_view aValue);
  void EnsureValue(std::string_view aKey, std::string_view aName, const char* aValue);
  void EnsureValue(std::string_view aKey, std::string_view aName, int32_t aValue);
  void EnsureValue(std::string_view aKey, std::string_view aName, bool aValue);
  void EnsureValue(std::string_view aKey, std::string_view aName, float aValue);
  void EnsureValue(std::string_view aKey, std::string_view aName, double aValue);
  void EnsureValue(std::string_view aKey, std::string_view aName, const TStringList& aValue);

  // Texts are stored trimmed; a list keeps its joined text whole (trimming it would drop an empty
  // first or last item, whose separator is a control character).
  void SetAttr(std::string_view aKey, std::string_view aName, std::string_view aValue);
  void SetAttr(std::string_view aKey, std::string_view aName, const char* aValue);
  void SetAttr(std::string_view aKey, std::string_view aName, int32_t aValue);
  void SetAttr(std::string_view aKey, std::string_view aName, bool aValue);
  void SetAttr(std::string_view aKey, std::string_view aName, float aValue);
  void SetAttr(std::string_view aKey, std::string_view aName, double aValue);
  void SetAttr(std::string_view aKey, std::string_view aName, const TStringList& aValue);

  // The trimmed text when the attribute exists (an empty one gives ""), otherwise aDefault; typed
  // kinds read as GetValue does.
  std::string GetAttr(std::string_view aKey, std::string_view aName, std::string_view aDefault);
  std::string GetAttr(std::string_view aKey, std::string_view aName, const char* aDefault);
  int32_t GetAttr(std::string_view aKey, std::string_view aName, int32_t aDefault);
  bool GetAttr(std::string_view aKey, std::string_view aName, bool aDefault);
  float GetAttr(std::string_view aKey, std::string_view aName, float aDefault);
  double GetAttr(std::string_view aKey, std::string_view aName, double aDefault);
  TStringList GetAttrList(std::string_view aKey, std::string_view aName);

  // Sets the attribute only when the key's element has none of that name (an existing empty one
  // stays).
  void EnsureAttr(std::string_view aKey, std::string_view aName, std::string_view aValue);
  void EnsureAttr(std::string_view aKey, std::string_view aName, const char* aValue);
  void EnsureAttr(std::string_view aKey, std::string_view aName, int32_t aValue);
  void EnsureAttr(std::string_view aKey, std::string_view aName, bool aValue);
  void EnsureAttr(std::string_view aKey, std::string_view aName, float aValue);
  void EnsureAttr(std::string_view aKey, std::string_view aName, double aValue);
  void EnsureAttr(std::string_view aKey, std::string_view aName, const TStringList& aValue);

 private:
  void xxStamp();
  void xxSetValue(std::string_view aKey, std::string_view aName, std::string_view aText);
  // The value's trimmed text, or nothing when it is missing or empty (AutoSave then stores aDefault).
  std::optional<std::string> xxReadValue(std::string_view aKey, std::string_view aName, std::string_view aDefault);
  void xxEnsureValue(std::string_view aKey, std::string_view aName, std::string_view aText);
  void xxSetAttr(std::string_view aKey, std::string_view aName, std::string_view aText, bool aTrim);
  std::optional<std::string> xxReadAttr(std::string_view aKey, std::string_view aName);
  void xxEnsureAttr(std::string_view aKey, std::string_view aName, std::string_view aText, bool aTrim);

  TXMLDocument zXML;
  bool zAutoSave = false;
  std::string zFileName;
};
