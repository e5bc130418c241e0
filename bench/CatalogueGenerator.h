#pragma once
// DVC catalogues of any size made from real listings. The source records are cycled in order;
// every copy gets a fresh id and its title and description words shuffled, so field lengths,
// vocabulary and the mix of characters stay those of real data while the copies differ. The
// same sources, record count and seed always give the same bytes, on every target.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// Sizes of what was written: the whole text and the trimmed values of the searched fields.
struct TCatalogueStats {
  size_t Records = 0;
  uint64_t Bytes = 0;
  uint64_t TitleBytes = 0, NotesBytes = 0, SubjectBytes = 0;
  uint64_t SearchedBytes() const { return TitleBytes + NotesBytes + SubjectBytes; }
};

class TCatalogueGenerator {
 public:
  // Takes every child element of each file's document element as a source record, in order.
  // A file that does not parse raises ELVException.
  explicit TCatalogueGenerator(const std::vector<std::string>& sourceFiles);

  size_t SourceCount() const { return zSources.size(); }

  // Odd catalogues, for the loader's memory bounds: every title the same (the first source's);
  // one record in every `every` with a description of about `bytes` bytes (its words repeated).
  void SetSameTitle(bool on) { zSameTitle = on; }
  void SetLongNotes(size_t bytes, size_t every) {
    zLongNotes = bytes;
    zLongEvery = every;
  }

  TCatalogueStats Write(std::ostream& out, size_t records, uint64_t seed = 1) const;
  std::string Text(size_t records, uint64_t seed = 1) const;
  // Raises ELVException when the file cannot be written.
  TCatalogueStats WriteFile(const std::string& fileName, size_t records, uint64_t seed = 1) const;

 private:
  // Raw element texts (blanks kept); a field the source lacks stays absent in every copy.
  struct TSource {
    std::optional<std::string> Title, Notes, Subject, Duration, Channel, RecordedOn;
  };
  std::vector<TSource> zSources;
  bool zSameTitle = false;
  size_t zLongNotes = 0, zLongEvery = 0;
};
