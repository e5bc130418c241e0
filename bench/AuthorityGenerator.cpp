/*
 * Builds subject-authority text from a thesaurus. The constructor keeps each heading without a " -
 * " subdivision, along with its see terms and its related, broader and narrower links to other
 * such headings, all stored as positions in zSources. Write emits record i from source i % count
 * in cycle i / count; the cycle's Subdivisions run is added to the heading, to its see terms and
 * to its link targets alike. Heading gives the same text for one index without writing anything.
 * Output is built in a string and flushed to the stream once it passes 1 MiB; Text and WriteFile
 * wrap Write.
 */
#include "bench/AuthorityGenerator.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "common/lcExceptions.h"
#include "common/lcStrings.h"
#include "common/lvSubjectList.h"

namespace {

// Free-floating subdivisions of a school subject list.
const char* const kTopical[] = {
    "History",         "Study and teaching",   "Social aspects",     "Juvenile literature",
    "Pictorial works", "Research",             "Law and legislation", "Health aspects",
    "Equipment and supplies", "Environmental aspects", "Economic aspects", "Safety measures",
    "Biography",       "Miscellanea",          "Periodicals",        "Statistics",
    "Terminology",     "Television programs",  "Exhibitions",        "Case studies"};
const char* const kPlaces[] = {"Australia", "New South Wales", "Victoria", "Queensland",
                               "Western Australia", "South Australia", "Tasmania", "Northern Territory",
                               "Australian Capital Territory", "New Zealand", "Great Britain", "France",
                               "Canada", "United States", "Asia"};
const char* const kPeriods[] = {"19th century", "20th century", "21st century", "To 1788", "1788-1900",
                                "1901-1945", "1945-", "1900-1999", "2000-", "Early works to 1800",
                                "Forecasting", "Sources"};
// Subdivisions uses these counts (20 topical, 15 places, 12 periods) as radixes, so changing any
// table changes every generated heading after cycle 0.
constexpr size_t kTopicalCount = std::size(kTopical);
constexpr size_t kPlaceCount = std::size(kPlaces);
constexpr size_t kPeriodCount = std::size(kPeriods);

// Lays out one line in fixed columns: the tag padded to three characters, three blanks, the
// subfield code, then the data. Line(out, "150", 'a', "Dogs") gives "150   aDogs" followed by CR
// LF; a tag longer than three characters is written whole and shifts the columns.
void Line(std::string& out, std::string_view tag, char code, std::string_view data) {
  out.append(tag);
  out.append(3 - std::min<size_t>(tag.size(), 3), ' ');
  out += "   ";  // column 4 and the two indicators
  out += code;
  out.append(data);
  out += "\r\n";
}

// The empty tag pads to three blanks, so a continuation line has six blanks before its code, e.g.
// "      xHistory".
void Continuation(std::string& out, char code, std::string_view data) { Line(out, "", code, data); }

}  // namespace

TAuthorityGenerator::TAuthorityGenerator(const TSubjectList& source) {
  std::map<int32_t, size_t> index;  // heading number -> position in zSources
  for (int32_t id = 0; id < source.Count(); ++id) {
    const std::string& heading = source.Node(id)->Value();
    // A heading containing " - " already has subdivisions and is skipped, so cycles only add runs
    // to bare headings; skipped headings also drop out as see and link targets below.
    if (heading.find(" - ") != std::string::npos) continue;
    // The map translates thesaurus node numbers into zSources positions for the passes below. Its
    // ordering makes the link pass visit nodes in ascending order.
    index[id] = zSources.size();
    zSources.push_back({heading, {}, {}});
  }
  if (zSources.empty()) throw ELVException("The source thesaurus holds no heading without subdivisions");

  const TStringRefList& see = source.SeeList();
  for (int32_t k = 0; k < see.Count(); ++k) {
    const std::string term = see.xxGetVal(k);
    auto target = index.find(see.xxGetRef(term));
    // See terms that refer to a skipped heading are dropped.
    if (target == index.end()) continue;
    // The source's see terms are capitalised; the file gives them as headings are written.
    std::string written = LowerCaseAscii(term);
    // Only an ASCII first letter is raised, so "DOGS" becomes "Dogs"; a term starting with a digit
    // or a non-ASCII byte stays entirely lower case.
    if (!written.empty() && written[0] >= 'a' && written[0] <= 'z') written[0] = static_cast<char>(written[0] - 32);
    zSources[target->second].See.push_back(written);
  }
  for (const auto& [id, at] : index) {
    const TSubjectListNode* node = source.Node(id);
    // The position in this array decides the link kind: Also is kRelated, Wide is kBroader and
    // Narrow is kNarrower, following the TKind enum order.
    const TIntegerList* lists[] = {&node->Also, &node->Wide, &node->Narrow};
    for (int kind = 0; kind < 3; ++kind) {
      for (int32_t k = 0; k < lists[kind]->Count(); ++k) {
        auto target = index.find(lists[kind]->xxGetVal(k));
        // Links to headings outside the index are dropped, so every stored Target is a valid
        // zSources position.
        if (target != index.end()) zSources[at].Links.push_back({static_cast<TKind>(kind), target->second});
      }
    }
  }
}

// Cycle 0 has none; cycle c > 0 reads c - 1 in mixed radix: a topical subdivision, an optional
// place, an optional period, then as many more topical ones as the number needs (bijective base
// 20), so no two cycles share a run.
std::vector<TAuthorityGenerator::TSubdivision> TAuthorityGenerator::Subdivisions(size_t cycle) {
  std::vector<TSubdivision> parts;
  if (cycle == 0) return parts;
  // Worked numbers: cycle 1 gives "History". Cycle 21 has q = 20, giving topical 0 and then place
  // 1, "History - Australia". Cycle 321 gives "History - 19th century". Cycle 4161 is the first to
  // reach the loop and gives "History - History".
  size_t q = cycle - 1;
  parts.push_back({'x', kTopical[q % kTopicalCount]});
  q /= kTopicalCount;
  // A place digit of 0 means no place, so the radix is one more than the table size; the same
  // holds for periods.
  const size_t place = q % (kPlaceCount + 1);
  q /= kPlaceCount + 1;
  if (place) parts.push_back({'z', kPlaces[place - 1]});
  const size_t period = q % (kPeriodCount + 1);
  q /= kPeriodCount + 1;
  if (period) parts.push_back({'y', kPeriods[period - 1]});
  while (q > 0) {
    // Decrementing before each digit makes the tail bijective: a leftover of 1 still adds a
    // topical subdivision instead of vanishing as a zero digit.
    --q;
    parts.push_back({'x', kTopical[q % kTopicalCount]});
    q /= kTopicalCount;
  }
  return parts;
}

std::string TAuthorityGenerator::Joined(const std::string& base, const std::vector<TSubdivision>& parts) {
  std::string text = base;
  for (const TSubdivision& p : parts) text.append(" - ").append(p.Text);
  return text;
}

std::string TAuthorityGenerator::Heading(size_t i) const {
  // Uses the same source and cycle split as Write, so the result equals the record's 150 a line
  // and its continuations joined with " - ".
  return Joined(zSources[i % zSources.size()].Heading, Subdivisions(i / zSources.size()));
}

TAuthorityStats TAuthorityGenerator::Write(std::ostream& out, size_t headings) const {
  TAuthorityStats stats;
  stats.Headings = headings;
  const size_t count = zSources.size();
  std::string chunk =
      "\xEF\xBB\xBF% Generated subject authorities: " + std::to_string(headings) + " headings\r\n"
      "% Layout: tag in columns 1-3, indicators in 5-6, subfield code in 7, data from 8 on.\r\n\r\n";
  for (size_t i = 0; i < headings; ++i) {
    const TSource& src = zSources[i % count];
    const size_t cycle = i / count;
    const std::vector<TSubdivision> parts = Subdivisions(cycle);
    // A marker comment comes before records 1001, 2001 and so on, never before the first record.
    if (i % 1000 == 0 && i > 0) chunk += "% Records " + std::to_string(i + 1) + " on\r\n";

    const std::string number = std::to_string(i + 1);
    chunk += "001    ";
    // The record number is zero-padded to eight digits (i = 0 gives "00000001"); longer numbers
    // are written whole.
    chunk.append(number.size() < 8 ? 8 - number.size() : 0, '0').append(number);
    chunk += "\r\n008    ||860211|n|acannaabn||||||||||a|ana||||||\r\n";
    Line(chunk, "150", 'a', src.Heading);
    for (const TSubdivision& p : parts) Continuation(chunk, p.Code, p.Text);
    for (const std::string& see : src.See) {
      // See terms take the heading's subdivision run, so in cycle c they name the copy from that
      // same cycle.
      Line(chunk, "450", 'a', Joined(see, parts));
      ++stats.SeeTerms;
    }
    for (const TLink& link : src.Links) {
      // The target's copy in this cycle is record Target + cycle * count. With 10 sources and 25
      // headings, cycle 2 keeps only links to targets 0 to 4.
      if (link.Target + cycle * count >= headings) continue;
      // Broader links get a "w g" line and narrower links a "w h" line before their a line;
      // related links have only the a line.
      if (link.Kind != kRelated) Line(chunk, "550", 'w', link.Kind == kBroader ? "g" : "h");
      Line(chunk, "550", 'a', Joined(zSources[link.Target].Heading, parts));
      ++stats.Links;
    }
    // Records with i = 0, 7, 14 and so on get a source note.
    if (i % 7 == 0) Line(chunk, "670", 'a', "Work cat.: " + Joined(src.Heading, parts) + " [videorecording], 2015");
    chunk += "\r\n";
    // Flushing at 1 MiB keeps memory bounded for large counts. The final write below sends
    // whatever remains, which is only the header when headings is 0.
    if (chunk.size() >= (1u << 20)) {
      stats.Bytes += chunk.size();
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  }
  stats.Bytes += chunk.size();
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  return stats;
}

std::string TAuthorityGenerator::Text(size_t headings) const {
  std::ostringstream out;
  Write(out, headings);
  return out.str();
}

TAuthorityStats TAuthorityGenerator::WriteFile(const std::string& fileName, size_t headings) const {
  // The name's bytes are read as UTF-8 for the path, and binary mode stops newline translation
  // from altering the CR LF line ends.
  std::ofstream out(std::filesystem::path(std::u8string(fileName.begin(), fileName.end())),
                    std::ios::binary | std::ios::trunc);
  if (!out) throw ELVException(fileName + ": cannot create the file");
  TAuthorityStats stats = Write(out, headings);
  out.flush();
  // Checking after the flush makes buffered write failures show before returning.
  if (!out) throw ELVException(fileName + ": cannot write the file");
  return stats;
}
