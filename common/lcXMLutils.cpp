/*
 * Wraps pugixml documents, held through TXMLDocument shared pointers, with loading, saving and
 * typed access to child texts and attributes. A file's bytes are turned into UTF-8 by DecodeFile
 * (byte-order mark, then zero-byte pattern, then declared encoding) before LoadBuffer parses them
 * into a fresh document that replaces the caller's only on success. Saving chooses indentation by
 * nesting depth through SaveFormat. The child-text and attribute accessors lock the process-wide
 * XMLlock, shared for reads and exclusive for writes; their setters also stamp the document
 * element's "changed" attribute, and the read variants turn an ELVException into the default.
 */
#include "common/lcXMLutils.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "common/lcExceptions.h"
#include "common/lcFormatSettings.h"
#include "common/lcStrings.h"
#include "common/lcUnicode.h"
#include "platform/PlatformFiles.h"

namespace {

// One indentation step per nesting level, used only when SaveFormat chooses indented output.
const char* const kIndent = "  ";

std::string Str(std::string_view s) { return std::string(s); }

void RequireNode(TXMLNode node) {
  if (!node) throw ELVException("XML node is missing");
}

[[noreturn]] void NotSingleText() { throw ELVException("Element does not contain a single text node"); }

// The text of a child found by name; throws when its content is not one text node.
std::string ChildText(TXMLNode child) {
  // An element with no content reads as empty; any content other than one text or CDATA node
  // throws.
  if (!child.first_child()) return {};
  if (!XMLisTextElement(child)) NotSingleText();
  return child.first_child().value();
}

void RequireName(std::string_view name) {
  if (!XMLisName(name)) throw ELVException("'" + Str(name) + "' is not a valid XML name");
}

// The DOM frees a removed subtree recursively, one stack frame per level; removing the deepest
// nodes first keeps every removal to a leaf.
void RemoveAll(TXMLNode node) {
  while (pugi::xml_attribute a = node.first_attribute()) node.remove_attribute(a);
  // Walks down first children to a leaf, removes it, steps back to its parent and repeats.
  // Example: for node > a > b, b is removed, then a, and the loop ends once node itself has no
  // child. Descendants' attributes go with their elements; node itself is kept.
  TXMLNode n = node;
  for (;;) {
    if (TXMLNode c = n.first_child()) {
      n = c;
      continue;
    }
    if (n == node) return;
    TXMLNode parent = n.parent();
    parent.remove_child(n);
    n = parent;
  }
}

// The code point at s[i], advancing i; false at a byte that does not start a UTF-8 sequence.
bool NextUtf8(std::string_view s, size_t& i, char32_t& cp) {
  size_t at = i;
  cp = NextCodePoint(s, i);
  // NextCodePoint returns U+FFFD both for a malformed byte and for a replacement character really
  // present in s; comparing the three bytes at the start tells the two apart.
  return cp != 0xFFFD || s.substr(at, 3) == "\xEF\xBF\xBD";
}

bool IsXMLBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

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
  // Any parse failure throws before fresh is moved into the caller's document, so that document
  // keeps its previous content.
  pugi::xml_parse_result r = fresh.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, encoding);
  if (!r) {
    // what is a prefix such as the file name and ": ", or empty for a text.
    throw ELVException(what + r.description() + " at " + Position(bytes, r.offset));
  }
  // Only one document element may remain, so XMLroot's document_element is the sole element at top
  // level.
  int elements = 0;
  for (TXMLNode n : fresh.children())
    if (n.type() == pugi::node_element) ++elements;
  if (elements > 1) throw ELVException(what + "More than one document element");
  *doc = std::move(fresh);
}

// ---- files by their encoding ----

enum class TEncoding { Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE, Windows1252, Latin1, Latin9, Ascii };

// Names for error messages only.
const char* EncodingName(TEncoding e) {
  switch (e) {
    case TEncoding::Utf8: return "UTF-8";
    case TEncoding::Utf16LE: return "UTF-16LE";
    case TEncoding::Utf16BE: return "UTF-16BE";
    case TEncoding::Utf32LE: return "UTF-32LE";
    case TEncoding::Utf32BE: return "UTF-32BE";
    case TEncoding::Windows1252: return "windows-1252";
    case TEncoding::Latin1: return "ISO-8859-1";
    case TEncoding::Latin9: return "ISO-8859-15";
    case TEncoding::Ascii: return "US-ASCII";
  }
  return "";
}

// The code point of an 8-bit byte, or none where the encoding defines none.
std::optional<char32_t> SingleByte(TEncoding e, unsigned char c) {
  // Bytes below 0x80 mean the same in every encoding handled here, US-ASCII included; US-ASCII and
  // the Unicode encodings get no value above that.
  if (c < 0x80) return c;
  switch (e) {
    case TEncoding::Windows1252: {
      // Its five unassigned codes stay the C1 controls of the same value, as Windows reads them.
      static const char16_t kHigh[32] = {
          0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
          0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
          0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
      // The table covers 0x80 to 0x9F; from 0xA0 up the byte value is the code point.
      return c <= 0x9F ? kHigh[c - 0x80] : c;
    }
    case TEncoding::Latin9:
      // ISO-8859-15 differs from ISO-8859-1 only at these eight bytes; every other byte is its own
      // code point.
      switch (c) {
        case 0xA4: return 0x20AC;
        case 0xA6: return 0x0160;
        case 0xA8: return 0x0161;
        case 0xB4: return 0x017D;
        case 0xB8: return 0x017E;
        case 0xBC: return 0x0152;
        case 0xBD: return 0x0153;
        case 0xBE: return 0x0178;
        default: return c;
      }
    case TEncoding::Latin1: return c;
    default: return std::nullopt;
  }
}

// The whole text in UTF-8, or false with out holding what decoded before the first character
// the encoding does not define.
bool DecodeAs(TEncoding e, std::string_view bytes, std::string& out) {
  // out is rebuilt from scratch so that on failure it holds exactly what decoded, which DecodeFile
  // uses to place the error.
  out.clear();
  out.reserve(bytes.size());
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
  switch (e) {
    case TEncoding::Utf8:
      for (size_t i = 0; i < bytes.size();) {
        size_t at = i;
        char32_t cp = 0;
        // Valid UTF-8 is copied as its original bytes rather than re-encoded.
        if (!NextUtf8(bytes, i, cp)) return false;
        out.append(bytes.substr(at, i - at));
      }
      return true;
    case TEncoding::Utf16LE:
    case TEncoding::Utf16BE: {
      const bool be = e == TEncoding::Utf16BE;
      auto unit = [&](size_t i) { return be ? byte(i) << 8 | byte(i + 1) : byte(i + 1) << 8 | byte(i); };
      for (size_t i = 0; i < bytes.size(); i += 2) {
        // An odd trailing byte cannot be a unit, so the text is rejected.
        if (i + 1 >= bytes.size()) return false;
        char32_t u = unit(i);
        // A high surrogate followed by a low one is combined: 0xD83D then 0xDE00 gives U+1F600. A
        // surrogate left unpaired fails the whole text, unlike the lenient Utf16ToUtf8.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
          u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
          i += 2;
        } else if (u >= 0xD800 && u < 0xE000) {
          return false;
        }
        AppendUtf8(out, u);
      }
      return true;
    }
    case TEncoding::Utf32LE:
    case TEncoding::Utf32BE: {
      const bool be = e == TEncoding::Utf32BE;
      for (size_t i = 0; i < bytes.size(); i += 4) {
        // A tail of fewer than four bytes cannot be a unit.
        if (i + 3 >= bytes.size()) return false;
        char32_t u = be ? byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3)
                        : byte(i + 3) << 24 | byte(i + 2) << 16 | byte(i + 1) << 8 | byte(i);
        // Values above U+10FFFF and surrogates are not characters, so the text is rejected instead
        // of becoming U+FFFD.
        if (u > 0x10FFFF || (u >= 0xD800 && u < 0xE000)) return false;
        AppendUtf8(out, u);
      }
      return true;
    }
    default:
      // US-ASCII, ISO-8859-1, ISO-8859-15 and windows-1252 map byte by byte through SingleByte.
      for (unsigned char c : bytes) {
        std::optional<char32_t> cp = SingleByte(e, c);
        if (!cp) return false;
        AppendUtf8(out, *cp);
      }
      return true;
  }
}

// The encoding a byte-order mark, or the zero bytes of text without one, announce.
std::optional<TEncoding> EncodingByBytes(std::string_view& bytes) {
  // bytes is taken by reference: a found mark is removed from the caller's view so that the
  // decoder never sees it.
  auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  // Order matters because a longer mark can start with a shorter one, so the longer is tried
  // first.
  const std::pair<std::string_view, TEncoding> marks[] = {
      {"\xEF\xBB\xBF", TEncoding::Utf8},
      {std::string_view("\xFF\xFE\0\0", 4), TEncoding::Utf32LE},  // before UTF-16LE, whose mark it starts with
      {std::string_view("\0\0\xFE\xFF", 4), TEncoding::Utf32BE},
      {"\xFF\xFE", TEncoding::Utf16LE},
      {"\xFE\xFF", TEncoding::Utf16BE},
  };
  for (const auto& [mark, e] : marks) {
    if (starts(mark)) {
      bytes.remove_prefix(mark.size());
      return e;
    }
  }
  // Without a mark, the markup's first characters are ASCII: their zero bytes tell the width.
  if (bytes.size() < 4) return std::nullopt;
  // The first character of markup is ASCII, so its zero bytes give width and order. Example:
  // "<\0?\0" matches the last pattern, UTF-16LE.
  const bool z0 = bytes[0] == 0, z1 = bytes[1] == 0, z2 = bytes[2] == 0, z3 = bytes[3] == 0;
  if (z0 && z1 && z2 && !z3) return TEncoding::Utf32BE;
  if (!z0 && z1 && z2 && z3) return TEncoding::Utf32LE;
  if (z0 && !z1 && z2 && !z3) return TEncoding::Utf16BE;
  if (!z0 && z1 && !z2 && z3) return TEncoding::Utf16LE;
  // No mark and no zero pattern: the text is taken as byte-based, and its declaration decides.
  return std::nullopt;
}

// The encoding name of the XML declaration at the start of an ASCII-compatible text; empty when
// there is none.
std::string DeclaredEncoding(std::string_view text) {
  // "<?xml" must be followed by a blank, so a processing instruction such as "<?xml-stylesheet" is
  // not read as a declaration.
  if (text.substr(0, 5) != "<?xml" || text.size() < 6 || !IsXMLBlank(text[5])) return {};
  // Without "?>" the search runs over the whole text, because find's npos makes substr keep
  // everything.
  std::string_view decl = text.substr(0, text.find("?>"));
  size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  at += 8;
  auto skipBlanks = [&] {
    while (at < decl.size() && IsXMLBlank(decl[at])) ++at;
  };
  skipBlanks();
  if (at >= decl.size() || decl[at] != '=') return {};
  ++at;
  skipBlanks();
  if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return {};
  // The value ends at the next quote of the same kind it opened with.
  size_t end = decl.find(decl[at], at + 1);
  if (end == std::string_view::npos) return {};
  return Str(decl.substr(at + 1, end - at - 1));
}

// Names are compared ignoring ASCII case; a name not in the list makes DecodeFile report it as
// unsupported.
std::optional<TEncoding> EncodingNamed(std::string_view name) {
  static const std::pair<const char*, TEncoding> kNames[] = {
      {"UTF-8", TEncoding::Utf8},           {"UTF8", TEncoding::Utf8},
      {"UTF-16", TEncoding::Utf16LE},       {"UTF16", TEncoding::Utf16LE},
      {"UTF-16LE", TEncoding::Utf16LE},     {"UTF-16BE", TEncoding::Utf16BE},
      {"windows-1252", TEncoding::Windows1252}, {"cp1252", TEncoding::Windows1252},
      {"x-cp1252", TEncoding::Windows1252}, {"ISO-8859-1", TEncoding::Latin1},
      {"ISO8859-1", TEncoding::Latin1},     {"ISO_8859-1", TEncoding::Latin1},
      {"latin1", TEncoding::Latin1},        {"latin-1", TEncoding::Latin1},
      {"l1", TEncoding::Latin1},            {"cp819", TEncoding::Latin1},
      {"ISO-8859-15", TEncoding::Latin9},   {"ISO8859-15", TEncoding::Latin9},
      {"ISO_8859-15", TEncoding::Latin9},   {"latin9", TEncoding::Latin9},
      {"latin-9", TEncoding::Latin9},       {"US-ASCII", TEncoding::Ascii},
      {"ASCII", TEncoding::Ascii},          {"ISO646-US", TEncoding::Ascii},
  };
  for (const auto& [n, e] : kNames)
    if (SameTextAscii(name, n)) return e;
  return std::nullopt;
}

// A file's bytes as UTF-8 text, decoded as the file announces (see XMLloadFile).
std::string DecodeFile(std::string_view bytes, const std::string& what) {
  std::string text;
  auto undecodable = [&](TEncoding e, const std::string& declared) {
    std::string how = declared.empty() ? std::string(EncodingName(e)) : "\"" + declared + "\"";
    // Position over the decoded text at its end gives the line and column where decoding stopped.
    return ELVException(what + "not valid " + how + " text at " + Position(text, static_cast<ptrdiff_t>(text.size())));
  };
  // A mark or zero pattern wins over any declaration inside the text.
  if (std::optional<TEncoding> e = EncodingByBytes(bytes)) {
    if (!DecodeAs(*e, bytes, text)) throw undecodable(*e, "");
    return text;
  }
  const std::string declared = DeclaredEncoding(bytes);
  if (declared.empty()) {
    // With nothing announced, valid UTF-8 is taken as such; anything else falls back to
    // windows-1252.
    if (DecodeAs(TEncoding::Utf8, bytes, text)) return text;
    DecodeAs(TEncoding::Windows1252, bytes, text);  // every byte decodes
    return text;
  }
  std::optional<TEncoding> e = EncodingNamed(declared);
  if (!e) {
    throw ELVException(what + "the encoding \"" + declared +
                       "\" is not supported (UTF-8, UTF-16, windows-1252, ISO-8859-1, ISO-8859-15 and US-ASCII are)");
  }
  // A text reaching here had neither mark nor zero pattern, so it cannot really be UTF-16 although
  // it says so.
  if (*e == TEncoding::Utf16LE || *e == TEncoding::Utf16BE)
    throw ELVException(what + "declares \"" + declared + "\" but is not written in UTF-16");
  if (!DecodeAs(*e, bytes, text)) throw undecodable(*e, declared);
  return text;
}

// Indentation writes a step per level before every line, so the indented text of a document
// nested tens of thousands of levels deep (a hostile reply of a megabyte) would take gigabytes.
// Deeper than this, a document is written without it.
constexpr size_t kMaxIndentedDepth = 100;

// Iterative walk: descend to first children, climb back until a sibling exists, and stop at the
// document. depth counts levels below doc, so the first node deeper than kMaxIndentedDepth
// switches the whole save to raw output.
unsigned SaveFormat(const pugi::xml_document& doc) {
  size_t depth = 0;
  TXMLNode n = doc;
  for (;;) {
    if (TXMLNode c = n.first_child()) {
      n = c;
      if (++depth > kMaxIndentedDepth) return pugi::format_raw;
      continue;
    }
    while (n != doc && !n.next_sibling()) {
      n = n.parent();
      --depth;
    }
    if (n == doc) return pugi::format_indent;
    n = n.next_sibling();
  }
}

// Built from a u8string so the name is read as UTF-8 on every platform, not in the narrow system
// encoding.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

// A function-local static, created once on first use; C++11 makes that creation thread-safe.
// std::shared_mutex is not recursive, so a thread already holding it must not call the locking
// accessors below.
std::shared_mutex& XMLlock() {
  static std::shared_mutex lock;
  return lock;
}

TXMLDocument XMLnewDoc(std::string_view rootName) {
  // A blank name falls back to "root"; any other name is trimmed and must be a valid XML name or
  // ELVException is raised.
  std::string name = Trim(rootName);
  if (name.empty()) name = "root";
  RequireName(name);
  auto doc = std::make_shared<pugi::xml_document>();
  doc->append_child(name.c_str());
  return doc;
}

void XMLcloseDoc(TXMLDocument& doc) {
  // reset empties the pugi document itself, so other holders of the same shared pointer see an
  // empty document; then this pointer is released.
  if (doc) doc->reset();
  doc.reset();
}

// A null document gives a null node, which the functions here treat as absent.
TXMLNode XMLroot(const TXMLDocument& doc) { return doc ? doc->document_element() : TXMLNode(); }

void XMLclearNode(TXMLNode node) {
  if (node) RemoveAll(node);
}

bool XMLisTextElement(TXMLNode node) {
  TXMLNode c = node.first_child();
  // Exactly one child, and that one text or CDATA; an empty element is not a text element.
  return c && !c.next_sibling() && (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata);
}

void XMLcopyNode(TXMLNode source, TXMLNode target) {
  if (!source || !target) return;
  // The target loses its own attributes and all content first, so the copy replaces rather than
  // merges.
  RemoveAll(target);
  // Each element still to fill, with the element it is a copy of: a list of our own instead of
  // recursion, so the depth of the source costs no stack.
  std::vector<std::pair<TXMLNode, TXMLNode>> pending{{source, target}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    // Sibling order is kept because each element's children are appended in order, even though
    // elements are filled in stack order. Comments and processing instructions are skipped by the
    // type check below.
    for (pugi::xml_attribute a : from.attributes()) to.append_copy(a);
    for (TXMLNode child : from.children()) {
      if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
        // Text beside elements (mixed content) stays text rather than becoming a nameless element.
        to.append_child(pugi::node_pcdata).set_value(child.value());
        continue;
      }
      if (child.type() != pugi::node_element) continue;
      TXMLNode copy = to.append_child(child.name());
      if (XMLisTextElement(child)) {
        copy.append_child(pugi::node_pcdata).set_value(child.first_child().value());  // its attributes stay behind
      } else {
        pending.emplace_back(child, copy);
      }
    }
  }
}

TXMLNode XMLfindChild(TXMLNode node, std::string_view name) {
  // A text element has no element children, so it is answered without a scan.
  if (!node || XMLisTextElement(node)) return {};
  for (TXMLNode c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && SameTextAscii(c.name(), name)) return c;
  return {};
}

TXMLNode XMLensureChild(TXMLNode node, std::string_view name) {
  // The name is validated only when a child must be created; an existing match is returned even if
  // its case differs from name.
  TXMLNode c = XMLfindChild(node, name);
  if (!c) {
    RequireNode(node);
    RequireName(name);
    c = node.append_child(Str(name).c_str());
  }
  return c;
}

TXMLNode XMLrootChild(const TXMLDocument& doc, std::string_view name) { return XMLfindChild(XMLroot(doc), name); }

bool XMLisName(std::string_view name) {
  auto isStart = [](char32_t c) {
    return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
  };
  auto isName = [&](char32_t c) {
    return isStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
           (c >= 0x203F && c <= 0x2040);
  };
  // The first character must be a start character, the rest name characters; invalid UTF-8
  // anywhere fails.
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size();) {
    const bool first = i == 0;
    char32_t c = 0;
    if (!NextUtf8(name, i, c) || (first ? !isStart(c) : !isName(c))) return false;
  }
  return true;
}

std::string XMLtoText(const TXMLDocument& doc) {
  if (!doc) return {};
  std::ostringstream out;
  // Text form carries no XML declaration; XMLsaveFile writes one.
  doc->save(out, kIndent, SaveFormat(*doc) | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

void XMLloadText(const TXMLDocument& doc, std::string_view text) {
  if (!doc) throw ELVException("XML document is missing");
  // The text is taken as UTF-8 whatever its declaration says, so no DecodeFile step applies.
  LoadBuffer(doc, text, "", pugi::encoding_utf8);
}

void XMLloadFile(const TXMLDocument& doc, const std::string& fileName) {
  if (!doc) throw ELVException("XML document is missing");
  // Binary mode keeps the bytes intact for the encoding detection in DecodeFile.
  std::ifstream in(PathOf(fileName), std::ios::binary);
  if (!in) throw ELVException(fileName + ": cannot open the file");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw ELVException(fileName + ": cannot read the file");
  LoadBuffer(doc, DecodeFile(bytes, fileName + ": "), fileName + ": ", pugi::encoding_utf8);
}

void XMLsaveFile(const TXMLDocument& doc, const std::string& fileName) {
  if (!doc) throw ELVException("XML document is missing");
  // Put in place only once whole: a save that fails half way leaves the previous file as it was.
  std::ostringstream out;
  doc->save(out, kIndent, SaveFormat(*doc), pugi::encoding_utf8);
  std::string error;
  // WriteFileReplacing reports its failure through error, which becomes the exception text after
  // the file name.
  if (!platform::WriteFileReplacing(fileName, out.str(), error)) throw ELVException(fileName + ": " + error);
}

// ---- text forms ----

std::string XMLfromReal(double v) { return FloatToStrGeneral(v, '.'); }
std::string XMLfromInt(int32_t v) { return std::to_string(v); }
std::string XMLfromInt64(int64_t v) { return std::to_string(v); }
std::string XMLfromBool(bool v) { return v ? "1" : "0"; }

double XMLtoReal(std::string_view text) {
  // "." always separates decimals; text in the machine's own form is read as well.
  std::string t(text);
  // Example: with ',' as the machine separator, "1.5" becomes "1,5" before parsing, and "1,5"
  // passes unchanged.
  const char sep = FormatSettings().DecimalSeparator;
  for (char& c : t)
    if (c == '.') c = sep;
  double v = 0;
  if (!TryStrToFloat(t, sep, v)) throw ELVException("'" + Str(text) + "' is not a valid floating point value");
  return v;
}

double XMLtoRealDef(std::string_view text, double def) {
  // Blank text gives def directly; an unparsable text gives def through the catch.
  if (TrimView(text).empty()) return def;
  try {
    return XMLtoReal(text);
  } catch (const ELVException&) {
    return def;
  }
}

// Missing, blank or unparsable text gives def, as TryStrToInt returns no value then.
int32_t XMLtoIntDef(std::string_view text, int32_t def) { return TryStrToInt(text).value_or(def); }
int64_t XMLtoInt64Def(std::string_view text, int64_t def) { return TryStrToInt64(text).value_or(def); }

bool XMLtoBoolDef(std::string_view text, bool def) {
  // Only "1", "0", "true" and "false" (any ASCII case) are recognised, without trimming; any other
  // text gives def.
  if (text == "1" || SameTextAscii(text, "true")) return true;
  if (text == "0" || SameTextAscii(text, "false")) return false;
  return def;
}

// ---- child values ----

bool XMLtryGetText(TXMLNode node, std::string_view name, std::string& text, std::string_view def) {
  // The shared lock covers the lookup; an ELVException from ChildText still releases it. Only a
  // null node returns false: a missing child or empty content yields def with true.
  std::shared_lock lock(XMLlock());
  if (!node) return false;
  std::string value;
  if (TXMLNode child = XMLfindChild(node, name)) value = ChildText(child);
  text = value.empty() ? Str(def) : value;
  return true;
}

std::string XMLgetText(TXMLNode node, std::string_view name, std::string_view def) {
  std::string text;
  // Trim applies to def as well when the child value was empty.
  if (XMLtryGetText(node, name, text, def)) return Trim(text);
  return Str(def);
}

double XMLgetReal(TXMLNode node, std::string_view name, double def) {
  // The empty default lets an absent or blank child reach the converter as "", which then returns
  // def.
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

std::string XMLreadText(TXMLNode node, std::string_view name, std::string_view def) {
  try {
    return XMLgetText(node, name, def);
  } catch (const ELVException&) {
    // ChildText threw because the child holds elements or mixed content.
    return Trim(def);  // elements where the value belongs: as if there were no value
  }
}
double XMLreadReal(TXMLNode node, std::string_view name, double def) {
  return XMLtoRealDef(XMLreadText(node, name, ""), def);
}
int32_t XMLreadInteger(TXMLNode node, std::string_view name, int32_t def) {
  return XMLtoIntDef(XMLreadText(node, name, ""), def);
}
int64_t XMLreadInt64(TXMLNode node, std::string_view name, int64_t def) {
  return XMLtoInt64Def(XMLreadText(node, name, ""), def);
}
bool XMLreadBool(TXMLNode node, std::string_view name, bool def) {
  return XMLtoBoolDef(XMLreadText(node, name, ""), def);
}

void XMLstampChanged(TXMLNode node) {
  // The first element under the document root, which is the document element; a node in an empty
  // document stamps nothing.
  TXMLNode root = node.root().find_child([](TXMLNode n) { return n.type() == pugi::node_element; });
  if (!root) return;
  pugi::xml_attribute a = root.attribute("changed");
  if (!a) a = root.append_attribute("changed");
  // The time is stored as whole seconds from DateTimeToSeconds.
  a.set_value(std::to_string(DateTimeToSeconds(Now())).c_str());
}

TXMLNode XMLsetText(TXMLNode node, std::string_view name, std::string_view text) {
  RequireNode(node);
  // Exclusive lock for the stamp and the change; RequireNode runs first so a null node throws
  // without taking it.
  std::unique_lock lock(XMLlock());
  XMLstampChanged(node);
  TXMLNode child = XMLensureChild(node, name);
  // An element with elements or mixed content is refused instead of being overwritten.
  if (child.first_child() && !XMLisTextElement(child)) NotSingleText();
  if (text.empty()) {
    // Empty text leaves the element in place with no content.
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
  // text is cleared first, so it is empty whenever false is returned. Unlike child lookup, the
  // attribute name goes straight to pugi rather than through SameTextAscii.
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
  // An attribute present but empty gives "", not def, unlike XMLgetText where empty content falls
  // back to def.
  return XMLtryGetAttr(node, name, text) ? Trim(text) : Str(def);
}

double XMLgetAttrReal(TXMLNode node, std::string_view name, double def) {
  std::string text;
  // A present attribute that does not parse also gives def.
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
  // The name is checked before locking; the value is stored untrimmed, which is what XMLsetAttr
  // adds on top.
  RequireName(name);
  std::unique_lock lock(XMLlock());
  XMLstampChanged(node);
  std::string n = Str(name);
  pugi::xml_attribute a = node.attribute(n.c_str());
  // An existing attribute of that name is overwritten; otherwise one is appended after the others.
  if (!a) a = node.append_attribute(n.c_str());
  a.set_value(Str(text).c_str());
}

void XMLsetAttr(TXMLNode node, std::string_view name, std::string_view text) { XMLsetAttrRaw(node, name, TrimView(text)); }
void XMLsetAttrReal(TXMLNode node, std::string_view name, double v) { XMLsetAttrRaw(node, name, XMLfromReal(v)); }
void XMLsetAttrInteger(TXMLNode node, std::string_view name, int32_t v) { XMLsetAttrRaw(node, name, XMLfromInt(v)); }
void XMLsetAttrInt64(TXMLNode node, std::string_view name, int64_t v) { XMLsetAttrRaw(node, name, XMLfromInt64(v)); }
void XMLsetAttrBool(TXMLNode node, std::string_view name, bool v) { XMLsetAttrRaw(node, name, XMLfromBool(v)); }
