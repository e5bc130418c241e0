#pragma once
// AusMARC subject-authority files of any size, in the shape of the hand-written fixture: one
// record per heading with its control lines, the heading's subdivisions on continuation lines,
// see-from (450) terms, broader, narrower and related (550 with w g / h) links, source notes,
// comment and blank lines, UTF-8 with a byte-order mark and CR LF line ends.
//
// The source thesaurus' headings without subdivisions are cycled; every later cycle gives each
// of them a different run of topical (x), place (z) and period (y) subdivisions, so the headings
// are all different, and the see terms and links of a copy name the copies of the same cycle.
// See terms and links are written whole in subfield a: the reader would make an entry of each
// of their subdivision lines. A link to a heading beyond the file's end is left out, so a file
// of n records loads as exactly n headings. The same source and count always give the same bytes.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class TSubjectList;

struct TAuthorityStats {
  size_t Headings = 0;
  size_t SeeTerms = 0;
  size_t Links = 0;
  uint64_t Bytes = 0;
};

class TAuthorityGenerator {
 public:
  // Raises ELVException when the source holds no heading without subdivisions.
  explicit TAuthorityGenerator(const TSubjectList& source);

  size_t SourceCount() const { return zSources.size(); }
  // The text of heading number i of a generated file.
  std::string Heading(size_t i) const;

  TAuthorityStats Write(std::ostream& out, size_t headings) const;
  std::string Text(size_t headings) const;
  // Raises ELVException when the file cannot be written.
  TAuthorityStats WriteFile(const std::string& fileName, size_t headings) const;

 private:
  enum TKind { kRelated, kBroader, kNarrower };
  struct TLink {
    TKind Kind;
    size_t Target;  // index into zSources
  };
  struct TSource {
    std::string Heading;
    std::vector<std::string> See;
    std::vector<TLink> Links;
  };
  struct TSubdivision {
    char Code;
    const char* Text;
  };
  static std::vector<TSubdivision> Subdivisions(size_t cycle);
  static std::string Joined(const std::string& base, const std::vector<TSubdivision>& parts);

  std::vector<TSource> zSources;
};
