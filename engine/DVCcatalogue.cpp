#include "engine/DVCcatalogue.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <mutex>

#include "common/lcExceptions.h"
#include "platform/PlatformText.h"

namespace {

const char* const kFieldNames[] = {"mediatitle", "description", "dvccategory", "dvclink",
                                   "duration",   "recordedchannel", "recordedon"};

// A field's text: trimmed; empty when the element is missing, empty, or holds anything other
// than one text node (odd fields read as empty rather than failing every search).
std::string_view FieldText(TXMLNode record, const char* name) {
  TXMLNode child = XMLfindChild(record, name);
  if (!child || !XMLisTextElement(child)) return {};
  return TrimView(child.first_child().value());
}

// A 32-bit integer in the XML helpers' written form (decimal, "-" for negatives), without
// allocating.
class TNumberText {
 public:
  explicit TNumberText(int32_t v) {
    zLen = static_cast<size_t>(std::to_chars(zBuf, zBuf + sizeof zBuf, v).ptr - zBuf);
  }
  operator std::string_view() const { return {zBuf, zLen}; }

 private:
  char zBuf[12];
  size_t zLen = 0;
};

// What XMLsetAttrRaw and XMLsetText do on a new element, without the lock and the stamp (the
// caller holds the one and does the other). An empty text leaves the child empty.
void AppendAttr(TXMLNode node, const char* name, std::string_view text) {
  node.append_attribute(name).set_value(text.data(), text.size());
}
void AppendText(TXMLNode node, const char* name, std::string_view text) {
  TXMLNode child = node.append_child(name);
  if (!text.empty()) child.append_child(pugi::node_pcdata).set_value(text.data(), text.size());
}

std::string PrepareWord(std::string_view word) { return UpperCaseAscii(TrimView(word)); }

// Occurrences of w in v at p; whole-word and prefix modes need a blank (or the value's edge)
// on the sides the mode names, exactly as when both are padded with blanks and searched.
bool MatchPrepared(std::string_view w, std::string_view v, int mode) {
  switch (mode) {
    case mmWholeWord:
    case mmWordPrefix:
      for (size_t p = v.find(w); p != std::string_view::npos; p = p < v.size() ? v.find(w, p + 1) : std::string_view::npos) {
        bool before = p == 0 || v[p - 1] == ' ';
        bool after = mode == mmWordPrefix || p + w.size() == v.size() || v[p + w.size()] == ' ';
        if (before && after) return true;
      }
      return false;
    case mmSubstring:
      return v.find(w) != std::string_view::npos;
    case mmStartsWith:
      return v.substr(0, w.size()) == w;
    case mmEqual:
      return platform::TextEqualsIgnoreCase(w, v);
    default:
      return false;
  }
}

}  // namespace

bool MatchValue(std::string_view word, std::string_view value, int mode) {
  return MatchPrepared(PrepareWord(word), PrepareWord(value), mode);
}

void TDVCcatalogue::Clear() {
  zMediaID.clear();
  for (TColumn& c : zColumns) c = TColumn{};
  for (TSearchColumn& s : zSearch) s = TSearchColumn{};
}

void TDVCcatalogue::LoadFromFile(const std::string& fileName) {
  TXMLDocument doc = XMLnewDoc("root");
  XMLloadFile(doc, fileName);
  LoadFromDocument(doc);
}

void TDVCcatalogue::LoadFromDocument(const TXMLDocument& doc) {
  TXMLNode top = XMLroot(doc);
  std::vector<TXMLNode> records;
  for (TXMLNode r = top.first_child(); r; r = r.next_sibling()) records.push_back(r);

  TDVCcatalogue next;
  next.zMediaID.reserve(records.size());
  size_t total[fFieldCount] = {};
  for (TXMLNode r : records)
    for (int f = 0; f < fFieldCount; ++f) total[f] += FieldText(r, kFieldNames[f]).size();
  for (int f = 0; f < fFieldCount; ++f) {
    if (total[f] + records.size() >= UINT32_MAX) throw ELVException("The catalogue is too large");
    next.zColumns[f].Text.reserve(total[f]);
    next.zColumns[f].Start.reserve(records.size() + 1);
    next.zColumns[f].Start.push_back(0);
    if (f < kSearched) next.zSearch[f].Upper.reserve(total[f] + records.size());
  }

  for (size_t i = 0; i < records.size(); ++i) {
    TXMLNode r = records[i];
    next.zMediaID.push_back(XMLtoIntDef(FieldText(r, "dvcmediaid"), 0));
    for (int f = 0; f < fFieldCount; ++f) {
      std::string_view v = FieldText(r, kFieldNames[f]);
      TColumn& col = next.zColumns[f];
      col.Text.append(v);
      col.Start.push_back(static_cast<uint32_t>(col.Text.size()));
      if (f < kSearched) {
        TSearchColumn& s = next.zSearch[f];
        std::string upper = UpperCaseAscii(v);
        s.Upper.append(upper);
        s.Upper.push_back('\0');
        s.Keys.emplace_back(std::hash<std::string>{}(platform::CaseInsensitiveKey(upper)), static_cast<uint32_t>(i));
      }
    }
  }
  for (TSearchColumn& s : next.zSearch) std::sort(s.Keys.begin(), s.Keys.end());
  *this = std::move(next);
}

TDVCcatalogue::TSelection TDVCcatalogue::SelectFields(std::string_view fieldList) {
  // A plain substring test: "subtitle," selects the title too.
  TSelection sel;
  sel.Field[fTitle] = fieldList.find("title,") != std::string_view::npos;
  sel.Field[fNotes] = fieldList.find("notes,") != std::string_view::npos;
  sel.Field[fSubject] = fieldList.find("subject,") != std::string_view::npos;
  return sel;
}

std::string_view TDVCcatalogue::UpperValue(int field, size_t r) const {
  const TColumn& col = zColumns[field];
  size_t begin = col.Start[r] + r, len = col.Start[r + 1] - col.Start[r];
  return {zSearch[field].Upper.data() + begin, len};
}

bool TDVCcatalogue::MatchesSelected(std::string_view w, size_t r, const TSelection& sel, int mode) const {
  for (int f = 0; f < kSearched; ++f)
    if (sel.Field[f] && MatchPrepared(w, UpperValue(f, r), mode)) return true;
  return false;
}

bool TDVCcatalogue::WordMatchesRecord(std::string_view word, size_t record, std::string_view fieldList,
                                      int mode) const {
  return MatchesSelected(PrepareWord(word), record, SelectFields(fieldList), mode);
}

void TDVCcatalogue::ScanField(int field, std::string_view w, int mode, std::vector<uint32_t>& hits) const {
  const size_t n = RecordCount();
  if (mode == mmEqual) {
    // Equal values have equal keys: look the key up, then compare each candidate exactly.
    const auto& keys = zSearch[field].Keys;
    size_t h = std::hash<std::string>{}(platform::CaseInsensitiveKey(w));
    auto lo = std::lower_bound(keys.begin(), keys.end(), std::make_pair(h, uint32_t{0}));
    for (auto it = lo; it != keys.end() && it->first == h; ++it)
      if (MatchPrepared(w, UpperValue(field, it->second), mode)) hits.push_back(it->second);
    return;
  }
  if (w.empty() || w.find('\0') != std::string_view::npos) {
    for (size_t r = 0; r < n; ++r)
      if (MatchPrepared(w, UpperValue(field, r), mode)) hits.push_back(static_cast<uint32_t>(r));
    return;
  }
  // Every mode from 0 to 3 needs the word inside the value (mode 3 at its start): scan for it,
  // then test the record it falls in and go on after that record.
  const std::string& buf = zSearch[field].Upper;
  const std::vector<uint32_t>& start = zColumns[field].Start;
  auto upperStart = [&](size_t r) { return start[r] + r; };
  size_t pos = 0, r = 0;
  while (pos < buf.size()) {
    const char* p = platform::FindBytes(buf.data() + pos, buf.size() - pos, w.data(), w.size());
    if (!p) break;
    size_t at = static_cast<size_t>(p - buf.data());
    size_t lo = r, hi = n;  // last record whose values begin at or before the hit
    while (hi - lo > 1) {
      size_t mid = lo + (hi - lo) / 2;
      if (upperStart(mid) <= at) lo = mid;
      else hi = mid;
    }
    r = lo;
    if (MatchPrepared(w, UpperValue(field, r), mode)) hits.push_back(static_cast<uint32_t>(r));
    pos = upperStart(r + 1);
    ++r;
    if (r >= n) break;
  }
}

void TDVCcatalogue::SearchCatalogue(std::string_view fieldList, const TStringList& words, int mode,
                                    uint32_t libVirtualID, const TResourceMarkers& markers,
                                    TXMLNode resultRoot) const {
  const size_t n = RecordCount();
  std::vector<uint32_t> matches;
  if (words.empty()) {
    matches.resize(n);
    for (size_t r = 0; r < n; ++r) matches[r] = static_cast<uint32_t>(r);
    AppendResources(resultRoot, matches, libVirtualID, markers);
    return;
  }
  const TSelection sel = SelectFields(fieldList);
  if (!sel.Any() || mode < mmWholeWord || mode > mmEqual) return;

  std::vector<std::string> prepared;
  prepared.reserve(words.size());
  for (const std::string& w : words) prepared.push_back(PrepareWord(w));

  // The first word narrows the records; the others are tested only on what it found.
  std::vector<uint32_t> hits;
  int scanned = 0;
  for (int f = 0; f < kSearched; ++f)
    if (sel.Field[f]) {
      ScanField(f, prepared[0], mode, hits);
      ++scanned;
    }
  if (scanned > 1) {
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  }
  for (uint32_t r : hits) {
    bool all = true;
    for (size_t k = 1; k < prepared.size() && all; ++k) all = MatchesSelected(prepared[k], r, sel, mode);
    if (all) matches.push_back(r);
  }
  AppendResources(resultRoot, matches, libVirtualID, markers);
}

void TDVCcatalogue::AppendResources(TXMLNode root, const std::vector<uint32_t>& records, uint32_t libVirtualID,
                                    const TResourceMarkers& m) const {
  // Each resource is built in one hold of the writer lock and the root is stamped once, after
  // the last one, instead of going through a setter per value: every setter takes the lock,
  // reads the clock and searches the new element's children by name, and at a few hundred hits
  // that cost more than the whole scan. The element is the one the setters would build: a new
  // element, so every attribute and child is appended, in the setters' order, and the child
  // names differ even ignoring case.
  if (records.empty()) return;
  if (!root) throw ELVException("XML node is missing");
  const std::string library = std::to_string(libVirtualID);
  const std::string_view dispName = TrimView(m.DispName);
  const TNumberText libID(-static_cast<int32_t>(m.EnginePort));
  for (uint32_t r : records) {
    const int32_t mediaID = zMediaID[r];
    const TNumberText id(static_cast<int32_t>(static_cast<uint32_t>(m.IDbase) + static_cast<uint32_t>(mediaID)));
    const std::string dewey = "DVC-" + std::to_string(mediaID);
    std::unique_lock lock(XMLlock());
    TXMLNode res = root.append_child("resource");
    AppendAttr(res, "ID", id);
    AppendAttr(res, "CC", id);
    AppendAttr(res, "LibID", libID);
    AppendAttr(res, "LibMkr", dispName);
    AppendAttr(res, "LocID", libID);
    AppendAttr(res, "LocMkr", dispName);
    AppendAttr(res, "Status", "6");
    AppendText(res, "gmd", "DVC");
    AppendText(res, "ID", id);
    AppendText(res, "library", library);
    AppendText(res, "location", library);
    AppendText(res, "dewey", dewey);
    AppendText(res, "title", zColumns[fTitle].Value(r));
    AppendText(res, "subject", zColumns[fSubject].Value(r));
    AppendText(res, "notes", zColumns[fNotes].Value(r));
    AppendText(res, "url", zColumns[fLink].Value(r));
    AppendText(res, "extent", zColumns[fDuration].Value(r));
    AppendText(res, "publisher", zColumns[fChannel].Value(r));
    AppendText(res, "date", zColumns[fRecordedOn].Value(r));
  }
  std::unique_lock lock(XMLlock());
  XMLstampChanged(root);
}
