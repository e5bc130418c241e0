#pragma once
// The loaded DVC catalogue and its search. The file is parsed once; every record's fields are
// kept trimmed, and the three searched fields also upper-cased and indexed (TDVCfieldIndex), so
// a search looks up each word's candidates instead of walking the document. The answers are
// those of a record-by-record test of every field.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/lcStrings.h"
#include "common/lcXMLutils.h"
#include "engine/DVCfieldIndex.h"

// Engine values that every resource carries.
struct TResourceMarkers {
  int32_t IDbase = 4000000;
  std::string DispName = "DVC";
  uint16_t EnginePort = 16005;
};

// True when the word matches the value under the mode; both are trimmed and upper-cased (a-z) first.
bool MatchValue(std::string_view word, std::string_view value, int mode);

class TDVCcatalogue {
 public:
  // Parses the file and replaces the catalogue. A file that does not parse, or that needs more
  // memory than there is, raises ELVException naming the file (and the parser's message and
  // position); the catalogue is then unchanged. The index may take as many bytes as the file
  // has; values that would not fit (the longest first) are read at every search instead.
  void LoadFromFile(const std::string& fileName);
  // Replaces the catalogue by the records of a parsed document; the index may take indexBudget
  // bytes.
  void LoadFromDocument(const TXMLDocument& doc, uint64_t indexBudget = UINT64_MAX);
  void Clear();

  // Every child node of the document element is one record.
  size_t RecordCount() const { return zLayout.size() / kLayout - 1; }
  // Memory the index's position lists take.
  uint64_t IndexBytes() const;

  // How the records are looked for: through the index where it pays (the engine's way);
  // through the index wherever a word allows it, every word looked up and intersected (so that
  // tests exercise the index itself); or the way the engine searched before it had one, scanning
  // the fields for the first word and testing the others on what it found (the yardstick of the
  // benchmark).
  enum TSearchPath { spPlanned, spIndex, spScan };

  // Appends one "resource" to resultRoot per record that every word matches in a selected field.
  void SearchCatalogue(std::string_view fieldList, const TStringList& words, int mode, uint32_t libVirtualID,
                       const TResourceMarkers& markers, TXMLNode resultRoot, TSearchPath path = spPlanned) const;

  // True when the word matches at least one field that the field list selects.
  bool WordMatchesRecord(std::string_view word, size_t record, std::string_view fieldList, int mode) const;
  // The records, ascending, that every word matches in a selected field: those SearchCatalogue
  // answers with.
  std::vector<uint32_t> FindRecords(std::string_view fieldList, const TStringList& words, int mode,
                                    TSearchPath path = spPlanned) const;

 private:
  enum TField { fTitle, fNotes, fSubject, fLink, fDuration, fChannel, fRecordedOn, fFieldCount };
  static constexpr int kSearched = 3;  // title, notes and subject are searched; the rest only copied

  // Per record: its media id, then where each field starts in zText.
  static constexpr size_t kLayout = 1 + fFieldCount;
  struct TSelection {
    bool Field[kSearched] = {false, false, false};
    bool Any() const { return Field[0] || Field[1] || Field[2]; }
  };

  static TSelection SelectFields(std::string_view fieldList);
  void ReadRecords(const TXMLDocument& doc);
  void BuildIndex(uint64_t budget);
  bool MatchesSelected(std::string_view preparedWord, size_t r, const TSelection& sel, int mode) const;
  std::vector<uint32_t> FindWord(const TDVCfieldIndex::TPlan (&plans)[kSearched], const TSelection& sel) const;
  std::vector<uint32_t> ScanWord(std::string_view preparedWord, const TSelection& sel, int mode) const;
  void AppendResources(TXMLNode root, const std::vector<uint32_t>& records, uint32_t libVirtualID,
                       const TResourceMarkers& markers) const;

  int32_t MediaID(size_t r) const { return static_cast<int32_t>(zLayout[r * kLayout]); }
  std::string_view Field(size_t r, int f) const {
    const uint32_t* at = &zLayout[r * kLayout + 1 + f];
    return {zText.data() + at[0], at[f + 1 < fFieldCount ? 1 : 2] - at[0]};
  }

  // The fields of every record as read (trimmed), one record after another, so that a resource
  // is written from two places in memory instead of one per field; the layout ends with one
  // more record's worth whose first start is the end of zText.
  std::string zText;
  std::vector<uint32_t> zLayout = std::vector<uint32_t>(kLayout, 0);
  TDVCfieldIndex zIndex[kSearched];
};
