#pragma once
// The loaded DVC catalogue and its search. The file is parsed once, and every record's fields
// are kept trimmed, with upper-cased copies of the three searched fields laid end to end, so a
// search scans contiguous memory instead of walking the document; the answers are those of a
// record-by-record test of every field.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/lcStrings.h"
#include "common/lcXMLutils.h"

// Engine values that every resource carries.
struct TResourceMarkers {
  int32_t IDbase = 4000000;
  std::string DispName = "DVC";
  uint16_t EnginePort = 16005;
};

// Match modes of a search word against a field value.
enum TMatchMode : int { mmWholeWord = 0, mmWordPrefix = 1, mmSubstring = 2, mmStartsWith = 3, mmEqual = 4 };

// True when the word matches the value under the mode; both are trimmed and upper-cased (a-z) first.
bool MatchValue(std::string_view word, std::string_view value, int mode);

class TDVCcatalogue {
 public:
  // Parses the file and replaces the catalogue. A file that does not parse raises ELVException
  // naming the file and the parser's message and position; the catalogue is then unchanged.
  void LoadFromFile(const std::string& fileName);
  // Replaces the catalogue by the records of a parsed document.
  void LoadFromDocument(const TXMLDocument& doc);
  void Clear();

  // Every child node of the document element is one record.
  size_t RecordCount() const { return zMediaID.size(); }

  // Appends one "resource" to resultRoot per record that every word matches in a selected field.
  void SearchCatalogue(std::string_view fieldList, const TStringList& words, int mode, uint32_t libVirtualID,
                       const TResourceMarkers& markers, TXMLNode resultRoot) const;

  // True when the word matches at least one field that the field list selects.
  bool WordMatchesRecord(std::string_view word, size_t record, std::string_view fieldList, int mode) const;

 private:
  enum TField { fTitle, fNotes, fSubject, fLink, fDuration, fChannel, fRecordedOn, fFieldCount };
  static constexpr int kSearched = 3;  // title, notes and subject are searched; the rest only copied

  struct TColumn {
    std::string Text;             // trimmed values, back to back
    std::vector<uint32_t> Start;  // RecordCount() + 1 offsets into Text
    std::string_view Value(size_t r) const { return {Text.data() + Start[r], Start[r + 1] - Start[r]}; }
  };
  struct TSearchColumn {
    std::string Upper;  // upper-cased values, each followed by '\0'
    std::vector<std::pair<size_t, uint32_t>> Keys;  // (hash of the equality key, record), sorted
  };
  struct TSelection {
    bool Field[kSearched] = {false, false, false};
    bool Any() const { return Field[0] || Field[1] || Field[2]; }
  };

  static TSelection SelectFields(std::string_view fieldList);
  std::string_view UpperValue(int field, size_t r) const;
  bool MatchesSelected(std::string_view preparedWord, size_t r, const TSelection& sel, int mode) const;
  void ScanField(int field, std::string_view preparedWord, int mode, std::vector<uint32_t>& hits) const;
  void AppendResources(TXMLNode root, const std::vector<uint32_t>& records, uint32_t libVirtualID,
                       const TResourceMarkers& markers) const;

  std::vector<int32_t> zMediaID;
  TColumn zColumns[fFieldCount];
  TSearchColumn zSearch[kSearched];
};
