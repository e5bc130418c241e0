#include "engine/DVCfieldIndex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>

#include "platform/PlatformText.h"

namespace {

// What the steps of a search cost, in nanoseconds as measured with bench_search on a small
// shared VM. Only their ratios steer anything: they pick the index or the scan for a word, and
// which word of a query goes first.
constexpr double kScanPerByte = 0.3;    // memmem over a field's bytes
constexpr double kPerCandidate = 60;    // one candidate checked in the text and mapped to its record
constexpr double kPerRecord = 30;       // one sure match mapped to its record
constexpr double kPerMerged = 1.5;      // one entry of a linear merge of two postings lists
constexpr double kPerGallop = 8;        // one step of a galloping search in a long postings list
constexpr size_t kDirect = 32;          // so few candidates that a second gram would not pay
constexpr size_t kMaxGrams = 48;        // grams of a word a plan looks at

constexpr int kCodeBits = 7;
constexpr int kKeyBits = 3 * kCodeBits;
constexpr uint32_t kKeyMask = (1u << kKeyBits) - 1;
constexpr int kBlockBits = 8;  // RecordAt's coarse table: one entry per 256 bytes of text

// The 7-bit code of a byte of upper-cased text. ASCII bytes stand for themselves (a to z never
// occur, and lend their codes to the bytes above 0x7F). Bytes that share a code only bring extra
// candidates: every candidate is checked against the text itself.
constexpr std::array<uint8_t, 256> MakeCodes() {
  std::array<uint8_t, 256> c{};
  for (int b = 0; b < 256; ++b) c[static_cast<size_t>(b)] = static_cast<uint8_t>(b < 0x80 ? b : 'a' + (b - 0x80) % 26);
  return c;
}
constexpr std::array<uint8_t, 256> kCode = MakeCodes();
inline uint32_t Code(char b) { return kCode[static_cast<unsigned char>(b)]; }

inline bool IsEdge(char c) { return c == ' ' || c == '\0'; }

size_t EqualityHash(std::string_view upper) { return std::hash<std::string>{}(platform::CaseInsensitiveKey(upper)); }

// The bytes that may stand at position k of the pattern: one, or a blank and '\0'.
size_t BytesAt(const TDVCfieldIndex::TPattern& p, size_t k, char out[2]) {
  using P = TDVCfieldIndex::TPattern;
  const size_t lead = p.Lead != P::eNone;
  if (k == 0 && lead) {
    out[0] = '\0';
    if (p.Lead == P::eValueStart) return 1;
    out[1] = ' ';
    return 2;
  }
  if (p.Trail && k + 1 == p.Size()) {
    out[0] = ' ';
    out[1] = '\0';
    return 2;
  }
  out[0] = p.Word[k - lead];
  return 1;
}

// Calls emit(s) for every s with s + da in a and s + db in b (both ascending), ascending.
template <class TEmit>
void IntersectAt(const uint32_t* a, size_t na, uint32_t da, const uint32_t* b, size_t nb, uint32_t db,
                 TEmit&& emit) {
  if (na > nb) {
    std::swap(a, b);
    std::swap(na, nb);
    std::swap(da, db);
  }
  // x in a and y in b belong together when x - da == y - db, that is x + db == y + da.
  const uint32_t* bEnd = b + nb;
  if (nb / 16 > na) {
    for (size_t i = 0; i < na && b < bEnd; ++i) {
      const uint64_t want = uint64_t{a[i]} + db;
      // Gallop forward from where the last search ended, then search the last stride.
      size_t step = 1;
      const uint32_t* lo = b;
      while (lo + step < bEnd && uint64_t{lo[step]} + da < want) {
        lo += step;
        step *= 2;
      }
      const uint32_t* hi = std::min(lo + step + 1, bEnd);
      b = std::lower_bound(lo, hi, want, [da](uint32_t y, uint64_t w) { return uint64_t{y} + da < w; });
      if (b < bEnd && uint64_t{*b} + da == want && a[i] >= da) emit(a[i] - da);
    }
    return;
  }
  const uint32_t* aEnd = a + na;
  while (a < aEnd && b < bEnd) {
    const uint64_t x = uint64_t{*a} + db, y = uint64_t{*b} + da;
    if (x < y) ++a;
    else if (y < x) ++b;
    else {
      if (*a >= da) emit(*a - da);
      ++a;
      ++b;
    }
  }
}

// Makes v ascending when it holds ascending runs that begin at the given offsets (after 0).
void MergeRuns(std::vector<uint32_t>& v, const std::vector<size_t>& runStarts) {
  for (size_t i = 0; i < runStarts.size(); ++i) {
    const size_t end = i + 1 < runStarts.size() ? runStarts[i + 1] : v.size();
    std::inplace_merge(v.begin(), v.begin() + static_cast<ptrdiff_t>(runStarts[i]), v.begin() + static_cast<ptrdiff_t>(end));
  }
}

double MergeCost(size_t a, size_t b) {
  const double small = static_cast<double>(std::min(a, b)), big = static_cast<double>(std::max(a, b));
  if (big / 16 > small) return small * (std::log2(big / small) + 1) * kPerGallop;
  return (small + big) * kPerMerged;
}

}  // namespace

// Occurrences of w in v at p; whole-word and prefix modes need a blank (or the value's edge)
// on the sides the mode names, exactly as when both are padded with blanks and searched.
bool MatchPreparedValue(std::string_view w, std::string_view v, int mode) {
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

TDVCfieldIndex::TDVCfieldIndex() : zText(1 + kPad, '\0'), zStart{1}, zBlock{0, 0} {}

void TDVCfieldIndex::Reserve(size_t records, size_t bytes) {
  zText.reserve(1 + bytes + records + kPad);
  zStart.reserve(records + 1);
  zKeys.reserve(records);
}

void TDVCfieldIndex::Add(std::string_view value) {
  zText.resize(zTextEnd);  // drop the padding while adding
  const size_t at = zText.size();
  zText.append(value);
  for (size_t i = at; i < zText.size(); ++i)
    if (zText[i] >= 'a' && zText[i] <= 'z') zText[i] = static_cast<char>(zText[i] - 'a' + 'A');
  zKeys.emplace_back(EqualityHash(std::string_view(zText).substr(at)), static_cast<uint32_t>(RecordCount()));
  zText.push_back('\0');
  zTextEnd = zText.size();
  zStart.push_back(static_cast<uint32_t>(zTextEnd));
}

void TDVCfieldIndex::Finish(size_t longestIndexed) {
  zText.resize(zTextEnd + kPad, '\0');
  std::sort(zKeys.begin(), zKeys.end());
  const size_t n = RecordCount();

  // The record at the start of every block, and one past the last block.
  const size_t blocks = ((zTextEnd - 1) >> kBlockBits) + 2;
  zBlock.assign(blocks, 0);
  for (size_t b = 0, r = 0; b < blocks; ++b) {
    const size_t pos = b << kBlockBits;
    while (r < n && zStart[r + 1] <= pos + 1) ++r;
    zBlock[b] = static_cast<uint32_t>(r);
  }

  // A record owns its leading separator and its value; values too long for the index are left
  // to be read at every search.
  std::vector<std::pair<uint32_t, uint32_t>> runs;  // position ranges to index
  zUnindexed.clear();
  zUnindexedBytes = 0;
  for (size_t r = 0; r < n; ++r) {
    const uint32_t from = zStart[r] - 1, to = zStart[r + 1] - 1;
    if (to - from - 1 > longestIndexed) {
      zUnindexed.push_back(static_cast<uint32_t>(r));
      zUnindexedBytes += to - from;
    } else if (!runs.empty() && runs.back().second == from) {
      runs.back().second = to;
    } else {
      runs.emplace_back(from, to);
    }
  }

  zTableBits = std::clamp(static_cast<int>(std::bit_width(zTextEnd)) + 1, 8, kKeyBits);
  const size_t buckets = size_t{1} << zTableBits;
  zOffsets.assign(buckets + 1, 0);
  const char* t = zText.data();
  auto forEachGram = [&](auto&& f) {
    for (auto [from, to] : runs) {
      uint32_t key = (Code(t[from]) << kCodeBits | Code(t[from + 1])) & kKeyMask;
      for (uint32_t p = from; p < to; ++p) {
        key = (key << kCodeBits | Code(t[p + 2])) & kKeyMask;
        f(p, Bucket(key));
      }
    }
  };
  forEachGram([&](uint32_t, uint32_t bucket) { ++zOffsets[bucket + 1]; });
  for (size_t b = 0; b < buckets; ++b) zOffsets[b + 1] += zOffsets[b];
  zPostings.assign(zOffsets[buckets], 0);
  // Positions come in ascending order, so every bucket's list ends up ascending. Each bucket's
  // offset serves as its fill cursor and is put back afterwards.
  forEachGram([&](uint32_t p, uint32_t bucket) { zPostings[zOffsets[bucket]++] = p; });
  for (size_t b = buckets - 1; b > 0; --b) zOffsets[b] = zOffsets[b - 1];
  zOffsets[0] = 0;
}

uint32_t TDVCfieldIndex::RecordAt(size_t position) const {
  // The record whose separator and value hold the position: the last one starting at or before
  // the byte after it.
  const size_t b = position >> kBlockBits;
  auto first = zStart.begin() + zBlock[b], last = zStart.begin() + zBlock[b + 1] + 1;
  return static_cast<uint32_t>(std::upper_bound(first, last, position + 1) - zStart.begin() - 1);
}

uint32_t TDVCfieldIndex::Bucket(uint32_t key) const {
  // A smaller table for a small text: the keys are spread by a multiplicative hash, so the grams
  // that share a bucket are a few random ones rather than, say, all that differ in one bit.
  if (zTableBits == kKeyBits) return key;
  return (key * 0x9E3779B1u) >> (32 - zTableBits);
}

size_t TDVCfieldIndex::Buckets(const TPattern& p, size_t offset, size_t length, uint32_t (&out)[kMaxBuckets]) const {
  // The keys of every choice of bytes at the blank-or-edge positions; two bytes stand for every
  // gram that starts with them. Each bucket once, ascending.
  uint32_t keys[4] = {0, 0, 0, 0};
  size_t n = 1;
  for (size_t k = 0; k < length; ++k) {
    char b[2];
    const size_t choices = BytesAt(p, offset + k, b);
    if (choices == 2)
      for (size_t i = 0; i < n; ++i) keys[n + i] = keys[i] << kCodeBits | Code(b[1]);
    for (size_t i = 0; i < n; ++i) keys[i] = keys[i] << kCodeBits | Code(b[0]);
    n *= choices;
  }
  size_t m = 0;
  for (size_t i = 0; i < n; ++i) {
    if (length == 3) out[m++] = Bucket(keys[i]);
    else
      for (uint32_t c = 0; c < (1u << kCodeBits); ++c) out[m++] = Bucket(keys[i] << kCodeBits | c);
  }
  std::sort(out, out + m);
  return static_cast<size_t>(std::unique(out, out + m) - out);
}

TDVCfieldIndex::TRanges TDVCfieldIndex::Lists(const TPattern& p, size_t offset, size_t length) const {
  uint32_t buckets[kMaxBuckets];
  TRanges lists;
  for (size_t i = 0, n = Buckets(p, offset, length, buckets); i < n; ++i)
    if (zOffsets[buckets[i]] < zOffsets[buckets[i] + 1]) lists.emplace_back(zOffsets[buckets[i]], zOffsets[buckets[i] + 1]);
  return lists;
}

size_t TDVCfieldIndex::CountAt(const TPattern& p, size_t offset) const {
  uint32_t buckets[kMaxBuckets];
  size_t count = 0;
  for (size_t i = 0, n = Buckets(p, offset, 3, buckets); i < n; ++i)
    count += zOffsets[buckets[i] + 1] - zOffsets[buckets[i]];
  return count;
}

TDVCfieldIndex::TPlan TDVCfieldIndex::Plan(std::string_view word, int mode, bool indexWherePossible) const {
  TPlan plan;
  plan.Word = word;
  plan.Mode = mode;
  if (mode == mmEqual) {
    // Equal values have equal keys: the candidates are the records with the word's key.
    const size_t h = EqualityHash(word);
    auto lo = std::lower_bound(zKeys.begin(), zKeys.end(), std::make_pair(h, uint32_t{0}));
    auto hi = std::upper_bound(lo, zKeys.end(), std::make_pair(h, UINT32_MAX));
    plan.Kind = TPlan::pkEqual;
    plan.Keys = {static_cast<size_t>(lo - zKeys.begin()), static_cast<size_t>(hi - zKeys.begin())};
    plan.Cost = static_cast<double>(hi - lo + 1) * kPerCandidate;
    return plan;
  }
  if (mode < mmWholeWord || mode > mmStartsWith) return plan;  // matches nothing

  plan.Kind = TPlan::pkScan;
  plan.Cost = static_cast<double>(zTextEnd) * kScanPerByte;
  // An empty word matches blanks and edges rather than text, and a '\0' would meet the
  // separators: the scan tests every value as it is.
  if (word.empty() || word.find('\0') != std::string_view::npos) return plan;

  TPattern pat;
  pat.Word = word;
  pat.Lead = mode == mmStartsWith ? TPattern::eValueStart
             : mode == mmSubstring ? TPattern::eNone
                                   : TPattern::eBlankOrEdge;
  pat.Trail = mode == mmWholeWord;
  const size_t size = pat.Size();
  if (size < 2) return plan;  // one byte: its candidates are about every value
  double cost;
  if (size == 2) {
    size_t count = 0;
    for (auto [from, to] : Lists(pat, 0, 2)) count += to - from;
    cost = static_cast<double>(count) * kPerCandidate * 1.5;  // and sorting the records afterwards
  } else {
    // The rarest gram gives the candidates. The next rarest narrow them down as long as that
    // costs less than checking them, and until the grams together cover the whole pattern:
    // then, with a bucket of its own for every gram and only bytes with codes of their own in
    // the pattern (ASCII but a to z), a candidate that is left is a match.
    // A long word is looked at in kMaxGrams grams spread over it: among them some rare one,
    // enough to leave next to nothing to check.
    const size_t grams = size - 2;
    std::vector<size_t> counts(grams, SIZE_MAX);
    std::vector<uint32_t> order;
    for (size_t i = 0; i < std::min(grams, kMaxGrams); ++i) {
      const size_t g = grams <= kMaxGrams ? i : i * (grams - 1) / (kMaxGrams - 1);
      counts[g] = CountAt(pat, g);
      order.push_back(static_cast<uint32_t>(g));
    }
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return counts[a] < counts[b]; });
    std::vector<bool> covered(size, false);
    size_t coveredCount = 0;
    auto use = [&](uint32_t g) {
      plan.Grams.push_back(g);
      for (size_t k = g; k < g + 3; ++k)
        if (!covered[k]) {
          covered[k] = true;
          ++coveredCount;
        }
    };
    use(order[0]);
    double candidates = static_cast<double>(counts[order[0]]);
    cost = candidates * kPerMerged;
    for (size_t k = 1; k < order.size() && coveredCount < size && candidates > kDirect; ++k) {
      const uint32_t g = order[k];
      if (covered[g] && covered[g + 1] && covered[g + 2]) continue;
      const double merge = MergeCost(static_cast<size_t>(candidates), counts[g]);
      if (merge > candidates * kPerCandidate) break;
      cost += merge;
      use(g);
      candidates = std::min(candidates, static_cast<double>(counts[g]));
    }
    const bool ownCodes = std::all_of(word.begin(), word.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x80 && !(c >= 'a' && c <= 'z');
    });
    plan.Exact = zTableBits == kKeyBits && ownCodes && coveredCount == size;
    cost += candidates * (plan.Exact ? kPerRecord : kPerCandidate);
  }
  cost += static_cast<double>(zUnindexedBytes) * kScanPerByte;
  if (cost < plan.Cost || indexWherePossible) {
    plan.Kind = TPlan::pkIndex;
    plan.Cost = cost;
    plan.Pattern = pat;
  } else {
    plan.Grams.clear();
  }
  return plan;
}

bool TDVCfieldIndex::Verify(const TPattern& p, size_t s) const {
  if (s + p.Size() > zText.size()) return false;
  const char* t = zText.data() + s;
  if (p.Lead == TPattern::eValueStart && *t++ != '\0') return false;
  if (p.Lead == TPattern::eBlankOrEdge && !IsEdge(*t++)) return false;
  if (std::char_traits<char>::compare(t, p.Word.data(), p.Word.size()) != 0) return false;
  return !p.Trail || IsEdge(t[p.Word.size()]);
}

void TDVCfieldIndex::SearchIndex(const TPlan& plan, std::vector<uint32_t>& records) const {
  const TPattern& pat = plan.Pattern;
  const uint32_t* post = zPostings.data();
  const size_t from = records.size();
  uint32_t last = UINT32_MAX;
  auto take = [&](uint32_t start, bool sure) {
    if (!sure && !Verify(pat, start)) return;
    const uint32_t r = RecordAt(start);
    if (r != last && r < RecordCount()) records.push_back(last = r);
  };

  if (plan.Grams.empty()) {
    // Two bytes: the lists of all grams that start with them, each ascending, together not.
    const TRanges lists = Lists(pat, 0, 2);
    for (auto [f, t] : lists)
      for (uint32_t k = f; k < t; ++k) take(post[k], false);
    if (lists.size() > 1) {
      std::sort(records.begin() + static_cast<ptrdiff_t>(from), records.end());
      records.erase(std::unique(records.begin() + static_cast<ptrdiff_t>(from), records.end()), records.end());
    }
    return;
  }

  // Where the pattern may start: the positions of the first gram, then those that the other
  // grams also have at their distance. A position is in one list only (its gram has one key),
  // so the lists of a gram's choices of blank or edge hold no position twice.
  std::vector<uint32_t> candidates, next;
  std::vector<size_t> runs;  // where the list of each further choice begins
  const uint32_t first = plan.Grams[0];
  const TRanges lists = Lists(pat, first, 3);
  size_t total = 0;
  for (auto [f, t] : lists) total += t - f;
  candidates.reserve(total);
  for (auto [f, t] : lists) {
    if (!candidates.empty()) runs.push_back(candidates.size());
    for (uint32_t k = f; k < t; ++k)
      if (post[k] >= first) candidates.push_back(post[k] - first);
  }
  MergeRuns(candidates, runs);
  size_t used = 1;
  for (; used < plan.Grams.size() && candidates.size() > kDirect; ++used) {
    const uint32_t g = plan.Grams[used];
    next.clear();
    runs.clear();
    for (auto [f, t] : Lists(pat, g, 3)) {
      if (!next.empty()) runs.push_back(next.size());
      IntersectAt(candidates.data(), candidates.size(), 0, post + f, t - f, g, [&](uint32_t s) { next.push_back(s); });
    }
    MergeRuns(next, runs);
    candidates.swap(next);
  }
  const bool sure = plan.Exact && used == plan.Grams.size();
  for (uint32_t s : candidates) take(s, sure);
}

void TDVCfieldIndex::ScanRecords(const std::vector<uint32_t>& candidates, std::string_view word, int mode,
                                 std::vector<uint32_t>& records) const {
  for (uint32_t r : candidates)
    if (MatchPreparedValue(word, Value(r), mode)) records.push_back(r);
}

void TDVCfieldIndex::Find(const TPlan& plan, std::vector<uint32_t>& records) const {
  switch (plan.Kind) {
    case TPlan::pkNothing:
      return;
    case TPlan::pkScan:
      Scan(plan.Word, plan.Mode, records);
      return;
    case TPlan::pkEqual:
      for (size_t k = plan.Keys.first; k < plan.Keys.second; ++k)
        if (MatchPreparedValue(plan.Word, Value(zKeys[k].second), mmEqual)) records.push_back(zKeys[k].second);
      return;
    case TPlan::pkIndex: {
      const size_t from = records.size();
      SearchIndex(plan, records);
      if (zUnindexed.empty()) return;
      const size_t mid = records.size();
      ScanRecords(zUnindexed, plan.Word, plan.Mode, records);
      std::inplace_merge(records.begin() + static_cast<ptrdiff_t>(from), records.begin() + static_cast<ptrdiff_t>(mid),
                         records.end());
      return;
    }
  }
}

void TDVCfieldIndex::Scan(std::string_view word, int mode, std::vector<uint32_t>& records) const {
  const size_t n = RecordCount();
  if (mode == mmEqual) {
    Find(Plan(word, mode), records);
    return;
  }
  if (mode < mmWholeWord || mode > mmStartsWith) return;
  if (word.empty() || word.find('\0') != std::string_view::npos) {
    for (size_t r = 0; r < n; ++r)
      if (MatchPreparedValue(word, Value(r), mode)) records.push_back(static_cast<uint32_t>(r));
    return;
  }
  // Every mode from 0 to 3 needs the word inside the value (mode 3 at its start): look for it,
  // test the record it falls in, and go on after that record.
  const char* t = zText.data();
  size_t pos = 1;
  while (pos < zTextEnd) {
    const char* hit = platform::FindBytes(t + pos, zTextEnd - pos, word.data(), word.size());
    if (!hit) break;
    const uint32_t r = RecordAt(static_cast<size_t>(hit - t));
    if (MatchPreparedValue(word, Value(r), mode)) records.push_back(r);
    pos = zStart[r + 1];
  }
}
