/*
 * Keeps a parsed catalogue document and answers each search by walking it again. MatchValue
 * compares one word with one field text in a given mode, and WordMatchesRecord tries that against
 * the selected fields. A record qualifies only when every word matches somewhere in it.
 * SearchCatalogue appends a resource element for each qualifying record, and MatchingRecords
 * returns their positions.
 */
#include "bench/LiteralSearch.h"

#include <mutex>

#include "platform/PlatformText.h"

void TLiteralCatalogue::LoadFromFile(const std::string& fileName) {
  TXMLDocument doc = XMLnewDoc("root");
  XMLloadFile(doc, fileName);
  zDoc = doc;
}

// Both sides are trimmed and upper-cased first. The modes are: 0 whole word, with both padded by
// blanks; 1 start of any word; 2 any substring; 3 start of the value; 4 the whole value. With word
// "who" and value "Doctor Who", mode 0 finds " WHO " in " DOCTOR WHO " and returns true, while
// mode 3 finds " WHO" at 7 rather than 0 and returns false. Unknown modes never match.
bool TLiteralCatalogue::MatchValue(const std::string& word, const std::string& value, int mode) {
  const std::string w = UpperCaseAscii(Trim(word));
  const std::string v = UpperCaseAscii(Trim(value));
  switch (mode) {
    case 0:
      return (" " + v + " ").find(" " + w + " ") != std::string::npos;
    case 1:
      return (" " + v).find(" " + w) != std::string::npos;
    case 2:
      return v.find(w) != std::string::npos;
    case 3:
      return (" " + v).find(" " + w) == 0;
    case 4:
      return platform::TextEqualsIgnoreCase(w, v);
    default:
      return false;
  }
}

bool TLiteralCatalogue::WordMatchesRecord(const std::string& word, TXMLNode record, std::string_view fieldList,
                                          int mode) {
  // A field is selected when fieldList contains its name followed by a comma, as in
  // "title,notes,". The first field that matches ends the test.
  if (fieldList.find("title,") != std::string_view::npos &&
      MatchValue(word, XMLgetText(record, "mediatitle", ""), mode))
    return true;
  if (fieldList.find("notes,") != std::string_view::npos &&
      MatchValue(word, XMLgetText(record, "description", ""), mode))
    return true;
  if (fieldList.find("subject,") != std::string_view::npos &&
      MatchValue(word, XMLgetText(record, "dvccategory", ""), mode))
    return true;
  return false;
}

namespace {

// Different words may match in different fields, and an empty word list matches every record.
bool AllWordsMatch(TXMLNode record, std::string_view fieldList, const TStringList& words, int mode) {
  for (const std::string& word : words)
    if (!TLiteralCatalogue::WordMatchesRecord(word, record, fieldList, mode)) return false;
  return true;
}

}  // namespace

std::vector<uint32_t> TLiteralCatalogue::MatchingRecords(std::string_view fieldList, const TStringList& words,
                                                         int mode) const {
  std::vector<uint32_t> found;
  uint32_t index = 0;
  // index counts every child of the root, giving each record's zero-based position in document
  // order.
  for (TXMLNode record = XMLroot(zDoc).first_child(); record; record = record.next_sibling(), ++index)
    if (AllWordsMatch(record, fieldList, words, mode)) found.push_back(index);
  return found;
}

void TLiteralCatalogue::SearchCatalogue(std::string_view fieldList, const TStringList& words, int mode,
                                        uint32_t libVirtualID, const TResourceMarkers& markers,
                                        TXMLNode resultRoot) const {
  TXMLNode top = XMLroot(zDoc);
  for (TXMLNode record = top.first_child(); record; record = record.next_sibling())
    if (AllWordsMatch(record, fieldList, words, mode)) AppendResource(resultRoot, record, libVirtualID, markers);
}

void TLiteralCatalogue::AppendResource(TXMLNode root, TXMLNode record, uint32_t libVirtualID,
                                       const TResourceMarkers& m) {
  const int32_t mediaID = XMLgetInteger(record, "dvcmediaid", 0);
  // The sum is done unsigned and cast back, so large values wrap rather than overflow a signed
  // int; IDbase 1000 and mediaID 5 give 1005. A record without dvcmediaid counts as 0.
  const int32_t id = static_cast<int32_t>(static_cast<uint32_t>(m.IDbase) + static_cast<uint32_t>(mediaID));
  const int32_t libID = -static_cast<int32_t>(m.EnginePort);
  TXMLNode res;
  {
    // Only the append to the shared result root is made under XMLlock; the setters that follow
    // change only the new node.
    std::unique_lock lock(XMLlock());
    res = root.append_child("resource");
  }
  XMLsetAttrInteger(res, "ID", id);
  XMLsetAttrInteger(res, "CC", id);
  XMLsetAttrInteger(res, "LibID", libID);
  XMLsetAttr(res, "LibMkr", m.DispName);
  XMLsetAttrInteger(res, "LocID", libID);
  XMLsetAttr(res, "LocMkr", m.DispName);
  XMLsetAttrInteger(res, "Status", 6);
  XMLsetText(res, "gmd", "DVC");
  XMLsetInteger(res, "ID", id);
  XMLsetText(res, "library", std::to_string(libVirtualID));
  XMLsetText(res, "location", std::to_string(libVirtualID));
  XMLsetText(res, "dewey", "DVC-" + std::to_string(mediaID));
  // Fields the record lacks are written as empty text.
  XMLsetText(res, "title", XMLgetText(record, "mediatitle", ""));
  XMLsetText(res, "subject", XMLgetText(record, "dvccategory", ""));
  XMLsetText(res, "notes", XMLgetText(record, "description", ""));
  XMLsetText(res, "url", XMLgetText(record, "dvclink", ""));
  XMLsetText(res, "extent", XMLgetText(record, "duration", ""));
  XMLsetText(res, "publisher", XMLgetText(record, "recordedchannel", ""));
  XMLsetText(res, "date", XMLgetText(record, "recordedon", ""));
}
