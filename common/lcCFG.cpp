/*
 * Keeps settings in an XML document where a slash-separated key names a chain of nested elements,
 * created on first use, and each named value or attribute sits on the last of them. Typed setters
 * turn ints, bools, reals and string lists into text through Written and pass it to one private
 * setter per kind, which restamps the root's changed attribute. Typed getters read the text back
 * through one private reader, parse it with Read and fall back to the caller's default. Loads
 * parse into a separate document and refuse nesting deeper than kMaxDepth. Save writes to the name
 * given by the last LoadFromCFG or SaveAs.
 */
#include "common/lcCFG.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <system_error>

#include "common/lcExceptions.h"
#include "common/lcFormatSettings.h"
#include "common/lcSystemTools.h"

namespace {

// Lists are stored as one text joined on this character, so an item that holds it comes back as
// two items.
const char kListDelimiter = '\x1E';
// Deeper documents are refused: the indented text written back grows with the square of the
// depth (a file of 100 000 nested elements would be saved as some 20 GB).
const int kMaxDepth = 256;
// The last day a date-time can name (31 December 9999); a larger stamp is a count of seconds.
const double kMaxDateTimeDays = 2958465.0;

// The written forms of the kinds.
std::string Written(int32_t v) { return IntToStr(v); }
std::string Written(bool v) { return v ? "1" : "0"; }
// A float is widened and written like a double; reading parses a double and narrows it back.
std::string Written(float v) { return FloatToStrLocal(static_cast<double>(v)); }
std::string Written(double v) { return FloatToStrLocal(v); }
std::string Written(const TStringList& v) { return JoinDelimited(kListDelimiter, v); }

// The typed readings of a stored text.
int32_t Read(const std::string& text, int32_t def) { return XMLtoIntDef(Trim(text), def); }
// Only a trimmed "1" reads true, and any other text, including "true", reads false. An attribute
// that exists but is empty therefore reads false even when the default is true.
bool Read(const std::string& text, bool /*def*/) { return Trim(text) == "1"; }
// Text that does not parse as a real gives the caller's default rather than zero.
double Read(const std::string& text, double def) {
  double v = 0;
  return TryStrToFloatLocal(Trim(text), v) ? v : def;
}
float Read(const std::string& text, float def) {
  double v = 0;
  return TryStrToFloatLocal(Trim(text), v) ? static_cast<float>(v) : def;
}

// Every setter and reader calls this before KeyNode, so an empty name throws before any element of
// the key path is created.
void RequireName(std::string_view name) {
  if (name.empty()) throw ELVException("A configuration value or attribute needs a name");
}

// The name's bytes are taken as UTF-8 to build the path. An empty name, a directory or any
// filesystem error counts as no file instead of throwing.
bool FileExists(const std::string& name) {
  std::error_code ec;
  return !name.empty() &&
         std::filesystem::is_regular_file(std::filesystem::path(std::u8string(name.begin(), name.end())), ec);
}

// Walks the subtree depth-first without recursion, so a deeply nested document cannot exhaust the
// stack while it is measured. It returns the deepest level at which an element sits, counting the
// start node's level as 1.
int Depth(TXMLNode root) {
  int depth = 0, deepest = 0;
  TXMLNode n = root;
  while (n) {
    if (n.type() == pugi::node_element) deepest = std::max(deepest, depth + 1);
    if (n.first_child()) {
      n = n.first_child();
      ++depth;
      continue;
    }
    // Climbs back up until a node with a next sibling turns up, stopping at the start node so that
    // its own siblings are never visited.
    while (n && n != root && !n.next_sibling()) {
      n = n.parent();
      --depth;
    }
    // Reaching the start node again means the whole subtree has been walked.
    if (!n || n == root) break;
    n = n.next_sibling();
  }
  return deepest;
}

// Parses into a fresh document, so a text or file that is refused leaves the store's as it was.
TXMLDocument Loaded(std::string_view what, const std::function<void(const TXMLDocument&)>& load) {
  TXMLDocument doc = XMLnewDoc("root");
  load(doc);
  // The check runs on the whole parsed tree. The what argument prefixes the message, for example
  // "cfg.xml: ", and is empty for SetXML.
  if (Depth(XMLroot(doc)) > kMaxDepth)
    throw ELVException(std::string(what) + "elements nested deeper than " + std::to_string(kMaxDepth) + " levels");
  return doc;
}

}  // namespace

// The store is stamped at once, so Changed reports a time even before anything is set or loaded.
TCFG::TCFG() : zXML(XMLnewDoc("root")) { xxStamp(); }

TCFG::~TCFG() { XMLcloseDoc(zXML); }

// The store's own stamp, a real number of days in the machine's format, written after the XML
// helpers' seconds so that it is the form left standing.
void TCFG::xxStamp() { XMLsetAttrRaw(XMLroot(zXML), "changed", FloatToStrLocal(Now())); }

// Turns the stamp into seconds. A finite value up to kMaxDateTimeDays is taken as days and
// converted, and a larger one as seconds already. A missing, unparsable, infinite or negative
// stamp gives 0.
int64_t TCFG::Changed() const {
  std::string text;
  if (!XMLtryGetAttr(XMLroot(zXML), "changed", text)) return 0;
  const double v = XMLtoRealDef(text, std::numeric_limits<double>::quiet_NaN());
  if (!std::isfinite(v) || v < 0) return 0;
  // The 9.2e18 bound keeps the cast below the int64 maximum of about 9.22e18. For example, a stamp
  // of 3000000 exceeds the day limit and is returned as 3000000 seconds.
  if (v > kMaxDateTimeDays) return v < 9.2e18 ? static_cast<int64_t>(v) : 0;
  return DateTimeToSeconds(v);
}

std::string TCFG::XML() const { return XMLtoText(zXML); }

void TCFG::SetXML(std::string_view text) {
  *zXML = std::move(*Loaded("", [&](const TXMLDocument& d) { XMLloadText(d, text); }));
  // The fresh stamp overwrites any changed attribute the loaded text carried, so Changed reports
  // the load time.
  xxStamp();
}

void TCFG::LoadFromCFG(const std::string& aCFGname) {
  // The old contents are cleared first, so a name with no file behind it gives an empty store, not
  // the previous settings. The name is still kept, so a later Save creates the file there.
  XMLclearNode(XMLroot(zXML));
  if (FileExists(aCFGname))
    *zXML = std::move(*Loaded(aCFGname + ": ", [&](const TXMLDocument& d) { XMLloadFile(d, aCFGname); }));
  zFileName = aCFGname;
  xxStamp();
}

void TCFG::Save() { XMLsaveFile(zXML, zFileName); }

void TCFG::SaveAs(const std::string& aCFGname) {
  // The new name stays in place for later Save calls.
  zFileName = aCFGname;
  Save();
}

// Creates each missing element along the path, so reads grow the document too: "a/b" ensures
// root's child a, then a's child b. Parts are trimmed, so " a / b " names the same node, and an
// empty part, as in "a//b", throws. A path of 256 parts or more throws before any element is
// created.
TXMLNode TCFG::KeyNode(std::string_view aKey) {
  TXMLNode node = XMLroot(zXML);
  TStringList parts;
  SplitDelimited('/', aKey, parts);
  if (parts.size() >= static_cast<size_t>(kMaxDepth)) throw ELVException("The key \"" + std::string(aKey) + "\" is too deep");
  for (const std::string& part : parts) {
    const std::string name = Trim(part);
    if (name.empty()) throw ELVException("The key \"" + std::string(aKey) + "\" has an empty part");
    node = XMLensureChild(node, name);
  }
  return node;
}

// ---- values ----

void TCFG::xxSetValue(std::string_view aKey, std::string_view aName, std::string_view aText) {
  RequireName(aName);
  XMLsetText(KeyNode(aKey), aName, aText);
  // Every write moves the stamp, even when the stored text is unchanged.
  xxStamp();
}

// An empty stored text counts as missing and gives nullopt. With zAutoSave set, aDefault is
// written in its place, so the next save keeps it. Found text is returned untrimmed, and each
// caller trims or parses it.
std::optional<std::string> TCFG::xxReadValue(std::string_view aKey, std::string_view aName,
                                             std::string_view aDefault) {
  RequireName(aName);
  TXMLNode key = KeyNode(aKey);
  std::string text;
  XMLtryGetText(key, aName, text, "");
  if (!text.empty()) return text;
  if (zAutoSave) xxSetValue(aKey, aName, aDefault);
  return std::nullopt;
}

void TCFG::xxEnsureValue(std::string_view aKey, std::string_view aName, std::string_view aText) {
  RequireName(aName);
  std::string text;
  XMLtryGetText(KeyNode(aKey), aName, text, "");
  // Writes only when the stored text is blank after trimming and the new text is not empty. An
  // existing value is never overwritten, and an empty default is never written.
  if (TrimView(text).empty() && !aText.empty()) xxSetValue(aKey, aName, aText);
}

void TCFG::SetValue(std::string_view aKey, std::string_view aName, std::string_view aValue) {
  xxSetValue(aKey, aName, aValue);
}
// Without this overload a string literal would take the bool overload, since pointer to bool is a
// standard conversion and string_view a user-defined one, and be stored as "1". The other const
// char* overloads below exist for the same reason.
void TCFG::SetValue(std::string_view aKey, std::string_view aName, const char* aValue) {
  xxSetValue(aKey, aName, aValue);
}
void TCFG::SetValue(std::string_view aKey, std::string_view aName, int32_t aValue) {
  xxSetValue(aKey, aName, Written(aValue));
}
void TCFG::SetValue(std::string_view aKey, std::string_view aName, bool aValue) {
  xxSetValue(aKey, aName, Written(aValue));
}
void TCFG::SetValue(std::string_view aKey, std::string_view aName, float aValue) {
  xxSetValue(aKey, aName, Written(aValue));
}
void TCFG::SetValue(std::string_view aKey, std::string_view aName, double aValue) {
  xxSetValue(aKey, aName, Written(aValue));
}
void TCFG::SetValue(std::string_view aKey, std::string_view aName, const TStringList& aValue) {
  xxSetValue(aKey, aName, Written(aValue));
}

std::string TCFG::GetValue(std::string_view aKey, std::string_view aName, std::string_view aDefault) {
  std::optional<std::string> text = xxReadValue(aKey, aName, aDefault);
  // Found text is trimmed; a missing or empty value gives aDefault exactly as passed.
  return text ? Trim(*text) : std::string(aDefault);
}
std::string TCFG::GetValue(std::string_view aKey, std::string_view aName, const char* aDefault) {
  return GetValue(aKey, aName, std::string_view(aDefault));
}
int32_t TCFG::GetValue(std::string_view aKey, std::string_view aName, int32_t aDefault) {
  // The default goes in its written form, so autosave stores an int default of 42 as "42" and a
  // false bool default as "0".
  std::optional<std::string> text = xxReadValue(aKey, aName, Written(aDefault));
  return text ? Read(*text, aDefault) : aDefault;
}
bool TCFG::GetValue(std::string_view aKey, std::string_view aName, bool aDefault) {
  std::optional<std::string> text = xxReadValue(aKey, aName, Written(aDefault));
  return text ? Read(*text, aDefault) : aDefault;
}
float TCFG::GetValue(std::string_view aKey, std::string_view aName, float aDefault) {
  std::optional<std::string> text = xxReadValue(aKey, aName, Written(aDefault));
  return text ? Read(*text, aDefault) : aDefault;
}
double TCFG::GetValue(std::string_view aKey, std::string_view aName, double aDefault) {
  std::optional<std::string> text = xxReadValue(aKey, aName, Written(aDefault));
  return text ? Read(*text, aDefault) : aDefault;
}

// The list's text is split as stored: trimming it would drop an empty first or last item.
void TCFG::GetList(std::string_view aKey, std::string_view aName, TStringList& aSL) {
  std::optional<std::string> text = xxReadValue(aKey, aName, "");
  SplitDelimited(kListDelimiter, text.value_or(""), aSL);
}

void TCFG::EnsureValue(std::string_view aKey, std::string_view aName, std::string_view aValue) {
  xxEnsureValue(aKey, aName, aValue);
}
void TCFG::EnsureValue(std::string_view aKey, std::string_view aName, const char* aValue) {
  xxEnsureValue(aKey, aName, aValue);
}
void TCFG::EnsureValue(std::string_view aKey, std::string_view aName, int32_t aValue) {
  xxEnsureValue(aKey, aName, Written(aValue));
}
void TCFG::EnsureValue(std::string_view aKey, std::string_view aName, bool aValue) {
  xxEnsureValue(aKey, aName, Written(aValue));
}
void TCFG::EnsureValue(std::string_view aKey, std::string_view aName, float aValue) {
  xxEnsureValue(aKey, aName, Written(aValue));
}
void TCFG::EnsureValue(std::string_view aKey, std::string_view aName, double aValue) {
  xxEnsureValue(aKey, aName, Written(aValue));
}
void TCFG::EnsureValue(std::string_view aKey, std::string_view aName, const TStringList& aValue) {
  xxEnsureValue(aKey, aName, Written(aValue));
}

// ---- attributes ----

void TCFG::xxSetAttr(std::string_view aKey, std::string_view aName, std::string_view aText, bool aTrim) {
  RequireName(aName);
  TXMLNode key = KeyNode(aKey);
  // aTrim is false only for lists, which take the raw setter, the same one xxStamp uses. This
  // matches GetAttrList, which splits the attribute without trimming.
  if (aTrim) {
    XMLsetAttr(key, aName, aText);
  } else {
    XMLsetAttrRaw(key, aName, aText);
  }
  xxStamp();
}

// Unlike values, an attribute that exists but is empty is returned rather than treated as missing,
// and nothing is written on a miss. KeyNode still creates the key's elements, but no stamp is
// made.
std::optional<std::string> TCFG::xxReadAttr(std::string_view aKey, std::string_view aName) {
  RequireName(aName);
  std::string text;
  if (!XMLtryGetAttr(KeyNode(aKey), aName, text)) return std::nullopt;
  return text;
}

void TCFG::xxEnsureAttr(std::string_view aKey, std::string_view aName, std::string_view aText, bool aTrim) {
  // Any existing attribute, even an empty one, blocks the write, whereas EnsureValue fills a blank
  // value.
  if (!xxReadAttr(aKey, aName)) xxSetAttr(aKey, aName, aText, aTrim);
}

void TCFG::SetAttr(std::string_view aKey, std::string_view aName, std::string_view aValue) {
  xxSetAttr(aKey, aName, aValue, true);
}
void TCFG::SetAttr(std::string_view aKey, std::string_view aName, const char* aValue) {
  xxSetAttr(aKey, aName, aValue, true);
}
void TCFG::SetAttr(std::string_view aKey, std::string_view aName, int32_t aValue) {
  xxSetAttr(aKey, aName, Written(aValue), true);
}
void TCFG::SetAttr(std::string_view aKey, std::string_view aName, bool aValue) {
  xxSetAttr(aKey, aName, Written(aValue), true);
}
void TCFG::SetAttr(std::string_view aKey, std::string_view aName, float aValue) {
  xxSetAttr(aKey, aName, Written(aValue), true);
}
void TCFG::SetAttr(std::string_view aKey, std::string_view aName, double aValue) {
  xxSetAttr(aKey, aName, Written(aValue), true);
}
void TCFG::SetAttr(std::string_view aKey, std::string_view aName, const TStringList& aValue) {
  xxSetAttr(aKey, aName, Written(aValue), false);
}

std::string TCFG::GetAttr(std::string_view aKey, std::string_view aName, std::string_view aDefault) {
  std::optional<std::string> text = xxReadAttr(aKey, aName);
  return text ? Trim(*text) : std::string(aDefault);
}
std::string TCFG::GetAttr(std::string_view aKey, std::string_view aName, const char* aDefault) {
  return GetAttr(aKey, aName, std::string_view(aDefault));
}
int32_t TCFG::GetAttr(std::string_view aKey, std::string_view aName, int32_t aDefault) {
  std::optional<std::string> text = xxReadAttr(aKey, aName);
  return text ? Read(*text, aDefault) : aDefault;
}
bool TCFG::GetAttr(std::string_view aKey, std::string_view aName, bool aDefault) {
  std::optional<std::string> text = xxReadAttr(aKey, aName);
  return text ? Read(*text, aDefault) : aDefault;
}
float TCFG::GetAttr(std::string_view aKey, std::string_view aName, float aDefault) {
  std::optional<std::string> text = xxReadAttr(aKey, aName);
  return text ? Read(*text, aDefault) : aDefault;
}
double TCFG::GetAttr(std::string_view aKey, std::string_view aName, double aDefault) {
  std::optional<std::string> text = xxReadAttr(aKey, aName);
  return text ? Read(*text, aDefault) : aDefault;
}
// The attribute is split as stored, like GetList; a missing attribute splits an empty text.
TStringList TCFG::GetAttrList(std::string_view aKey, std::string_view aName) {
  TStringList list;
  SplitDelimited(kListDelimiter, xxReadAttr(aKey, aName).value_or(""), list);
  return list;
}

void TCFG::EnsureAttr(std::string_view aKey, std::string_view aName, std::string_view aValue) {
  xxEnsureAttr(aKey, aName, aValue, true);
}
void TCFG::EnsureAttr(std::string_view aKey, std::string_view aName, const char* aValue) {
  xxEnsureAttr(aKey, aName, aValue, true);
}
void TCFG::EnsureAttr(std::string_view aKey, std::string_view aName, int32_t aValue) {
  xxEnsureAttr(aKey, aName, Written(aValue), true);
}
void TCFG::EnsureAttr(std::string_view aKey, std::string_view aName, bool aValue) {
  xxEnsureAttr(aKey, aName, Written(aValue), true);
}
void TCFG::EnsureAttr(std::string_view aKey, std::string_view aName, float aValue) {
  xxEnsureAttr(aKey, aName, Written(aValue), true);
}
void TCFG::EnsureAttr(std::string_view aKey, std::string_view aName, double aValue) {
  xxEnsureAttr(aKey, aName, Written(aValue), true);
}
void TCFG::EnsureAttr(std::string_view aKey, std::string_view aName, const TStringList& aValue) {
  xxEnsureAttr(aKey, aName, Written(aValue), false);
}
