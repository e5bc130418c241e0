#pragma once
// One searched field of the catalogue, ready for searching: its values trimmed and upper-cased
// (a to z only), laid end to end between '\0' separators, a positional trigram index over those
// bytes, and hashed keys of the whole values for the equality mode.
//
// Modes 0 to 3 all look for the word inside the value with something around it: a blank or the
// value's edge before it (modes 0 and 1) and after it (mode 0), or the value's start (mode 3).
// With a '\0' before and after every value each of these is a search for one pattern of bytes:
// "\0" before the word stands for the value's start, " " or "\0" for a blank or an edge. The
// index lists, for every three bytes, the positions where they stand, ascending; a pattern's
// candidates are the positions of its rarest three bytes, narrowed by its next rarest three at
// the same distance, and each candidate is checked against the text before its record counts.
// Where that would cost more than reading the whole field (a word of one or two letters, a word
// in nearly every value) the field is scanned instead; both give the same records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Match modes of a search word against a field value.
enum TMatchMode : int { mmWholeWord = 0, mmWordPrefix = 1, mmSubstring = 2, mmStartsWith = 3, mmEqual = 4 };

// True when the word matches the value under the mode; both are already trimmed and upper-cased.
bool MatchPreparedValue(std::string_view word, std::string_view value, int mode);

class TDVCfieldIndex {
 public:
  TDVCfieldIndex();

  // Building: Reserve, Add every record's trimmed value in record order, then Finish.
  void Reserve(size_t records, size_t bytes);
  void Add(std::string_view value);
  // Indexes the values of at most longestIndexed bytes; longer ones are read at every search.
  void Finish(size_t longestIndexed);

  size_t RecordCount() const { return zStart.size() - 1; }
  // The record's value, upper-cased.
  std::string_view Value(size_t r) const { return {zText.data() + zStart[r], zStart[r + 1] - zStart[r] - 1}; }
  // Bytes of the values and how many of them the index holds positions of.
  size_t TextBytes() const { return zTextEnd; }
  size_t IndexedPositions() const { return zPostings.size(); }

  // A word as a pattern of bytes: the word, with what must stand before and after it.
  struct TPattern {
    enum TEdge : uint8_t { eNone, eValueStart, eBlankOrEdge };
    std::string_view Word;
    TEdge Lead = eNone;
    bool Trail = false;  // a blank or the value's end after the word
    size_t Size() const { return (Lead != eNone) + Word.size() + Trail; }
  };

  // How to find the records a word matches in this field, and roughly what that costs (in
  // nanoseconds on the machines this runs on; only the comparison between plans matters).
  struct TPlan {
    enum TKind : uint8_t { pkNothing, pkScan, pkIndex, pkEqual };
    TKind Kind = pkNothing;
    double Cost = 0;
    std::string_view Word;  // trimmed and upper-cased; must outlive the plan
    int Mode = 0;
    // pkIndex: the pattern; where its grams start, in the order their lists are intersected
    // (none for a pattern of two bytes, whose lists are those of every gram starting with
    // them); whether candidates that pass every one of them are matches without a check.
    TPattern Pattern;
    std::vector<uint32_t> Grams;
    bool Exact = false;
    std::pair<size_t, size_t> Keys{0, 0};  // pkEqual: range of zKeys with the word's hash
  };
  // indexWherePossible takes the index for every word it can narrow, whatever the cost: for tests
  // that must go through the index.
  TPlan Plan(std::string_view preparedWord, int mode, bool indexWherePossible = false) const;
  // Appends the records whose value the word matches, ascending.
  void Find(const TPlan& plan, std::vector<uint32_t>& records) const;
  // The same answers by reading every value: for words the index cannot narrow, and as the
  // yardstick the index is measured against.
  void Scan(std::string_view preparedWord, int mode, std::vector<uint32_t>& records) const;

 private:
  static constexpr size_t kPad = 2;  // '\0' bytes after the last separator, so every position starts a gram

  using TRanges = std::vector<std::pair<uint32_t, uint32_t>>;  // of zPostings
  static constexpr size_t kMaxBuckets = 256;  // two choices of a first byte, any third byte
  uint32_t Bucket(uint32_t key) const;
  size_t Buckets(const TPattern& p, size_t offset, size_t length, uint32_t (&out)[kMaxBuckets]) const;
  TRanges Lists(const TPattern& p, size_t offset, size_t length) const;
  size_t CountAt(const TPattern& p, size_t offset) const;
  uint32_t RecordAt(size_t position) const;
  bool Verify(const TPattern& p, size_t start) const;
  void SearchIndex(const TPlan& plan, std::vector<uint32_t>& records) const;
  void ScanRecords(const std::vector<uint32_t>& candidates, std::string_view word, int mode,
                   std::vector<uint32_t>& records) const;

  std::string zText;             // "\0" value "\0" value ... "\0", then kPad more '\0'
  size_t zTextEnd = 1;           // zText.size() without the padding
  std::vector<uint32_t> zStart;  // RecordCount() + 1: where each value starts; the last is zTextEnd
  std::vector<uint32_t> zBlock;  // record at each 256-byte block's first position, for RecordAt
  int zTableBits = 0;            // buckets: one per gram when all key bits fit, else hashed
  std::vector<uint32_t> zOffsets;   // bucket -> first entry in zPostings; one more at the end
  std::vector<uint32_t> zPostings;  // positions in zText, ascending within each bucket
  std::vector<uint32_t> zUnindexed;  // records whose value is too long for the index, ascending
  size_t zUnindexedBytes = 0;
  std::vector<std::pair<size_t, uint32_t>> zKeys;  // (hash of the equality key, record), sorted
};
