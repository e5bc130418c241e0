#include "common/lcXMLutils.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/lcExceptions.h"
#include "common/lcFormatSettings.h"
#include "common/lcStrings.h"
#include "platform/PlatformSystem.h"

namespace {

const char* const kIndent = "  ";

std::string Str(std::string_view s) { return std::string(s); }

void RequireNode(TXMLNode node) {
  if (!node) throw ELVException("XML node is missing");
}

[[noreturn]] void NotSingleText() { throw ELVException("Element does not contain a single text node"); }

// The text of a child found by name; throws when its content is not one text node.
std::string ChildText(TXMLNode child) {
  if (!child.first_child()) return {};
  if (!XMLisTextElement(child)) NotSingleText();
  return child.first_child().value();
}

void RemoveAll(TXMLNode node) {
  while (pugi::xml_attribute a = node.first_attribute()) node.remove_attribute(a);
  while (TXMLNode c = node.first_child()) node.remove_child(c);
}

// "line L, column C" of a byte offset, for parser messages people can act on.
std::string Position(std::string_view text, ptrdiff_t offset) {
  size_t line = 1, col = 1;
  size_t end = std::min(text.size(), static_cast<size_t>(std::max<ptrdiff_t>(offset, 0)));
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

// Parses into a fresh document so that a failure leaves the caller's document untouched.
// Files are read by what their bytes say; a text is UTF-8 already, whatever its declaration
// claims (a reply declared ISO-8859-1 has been decoded by the time it is loaded).
void LoadBuffer(const TXMLDocument& doc, std::string_view bytes, const std::string& what,
                pugi::xml_encoding encoding) {
  pugi::xml_document fresh;
  pugi::xml_parse_result r = fresh.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, encoding);
  if (!r) {
    throw ELVException(what + r.description() + " at " + Position(bytes, r.offset));
  }
  int elements = 0;
  for (TXMLNode n : fresh.children())
    if (n.type() == pugi::node_element) ++elements;
  if (elements > 1) throw ELVException(what + "More than one document element");
  *doc = std::move(fresh);
}

std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

std::shared_mutex& XMLlock() {
  static std::shared_mutex lock;
  return lock;
}

TXMLDocument XMLnewDoc(std::string_view rootName) {
  std::string name = Trim(rootName);
  if (name.empty()) name = "root";
  auto doc = std::make_shared<pugi::xml_document>();
  doc->append_child(name.c_str());
  return doc;
}

void XMLcloseDoc(TXMLDocument& doc) {
  if (doc) doc->reset();
  doc.reset();
}

TXMLNode XMLroot(const TXMLDocument& doc) { return doc ? doc->document_element() : TXMLNode(); }

void XMLclearNode(TXMLNode node) {
  if (node) RemoveAll(node);
}

bool XMLisTextElement(TXMLNode node) {
  TXMLNode c = node.first_child();
  return c && !c.next_sibling() && (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata);
}

void XMLcopyNode(TXMLNode source, TXMLNode target) {
  if (!source || !target) return;
  RemoveAll(target);
  for (pugi::xml_attribute a : source.attributes()) target.append_copy(a);
  for (TXMLNode child : source.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      // Text beside elements (mixed content) stays text rather than becoming a nameless element.
      target.append_child(pugi::node_pcdata).set_value(child.value());
      continue;
    }
    if (child.type() != pugi::node_element) continue;
    TXMLNode copy = target.append_child(child.name());
    if (XMLisTextElement(child)) {
      copy.append_child(pugi::node_pcdata).set_value(child.first_child().value());
    } else {
      XMLcopyNode(child, copy);
    }
  }
}

TXMLNode XMLfindChild(TXMLNode node, std::string_view name) {
  if (!node || XMLisTextElement(node)) return {};
  for (TXMLNode c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && SameTextAscii(c.name(), name)) return c;
  return {};
}

TXMLNode XMLensureChild(TXMLNode node, std::string_view name) {
  TXMLNode c = XMLfindChild(node, name);
  if (!c) {
    RequireNode(node);
    c = node.append_child(Str(name).c_str());
  }
  return c;
}

TXMLNode XMLrootChild(const TXMLDocument& doc, std::string_view name) { return XMLfindChild(XMLroot(doc), name); }

std::string XMLtoText(const TXMLDocument& doc) {
  if (!doc) return {};
  std::ostringstream out;
  doc->save(out, kIndent, pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

void XMLloadText(const TXMLDocument& doc, std::string_view text) {
  if (!doc) throw ELVException("XML document is missing");
  LoadBuffer(doc, text, "", pugi::encoding_utf8);
}

void XMLloadFile(const TXMLDocument& doc, const std::string& fileName) {
  if (!doc) throw ELVException("XML document is missing");
  std::ifstream in(PathOf(fileName), std::ios::binary);
  if (!in) throw ELVException(fileName + ": cannot open the file");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw ELVException(fileName + ": cannot read the file");
  LoadBuffer(doc, bytes, fileName + ": ", pugi::encoding_auto);
}

void XMLsaveFile(const TXMLDocument& doc, const std::string& fileName) {
  if (!doc) throw ELVException("XML document is missing");
  // Written beside the file under a name no other process or save uses, then put in its place:
  // a save that fails half way leaves the previous file whole.
  static std::atomic<uint64_t> saves{0};
  const std::filesystem::path target = PathOf(fileName);
  std::filesystem::path temp = target;
  temp += "." + std::to_string(platform::CurrentProcessId()) + "-" + std::to_string(saves++) + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw ELVException(fileName + ": cannot create the file");
    doc->save(out, kIndent, pugi::format_indent, pugi::encoding_utf8);
    out.close();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      throw ELVException(fileName + ": cannot write the file");
    }
  }
  // Windows refuses to replace a file that another handle holds open at that moment; readers
  // hold it briefly, so a few tries get through.
  std::error_code ec;
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::filesystem::rename(temp, target, ec);
    if (!ec) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::error_code ignored;
  std::filesystem::remove(temp, ignored);
  throw ELVException(fileName + ": cannot replace the file: " + ec.message());
}

// ---- text forms ----

std::string XMLfromReal(double v) { return FloatToStrGeneral(v, '.'); }
std::string XMLfromInt(int32_t v) { return std::to_string(v); }
std::string XMLfromInt64(int64_t v) { return std::to_string(v); }
std::string XMLfromBool(bool v) { return v ? "1" : "0"; }

double XMLtoReal(std::string_view text) {
  // "." always separates decimals; text in the machine's own form is read as well.
  std::string t(text);
  const char sep = FormatSettings().DecimalSeparator;
  for (char& c : t)
    if (c == '.') c = sep;
  double v = 0;
  if (!TryStrToFloat(t, sep, v)) throw ELVException("'" + Str(text) + "' is not a valid floating point value");
  return v;
}

double XMLtoRealDef(std::string_view text, double def) {
  if (TrimView(text).empty()) return def;
  try {
    return XMLtoReal(text);
  } catch (const ELVException&) {
    return def;
  }
}

int32_t XMLtoIntDef(std::string_view text, int32_t def) { return TryStrToInt(text).value_or(def); }
int64_t XMLtoInt64Def(std::string_view text, int64_t def) { return TryStrToInt64(text).value_or(def); }

bool XMLtoBoolDef(std::string_view text, bool def) {
  if (text == "1" || SameTextAscii(text, "true")) return true;
  if (text == "0" || SameTextAscii(text, "false")) return false;
  return def;
}

// ---- child values ----

bool XMLtryGetText(TXMLNode node, std::string_view name, std::string& text, std::string_view def) {
  std::shared_lock lock(XMLlock());
  if (!node) return false;
  std::string value;
  if (TXMLNode child = XMLfindChild(node, name)) value = ChildText(child);
  text = value.empty() ? Str(def) : value;
  return true;
}

std::string XMLgetText(TXMLNode node, std::string_view name, std::string_view def) {
  std::string text;
  if (XMLtryGetText(node, name, text, def)) return Trim(text);
  return Str(def);
}

double XMLgetReal(TXMLNode node, std::string_view name, double def) {
  return XMLtoRealDef(XMLgetText(node, name, ""), def);
}
int32_t XMLgetInteger(TXMLNode node, std::string_view name, int32_t def) {
  return XMLtoIntDef(XMLgetText(node, name, ""), def);
}
int64_t XMLgetInt64(TXMLNode node, std::string_view name, int64_t def) {
  return XMLtoInt64Def(XMLgetText(node, name, ""), def);
}
bool XMLgetBool(TXMLNode node, std::string_view name, bool def) {
  return XMLtoBoolDef(XMLgetText(node, name, ""), def);
}

void XMLstampChanged(TXMLNode node) {
  TXMLNode root = node.root().find_child([](TXMLNode n) { return n.type() == pugi::node_element; });
  if (!root) return;
  pugi::xml_attribute a = root.attribute("changed");
  if (!a) a = root.append_attribute("changed");
  a.set_value(std::to_string(DateTimeToSeconds(Now())).c_str());
}

TXMLNode XMLsetText(TXMLNode node, std::string_view name, std::string_view text) {
  RequireNode(node);
  std::unique_lock lock(XMLlock());
  XMLstampChanged(node);
  TXMLNode child = XMLensureChild(node, name);
  if (child.first_child() && !XMLisTextElement(child)) NotSingleText();
  if (text.empty()) {
    if (TXMLNode t = child.first_child()) child.remove_child(t);
  } else if (TXMLNode t = child.first_child(); t && t.type() == pugi::node_pcdata) {
    t.set_value(Str(text).c_str());
  } else {
    if (t) child.remove_child(t);
    child.append_child(pugi::node_pcdata).set_value(Str(text).c_str());
  }
  return child;
}

TXMLNode XMLsetReal(TXMLNode node, std::string_view name, double v) { return XMLsetText(node, name, XMLfromReal(v)); }
TXMLNode XMLsetInteger(TXMLNode node, std::string_view name, int32_t v) { return XMLsetText(node, name, XMLfromInt(v)); }
TXMLNode XMLsetInt64(TXMLNode node, std::string_view name, int64_t v) { return XMLsetText(node, name, XMLfromInt64(v)); }
TXMLNode XMLsetBool(TXMLNode node, std::string_view name, bool v) { return XMLsetText(node, name, XMLfromBool(v)); }

// ---- attributes ----

bool XMLtryGetAttr(TXMLNode node, std::string_view name, std::string& text) {
  std::shared_lock lock(XMLlock());
  text.clear();
  if (!node) return false;
  pugi::xml_attribute a = node.attribute(Str(name).c_str());
  if (!a) return false;
  text = a.value();
  return true;
}

std::string XMLgetAttr(TXMLNode node, std::string_view name, std::string_view def) {
  std::string text;
  return XMLtryGetAttr(node, name, text) ? Trim(text) : Str(def);
}

double XMLgetAttrReal(TXMLNode node, std::string_view name, double def) {
  std::string text;
  return XMLtryGetAttr(node, name, text) ? XMLtoRealDef(text, def) : def;
}
int32_t XMLgetAttrInteger(TXMLNode node, std::string_view name, int32_t def) {
  std::string text;
  return XMLtryGetAttr(node, name, text) ? XMLtoIntDef(text, def) : def;
}
int64_t XMLgetAttrInt64(TXMLNode node, std::string_view name, int64_t def) {
  std::string text;
  return XMLtryGetAttr(node, name, text) ? XMLtoInt64Def(text, def) : def;
}
bool XMLgetAttrBool(TXMLNode node, std::string_view name, bool def) {
  std::string text;
  return XMLtryGetAttr(node, name, text) ? XMLtoBoolDef(text, def) : def;
}

void XMLsetAttrRaw(TXMLNode node, std::string_view name, std::string_view text) {
  RequireNode(node);
  std::unique_lock lock(XMLlock());
  XMLstampChanged(node);
  std::string n = Str(name);
  pugi::xml_attribute a = node.attribute(n.c_str());
  if (!a) a = node.append_attribute(n.c_str());
  a.set_value(Str(text).c_str());
}

void XMLsetAttr(TXMLNode node, std::string_view name, std::string_view text) { XMLsetAttrRaw(node, name, TrimView(text)); }
void XMLsetAttrReal(TXMLNode node, std::string_view name, double v) { XMLsetAttrRaw(node, name, XMLfromReal(v)); }
void XMLsetAttrInteger(TXMLNode node, std::string_view name, int32_t v) { XMLsetAttrRaw(node, name, XMLfromInt(v)); }
void XMLsetAttrInt64(TXMLNode node, std::string_view name, int64_t v) { XMLsetAttrRaw(node, name, XMLfromInt64(v)); }
void XMLsetAttrBool(TXMLNode node, std::string_view name, bool v) { XMLsetAttrRaw(node, name, XMLfromBool(v)); }
