#pragma once
// The catalogue search done the slow, obvious way: the parsed document is kept as it is and
// every search walks it record by record, reading each field through the XML helpers (child
// look-up by name ignoring case, under the shared lock) and padding, upper-casing and searching
// copies of the texts. Nothing is prepared in advance. It is the yardstick for TDVCcatalogue:
// the differential test demands identical result documents, the benchmark reports the speed-up.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/lcStrings.h"
#include "common/lcXMLutils.h"
#include "engine/DVCcatalogue.h"

class TLiteralCatalogue {
 public:
  void LoadFromFile(const std::string& fileName);
  // Keeps a reference to the document; the caller must not change it while searches run.
  void LoadFromDocument(const TXMLDocument& doc) { zDoc = doc; }

  void SearchCatalogue(std::string_view fieldList, const TStringList& words, int mode, uint32_t libVirtualID,
                       const TResourceMarkers& markers, TXMLNode resultRoot) const;

  // The indexes of the records the search would answer with, in catalogue order.
  std::vector<uint32_t> MatchingRecords(std::string_view fieldList, const TStringList& words, int mode) const;

  static bool WordMatchesRecord(const std::string& word, TXMLNode record, std::string_view fieldList, int mode);
  static bool MatchValue(const std::string& word, const std::string& value, int mode);

 private:
  static void AppendResource(TXMLNode root, TXMLNode record, uint32_t libVirtualID, const TResourceMarkers& m);

  TXMLDocument zDoc;
};
