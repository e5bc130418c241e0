#include "engine/DVCcatalogue.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <new>
#include <stdexcept>

#include "common/lcExceptions.h"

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

// What testing one word on one field of one record costs, in the units of TDVCfieldIndex's
// plans (nanoseconds): a record found by an earlier word is tested directly when that is
// cheaper than looking the word up.
constexpr double kPerFieldTest = 150;

// Ascending lists, each without repeats, united and intersected.
std::vector<uint32_t> Union(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  std::vector<uint32_t> out;
  out.reserve(a.size() + b.size());
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}
std::vector<uint32_t> Intersection(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  std::vector<uint32_t> out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

}  // namespace

bool MatchValue(std::string_view word, std::string_view value, int mode) {
  return MatchPreparedValue(PrepareWord(word), PrepareWord(value), mode);
}

void TDVCcatalogue::Clear() { *this = TDVCcatalogue(); }

void TDVCcatalogue::LoadFromFile(const std::string& fileName) {
  try {
    TDVCcatalogue next;
    {
      TXMLDocument doc = XMLnewDoc("root");
      XMLloadFile(doc, fileName);
      next.ReadRecords(doc);
    }
    // The document is gone before the index is built, so the two never take memory at once.
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(std::u8string(fileName.begin(), fileName.end()), ec);
    next.BuildIndex(ec ? UINT64_MAX : static_cast<uint64_t>(size));
    *this = std::move(next);
  } catch (const std::bad_alloc&) {
    throw ELVException(fileName + ": not enough memory to load the catalogue");
  } catch (const std::length_error&) {
    throw ELVException(fileName + ": not enough memory to load the catalogue");
  }
}

void TDVCcatalogue::LoadFromDocument(const TXMLDocument& doc, uint64_t indexBudget) {
  TDVCcatalogue next;
  next.ReadRecords(doc);
  next.BuildIndex(indexBudget);
  *this = std::move(next);
}

void TDVCcatalogue::ReadRecords(const TXMLDocument& doc) {
  TXMLNode top = XMLroot(doc);
  std::vector<TXMLNode> records;
  for (TXMLNode r = top.first_child(); r; r = r.next_sibling()) records.push_back(r);

  size_t total[fFieldCount] = {}, all = 0;
  for (TXMLNode r : records)
    for (int f = 0; f < fFieldCount; ++f) total[f] += FieldText(r, kFieldNames[f]).size();
  for (int f = 0; f < fFieldCount; ++f) {
    all += total[f];
    // The searched fields' texts also hold a separator per value, and some padding.
    if (total[f] + records.size() + 16 >= UINT32_MAX) throw ELVException("The catalogue is too large");
    if (f < kSearched) zIndex[f].Reserve(records.size(), total[f]);
  }
  if (all >= UINT32_MAX) throw ELVException("The catalogue is too large");
  zText.reserve(all);
  zLayout.clear();
  zLayout.reserve((records.size() + 1) * kLayout);

  for (TXMLNode r : records) {
    zLayout.push_back(static_cast<uint32_t>(XMLtoIntDef(FieldText(r, "dvcmediaid"), 0)));
    for (int f = 0; f < fFieldCount; ++f) {
      std::string_view v = FieldText(r, kFieldNames[f]);
      zLayout.push_back(static_cast<uint32_t>(zText.size()));
      zText.append(v);
      if (f < kSearched) zIndex[f].Add(v);
    }
  }
  zLayout.push_back(0);
  zLayout.insert(zLayout.end(), fFieldCount, static_cast<uint32_t>(zText.size()));
}

void TDVCcatalogue::BuildIndex(uint64_t budget) {
  // Each indexed byte (a value's bytes and its separator) takes one position of four bytes.
  const uint64_t positions = budget / sizeof(uint32_t);
  uint64_t total = 0;
  for (const TDVCfieldIndex& x : zIndex) total += x.TextBytes();
  size_t longest = SIZE_MAX;
  if (total > positions) {
    // Index the shortest values, as many as fit; the longest are read at every search.
    std::vector<uint32_t> lengths;
    lengths.reserve(RecordCount() * kSearched);
    for (const TDVCfieldIndex& x : zIndex)
      for (size_t r = 0; r < x.RecordCount(); ++r) lengths.push_back(static_cast<uint32_t>(x.Value(r).size()));
    std::sort(lengths.begin(), lengths.end());
    uint64_t used = 0;
    longest = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
      used += lengths[i] + 1;
      if (used > positions) break;
      if (i + 1 == lengths.size() || lengths[i + 1] != lengths[i]) longest = lengths[i];
    }
  }
  for (TDVCfieldIndex& x : zIndex) x.Finish(longest);
}

uint64_t TDVCcatalogue::IndexBytes() const {
  uint64_t positions = 0;
  for (const TDVCfieldIndex& x : zIndex) positions += x.IndexedPositions();
  return positions * sizeof(uint32_t);
}

TDVCcatalogue::TSelection TDVCcatalogue::SelectFields(std::string_view fieldList) {
  // A plain substring test: "subtitle," selects the title too.
  TSelection sel;
  sel.Field[fTitle] = fieldList.find("title,") != std::string_view::npos;
  sel.Field[fNotes] = fieldList.find("notes,") != std::string_view::npos;
  sel.Field[fSubject] = fieldList.find("subject,") != std::string_view::npos;
  return sel;
}

bool TDVCcatalogue::MatchesSelected(std::string_view w, size_t r, const TSelection& sel, int mode) const {
  for (int f = 0; f < kSearched; ++f)
    if (sel.Field[f] && MatchPreparedValue(w, zIndex[f].Value(r), mode)) return true;
  return false;
}

bool TDVCcatalogue::WordMatchesRecord(std::string_view word, size_t record, std::string_view fieldList,
                                      int mode) const {
  return MatchesSelected(PrepareWord(word), record, SelectFields(fieldList), mode);
}

std::vector<uint32_t> TDVCcatalogue::FindWord(const TDVCfieldIndex::TPlan (&plans)[kSearched],
                                              const TSelection& sel) const {
  std::vector<uint32_t> found, more;
  for (int f = 0; f < kSearched; ++f) {
    if (!sel.Field[f]) continue;
    more.clear();
    zIndex[f].Find(plans[f], more);
    found = found.empty() ? std::move(more) : Union(found, more);
  }
  return found;
}

std::vector<uint32_t> TDVCcatalogue::ScanWord(std::string_view w, const TSelection& sel, int mode) const {
  std::vector<uint32_t> found, more;
  for (int f = 0; f < kSearched; ++f) {
    if (!sel.Field[f]) continue;
    more.clear();
    zIndex[f].Scan(w, mode, more);
    found = found.empty() ? std::move(more) : Union(found, more);
  }
  return found;
}

std::vector<uint32_t> TDVCcatalogue::FindRecords(std::string_view fieldList, const TStringList& words, int mode,
                                                 TSearchPath path) const {
  std::vector<uint32_t> found;
  if (words.empty()) {
    found.resize(RecordCount());
    for (size_t r = 0; r < found.size(); ++r) found[r] = static_cast<uint32_t>(r);
    return found;
  }
  const TSelection sel = SelectFields(fieldList);
  if (!sel.Any() || mode < mmWholeWord || mode > mmEqual) return found;

  std::vector<std::string> prepared;
  prepared.reserve(words.size());
  for (const std::string& w : words) prepared.push_back(PrepareWord(w));
  size_t selected = 0;
  for (bool on : sel.Field) selected += on;

  auto filter = [&](std::string_view w) {
    std::erase_if(found, [&](uint32_t r) { return !MatchesSelected(w, r, sel, mode); });
  };
  if (path == spScan) {
    found = ScanWord(prepared[0], sel, mode);
    for (size_t k = 1; k < prepared.size() && !found.empty(); ++k) filter(prepared[k]);
    return found;
  }
  // Every word must match, in any order, so a word given twice asks nothing new.
  std::sort(prepared.begin(), prepared.end());
  prepared.erase(std::unique(prepared.begin(), prepared.end()), prepared.end());

  // The cheapest word first; each later word either tests the records found so far or, when
  // looking it up costs less than that, is looked up and intersected.
  struct TWordPlan {
    TDVCfieldIndex::TPlan Plans[kSearched];
    double Cost = 0;
  };
  std::vector<TWordPlan> plans(prepared.size());
  for (size_t k = 0; k < prepared.size(); ++k)
    for (int f = 0; f < kSearched; ++f)
      if (sel.Field[f]) {
        plans[k].Plans[f] = zIndex[f].Plan(prepared[k], mode, path == spIndex);
        plans[k].Cost += plans[k].Plans[f].Cost;
      }
  std::vector<size_t> order(prepared.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return plans[a].Cost < plans[b].Cost; });

  found = FindWord(plans[order[0]].Plans, sel);
  for (size_t i = 1; i < order.size() && !found.empty(); ++i) {
    const size_t k = order[i];
    const double testing = static_cast<double>(found.size() * selected) * kPerFieldTest;
    if (testing <= plans[k].Cost && path != spIndex) filter(prepared[k]);
    else found = Intersection(found, FindWord(plans[k].Plans, sel));
  }
  return found;
}

void TDVCcatalogue::SearchCatalogue(std::string_view fieldList, const TStringList& words, int mode,
                                    uint32_t libVirtualID, const TResourceMarkers& markers, TXMLNode resultRoot,
                                    TSearchPath path) const {
  AppendResources(resultRoot, FindRecords(fieldList, words, mode, path), libVirtualID, markers);
}

void TDVCcatalogue::AppendResources(TXMLNode root, const std::vector<uint32_t>& records, uint32_t libVirtualID,
                                    const TResourceMarkers& m) const {
  // The resources are built a batch at a time in one hold of the writer lock (two searches
  // building results at once then hand the lock over a few times, not once per resource, and
  // nobody waits long), and the root is stamped once, after the last one, instead of going
  // through a setter per value: every setter takes the lock, reads the clock and searches the
  // new element's children by name, and at a few hundred hits that costs more than the search.
  // The element is the one the setters would build: a new element, so every attribute and child
  // is appended, in the setters' order, and the child names differ even ignoring case.
  constexpr size_t kBatch = 64;
  if (records.empty()) return;
  if (!root) throw ELVException("XML node is missing");
  const std::string library = std::to_string(libVirtualID);
  const std::string_view dispName = TrimView(m.DispName);
  const TNumberText libID(-static_cast<int32_t>(m.EnginePort));
  std::unique_lock lock(XMLlock(), std::defer_lock);
  for (size_t i = 0; i < records.size(); ++i) {
    const uint32_t r = records[i];
    const int32_t mediaID = MediaID(r);
    const TNumberText id(static_cast<int32_t>(static_cast<uint32_t>(m.IDbase) + static_cast<uint32_t>(mediaID)));
    const std::string dewey = "DVC-" + std::to_string(mediaID);
    if (i % kBatch == 0) {
      if (lock.owns_lock()) lock.unlock();
      lock.lock();
    }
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
    AppendText(res, "title", Field(r, fTitle));
    AppendText(res, "subject", Field(r, fSubject));
    AppendText(res, "notes", Field(r, fNotes));
    AppendText(res, "url", Field(r, fLink));
    AppendText(res, "extent", Field(r, fDuration));
    AppendText(res, "publisher", Field(r, fChannel));
    AppendText(res, "date", Field(r, fRecordedOn));
  }
  if (!lock.owns_lock()) lock.lock();
  XMLstampChanged(root);
}
