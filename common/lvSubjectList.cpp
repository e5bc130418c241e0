/*
 * Builds and searches the thesaurus of subject headings. An AusMARC file is decoded to UTF-8,
 * split into lines and grouped into records at each "001" line; TAusMARCRecord turns a record's
 * lines into calls to AddSubject, AddSee and the link adders. Those calls keep zSubList, zTree and
 * zSubText in step, and likewise zSeeList and zSeeText, so the i-th search entry is always item i.
 * Save and load write and read the same list as "Sub" and "See" elements. Search scans the two
 * text buffers and writes result elements, taking XMLlock per entry and stamping once at the end.
 */
#include "common/lvSubjectList.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/lcExceptions.h"
#include "common/lcLog.h"
#include "common/lcStrings.h"
#include "common/lcSystemInfo.h"
#include "common/lcUnicode.h"
#include "platform/PlatformText.h"

namespace {

// The UTF-8 bytes go in as a u8string so that std::filesystem reads them as UTF-8, not in the
// narrow native encoding.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The error_code overload makes a path that cannot be examined give false instead of throwing.
bool FileExists(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(PathOf(name), ec);
}

bool FolderExists(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_directory(PathOf(name), ec);
}

void Progress(std::string_view text) { AppLog().Log(3, "Subject List : " + std::string(text)); }

// ---- reading the AusMARC text ----

// Valid UTF-8 as it is; anything else with each malformed byte as U+FFFD.
std::string ValidUtf8(std::string_view s) {
  // The first pass only looks for the first malformed sequence. A U+FFFD result counts as
  // malformed unless the bytes are the encoded U+FFFD itself. Text with none is returned without
  // re-encoding.
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t start = i;
    if (NextCodePoint(s, i) == 0xFFFD && s.substr(start, 3) != "\xEF\xBF\xBD") break;
  }
  if (i >= s.size()) return std::string(s);
  // The valid prefix is copied as it is, and only the rest is decoded and re-encoded.
  std::string out(s.substr(0, i));
  while (i < s.size()) AppendUtf8(out, NextCodePoint(s, i));
  return out;
}

std::string FromUtf16(std::string_view bytes, bool bigEndian) {
  // An odd trailing byte is dropped. For little-endian bytes 41 00, hi is 0x00 and lo is 0x41,
  // giving U+0041.
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t k = 0; k < units.size(); ++k) {
    const auto hi = static_cast<unsigned char>(bytes[2 * k + (bigEndian ? 0 : 1)]);
    const auto lo = static_cast<unsigned char>(bytes[2 * k + (bigEndian ? 1 : 0)]);
    units[k] = static_cast<char16_t>(hi << 8 | lo);
  }
  return Utf16ToUtf8(units);
}

// The file's text as UTF-8: a byte-order mark names the encoding, without one the bytes are in
// the system's ANSI code page.
std::string DecodeText(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return ValidUtf8(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return FromUtf16(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return FromUtf16(bytes.substr(2), true);
  // Text without a byte-order mark is never checked as UTF-8.
  return platform::FromAnsiCodePage(bytes);
}

// Splits at CR LF, LF or a lone CR.
std::vector<std::string_view> SplitLines(std::string_view text) {
  // "a\r\nb\rc" gives "a", "b", "c" and "a\n\nb" gives "a", "", "b". A final line ending adds no
  // empty last line.
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool IsSubdivision(char code) { return code == 'x' || code == 'y' || code == 'z'; }

// One record's lines turned into a heading, its see terms and its links. Fields numbered 200 or
// more hand over what is pending before each of their lines, so a see term or link is complete
// once the next such line begins (a subdivision line of one therefore stands alone).
class TAusMARCRecord {
 public:
  void Line(std::string_view line) {
    // Columns 0-2 hold the tag, column 6 the subfield code and the rest the data. "150   aCats"
    // gives tag 150, code 'a' and data "Cats". A line with a blank tag continues the previous
    // line's field.
    std::string_view tag = TrimView(line.substr(0, 3));
    if (tag.empty()) tag = zTag;
    zTag = tag;
    // A tag that is no number counts as 0, so its line hands nothing over and is ignored.
    const int32_t number = TryStrToInt(tag).value_or(0);
    const char code = line.size() > 6 && line[6] != ' ' ? line[6] : ' ';
    const std::string_view data = line.size() > 7 ? line.substr(7) : std::string_view();

    if (number >= 200) HandOver();
    switch (number) {
      case 100: case 110: case 111: case 130: case 150: case 151:
        if (code == 'a') {
          zHeading.assign(data);
        } else if (IsSubdivision(code)) {
          // Heading subfields accumulate because 1xx fields never hand over. For example, a "Cats"
          // and x "Behaviour" give "Cats - Behaviour".
          zHeading.append(" - ").append(data);
        }
        break;
      case 430: case 450: case 451:
        if (code == 'a') {
          zSee.assign(data);
        } else if (IsSubdivision(code)) {
          zSee.append(" ").append(data);
        }
        break;
      case 530: case 550: case 551: case 555:
        if (code == 'a') {
          zLink.assign(data);
        } else if (code == 'w') {
          // This line has already handed over the link before it, so the relation applies to the
          // link whose 'a' line comes next.
          const std::string_view relation = TrimView(data);
          if (relation == "g") zKind = kBroader;
          else if (relation == "h") zKind = kNarrower;
        } else if (IsSubdivision(code)) {
          zLink.append(" ").append(data);
        }
        break;
      default:
        break;
    }
  }

  // Adds what the record gave: the heading first (a blank one is -1), then its links in order,
  // then its see terms.
  void AddTo(TSubjectList& list) {
    // Flushes the last pending see term or link. With a blank heading, id is -1: the link texts
    // still become headings but are linked to nothing, and the see terms are recorded as leading
    // to -1.
    HandOver();
    const int32_t id = list.AddSubject(zHeading);
    for (const std::string& t : zLinks[kRelated]) list.AddAlso(id, t);
    for (const std::string& t : zLinks[kBroader]) list.AddWide(id, t);
    for (const std::string& t : zLinks[kNarrower]) list.AddNarrow(id, t);
    for (const std::string& t : zSees) list.AddSee(id, t);
  }

 private:
  enum TKind { kRelated, kBroader, kNarrower };

  void HandOver() {
    if (!zSee.empty()) zSees.push_back(std::move(zSee));
    zSee.clear();
    if (!zLink.empty()) {
      zLinks[zKind].push_back(std::move(zLink));
      // Each link after the first falls back to related unless a new 'w' line sets its kind.
      zKind = kRelated;
    }
    zLink.clear();
  }

  // A view into the record's current line, so it is valid only while the text passed to Line
  // lives.
  std::string_view zTag;
  std::string zHeading, zSee, zLink;
  TKind zKind = kRelated;
  std::vector<std::string> zSees;
  std::vector<std::string> zLinks[3];
};

// ---- results ----

const char* const kResultNames[] = {"a", "w", "n"};
// Parallel to kResultNames, both indexed in the Also, Wide, Narrow order that Search uses.
const int32_t kResultKinds[] = {4, 6, 7};

// What XMLsetAttrRaw does on a new element, without the lock and the stamp (the caller holds the
// one and does the other once); the values go in trimmed, as XMLsetAttr writes them.
TXMLNode AppendEntry(TXMLNode parent, const char* name, int32_t kind, std::string_view text) {
  TXMLNode e = parent.append_child(name);
  e.append_attribute("k").set_value(kind);
  const std::string_view s = TrimView(text);
  e.append_attribute("s").set_value(s.data(), s.size());
  return e;
}

}  // namespace

// ---- TSearchText ----

void TSubjectList::TSearchText::Add(std::string_view upper) {
  // Adding "CATS" then "DOGS" gives zText "CATS\nDOGS\n" and zStarts {0, 5}.
  zStarts.push_back(zText.size());
  zText.append(upper);
  zText += '\n';
}

void TSubjectList::TSearchText::Clear() {
  // Assigning new empty objects, rather than calling clear(), also gives up the buffers' memory.
  zText = std::string();
  zStarts = std::vector<size_t>();
}

template <class F>
void TSubjectList::TSearchText::Scan(std::string_view aTerm, bool aAll, F&& aEntry) const {
  const size_t count = zStarts.size();
  if (aAll) {
    for (size_t i = 0; i < count; ++i)
      if (!aEntry(i)) return;
    return;
  }
  size_t from = 0;
  while (from < zText.size()) {
    // Search never calls Scan with an empty term, since it returns before the scan.
    const char* hit = platform::FindBytes(zText.data() + from, zText.size() - from, aTerm.data(), aTerm.size());
    if (!hit) return;
    const size_t at = static_cast<size_t>(hit - zText.data());
    // The last start not after the hit is the entry holding it. Searching "OG" in "CATS\nDOGS\n"
    // hits at 6; upper_bound over {0, 5} gives 2, so the entry is 1 and its end is 9.
    const size_t entry = static_cast<size_t>(std::upper_bound(zStarts.begin(), zStarts.end(), at) - zStarts.begin()) - 1;
    const size_t end = (entry + 1 < count ? zStarts[entry + 1] : zText.size()) - 1;  // at the line feed
    // A term that holds a line feed can run across two entries: such a hit is not a match.
    if (at + aTerm.size() > end) {
      from = at + 1;
      continue;
    }
    if (!aEntry(entry)) return;
    // Jumping past the entry's line feed reports each entry once, however many hits it holds.
    from = end + 1;
  }
}

// ---- TSubjectListNode ----

TSubjectListNode::TSubjectListNode(std::string_view aSubject)
    : zValue(Trim(aSubject)), zUpper(UpperCaseAscii(zValue)) {}

// ---- TSubjectList ----

TSubjectList::TSubjectList(std::string aName) : zName(std::move(aName)) {}

void TSubjectList::Clear() {
  // The lock is recursive because LoadFromFile calls Clear while it holds it.
  std::lock_guard lock(zLock);
  zSubList.clear();
  zTree.Clear();
  zSeeList.Clear();
  zSubText.Clear();
  zSeeText.Clear();
}

int32_t TSubjectList::AddSubject(std::string_view aSub) {
  TSubjectListNode node(aSub);
  if (node.Value().empty()) return -1;
  // A text that differs only in the case of a-z returns the first heading, keeping that heading's
  // spelling.
  const int32_t found = zTree.xxGetRef(node.Upper());
  if (found >= 0) return found;
  // The three adds use the same position, so zSubText's entry i and zTree's number both name
  // zSubList[i].
  const int32_t id = Count();
  zTree.Add(node.Upper(), id);
  zSubText.Add(node.Upper());
  zSubList.push_back(std::move(node));
  return id;
}

bool TSubjectList::AddSee(int32_t aSubID, std::string_view aSee) {
  const std::string term = UpperCaseAscii(TrimView(aSee));
  if (term.empty()) return false;
  // zSeeText grows only when zSeeList does, which keeps see entry k in both at the same index.
  const int32_t before = zSeeList.Count();
  zSeeList.Add(term, aSubID);
  if (zSeeList.Count() > before) zSeeText.Add(term);  // a term given again keeps its place
  return true;
}

bool TSubjectList::xxAddLink(int32_t aSubID, std::string_view aText, TIntegerList TSubjectListNode::*aList) {
  // The heading is added before the target is indexed, because AddSubject's push_back may move
  // every element of zSubList.
  const int32_t id = AddSubject(aText);
  // A heading number beyond the list names no heading to link from.
  if (id < 0 || aSubID < 0 || aSubID >= Count()) return false;
  (zSubList[static_cast<size_t>(aSubID)].*aList).Add(id);
  return true;
}

bool TSubjectList::AddAlso(int32_t aSubID, std::string_view aText) {
  return xxAddLink(aSubID, aText, &TSubjectListNode::Also);
}
bool TSubjectList::AddWide(int32_t aSubID, std::string_view aText) {
  return xxAddLink(aSubID, aText, &TSubjectListNode::Wide);
}
bool TSubjectList::AddNarrow(int32_t aSubID, std::string_view aText) {
  return xxAddLink(aSubID, aText, &TSubjectListNode::Narrow);
}

const TSubjectListNode* TSubjectList::Node(int32_t aID) const {
  return aID >= 0 && aID < Count() ? &zSubList[static_cast<size_t>(aID)] : nullptr;
}

std::string TSubjectList::SubByID(int32_t aID) const {
  const TSubjectListNode* node = Node(aID);
  return node ? node->Value() : std::string();
}

std::string TSubjectList::FileName(const std::string& aBaseName) const {
  return FolderExists(aBaseName) ? PathJoin(aBaseName, zName + ".lvd") : aBaseName;
}

std::string TSubjectList::SaveToFile(const std::string& aBaseName) {
  std::lock_guard lock(zLock);
  const std::string name = FileName(aBaseName);
  // The document is built with direct pugixml calls under one exclusive XMLlock and stamped once,
  // instead of locking and stamping per attribute.
  TXMLDocument doc = XMLnewDoc("root");
  TXMLNode root = XMLroot(doc);
  {
    std::unique_lock xml(XMLlock());
    for (int32_t i = 0; i < Count(); ++i) {
      const TSubjectListNode& node = zSubList[static_cast<size_t>(i)];
      TXMLNode e = root.append_child("Sub");
      e.append_attribute("i").set_value(i);
      e.append_attribute("s").set_value(node.Value().c_str());
      // Links are written as heading numbers in comma lists, so they stay valid only while the
      // headings keep their positions.
      e.append_attribute("a").set_value(node.Also.CommaText().c_str());
      e.append_attribute("w").set_value(node.Wide.CommaText().c_str());
      e.append_attribute("n").set_value(node.Narrow.CommaText().c_str());
    }
    for (int32_t k = 0; k < zSeeList.Count(); ++k) {
      const std::string term = zSeeList.xxGetVal(k);
      TXMLNode e = root.append_child("See");
      e.append_attribute("i").set_value(zSeeList.xxGetRef(term));
      e.append_attribute("s").set_value(term.c_str());
    }
    XMLstampChanged(root);
  }
  try {
    // The file is written outside XMLlock. The name is returned whether or not the save succeeded.
    XMLsaveFile(doc, name);
  } catch (const ELVException& e) {
    AppLog().Log(0, std::string("Subject List : not saved : ") + e.what());
  }
  return name;
}

std::string TSubjectList::LoadFromFile(const std::string& aBaseName) {
  std::lock_guard lock(zLock);
  const std::string name = FileName(aBaseName);
  // The thesaurus is emptied before the file is checked, so a missing file loads an empty one.
  Clear();
  if (!FileExists(name)) return name;
  TXMLDocument doc = XMLnewDoc("root");
  try {
    XMLloadFile(doc, name);
  } catch (const ELVException& e) {
    // The load stops here, with what was read (nothing); the line says why the thesaurus is short.
    AppLog().Log(0, std::string("Subject List : not loaded : ") + e.what());
    return name;
  }
  const TXMLNode root = XMLroot(doc);
  // Element names match ignoring case, and nodes that are not elements are skipped.
  for (TXMLNode e = root.first_child(); e; e = e.next_sibling()) {
    if (e.type() != pugi::node_element || !SameTextAscii(e.name(), "Sub")) continue;
    // The "i" attribute only filters out negative values. A heading's number comes from AddSubject
    // in element order, so a file from SaveToFile, in number order with distinct texts, gets its
    // numbers back.
    const int32_t i = XMLgetAttrInteger(e, "i", 0);
    const std::string s = XMLgetAttr(e, "s", "");
    if (s.empty() || i < 0) continue;
    TSubjectListNode& node = zSubList[static_cast<size_t>(AddSubject(s))];
    node.Also.SetCommaText(XMLgetAttr(e, "a", ""));
    node.Wide.SetCommaText(XMLgetAttr(e, "w", ""));
    node.Narrow.SetCommaText(XMLgetAttr(e, "n", ""));
  }
  // See elements are read in a second pass, after every Sub element, wherever they stand in the
  // file.
  for (TXMLNode e = root.first_child(); e; e = e.next_sibling()) {
    if (e.type() != pugi::node_element || !SameTextAscii(e.name(), "See")) continue;
    const int32_t i = XMLgetAttrInteger(e, "i", 0);
    const std::string s = XMLgetAttr(e, "s", "");
    if (!s.empty() && i >= 0) AddSee(i, s);
  }
  return name;
}

void TSubjectList::LoadFromAusMARC(const std::string& aFileName) {
  Clear();
  if (!FileExists(aFileName)) return;
  std::lock_guard lock(zLock);
  std::string bytes;
  {
    std::ifstream in(PathOf(aFileName), std::ios::binary);
    // The whole file is read into memory. Its bytes are released once decoded, so the raw and
    // decoded copies are held together only briefly.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string text = DecodeText(bytes);
  bytes = std::string();

  std::vector<std::string_view> pending;
  // The lines are views into text, which outlives every record built here.
  auto processPending = [&] {
    TAusMARCRecord record;
    for (std::string_view line : pending) record.Line(line);
    record.AddTo(*this);
    pending.clear();
  };
  for (std::string_view line : SplitLines(text)) {
    if (TrimView(line).empty() || line[0] == '%') continue;
    // Each "001" line starts a new record, so any lines before the first one join the first
    // record.
    if (TrimView(line.substr(0, 3)) == "001" && !pending.empty()) {
      processPending();
      // Count includes headings added by links, so the progress line follows headings, not
      // records; a count still at 0 also logs.
      if (Count() % 10000 == 0) Progress(std::to_string(Count()));
    }
    pending.push_back(line);
  }
  // An empty file still builds one record; its blank heading adds nothing.
  processPending();
  Progress(std::to_string(Count()) + " records");
}

void TSubjectList::Search(std::string_view aSrchTerm, TXMLNode Results, int32_t aMax) const {
  const std::string term = UpperCaseAscii(TrimView(aSrchTerm));
  XMLclearNode(Results);
  XMLsetAttr(Results, "s", term);
  if (term.empty()) return;
  const bool all = term == "*";
  const int64_t limit = all ? INT64_MAX : aMax;
  int64_t given = 0;
  // An aMax of 0 or less leaves Results with only its "s" attribute.
  if (given >= limit) return;

  // Only headings and see references count toward aMax; link elements do not. With aMax 2 and
  // three matching headings, the third is never visited and the see scan is skipped.
  zSubText.Scan(term, all, [&](size_t id) {
    const TSubjectListNode& node = zSubList[id];
    std::unique_lock xml(XMLlock());
    AppendEntry(Results, "s", 2, node.Value());
    const TIntegerList* links[] = {&node.Also, &node.Wide, &node.Narrow};
    for (int kind = 0; kind < 3; ++kind) {
      for (int32_t k = 0; k < links[kind]->Count(); ++k) {
        // Numbers read from a file may name headings the list does not have.
        if (const TSubjectListNode* linked = Node(links[kind]->xxGetVal(k)))
          AppendEntry(Results, kResultNames[kind], kResultKinds[kind], linked->Value());
      }
    }
    // XMLlock is held per entry, not across the scan.
    return ++given < limit;
  });
  if (given >= limit) return;
  zSeeText.Scan(term, all, [&](size_t k) {
    // A reference from a record without a heading (-1), or to a number the list lacks, names nothing.
    const TSubjectListNode* target = Node(zSeeList.xxGetRef(zSeeList.xxGetVal(static_cast<int32_t>(k))));
    // A skipped see reference does not count toward aMax.
    if (!target) return true;
    std::unique_lock xml(XMLlock());
    AppendEntry(Results, "e", 5, target->Value());
    return ++given < limit;
  });
  std::unique_lock xml(XMLlock());
  // The result node is stamped once, under the exclusive lock that XMLstampChanged requires.
  XMLstampChanged(Results);
}
