/*
 * Generates DVC export XML by cycling source records read from existing catalogue files. The
 * constructor turns each file's top-level elements into TSource values. Write then emits one media
 * element per requested record: the id is i + 1, the title and description words are reordered by
 * a splitmix64 stream seeded from the seed and i, and the other fields are copied. Text collects
 * the output in a string and WriteFile in a file. SetSameTitle and SetLongNotes take effect only
 * on Write calls made after them.
 */
#include "bench/CatalogueGenerator.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/lcExceptions.h"
#include "common/lcStrings.h"
#include "common/lcXMLutils.h"

namespace {

// splitmix64: tiny, fast, and the same sequence from every compiler and library (the standard
// distributions are not, and the catalogue must be byte-identical across targets).
class TRandom {
 public:
  explicit TRandom(uint64_t seed) : zState(seed) {}
  uint64_t Next() {
    uint64_t z = (zState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Returns a value in [0, n); n must be nonzero.
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }

 private:
  uint64_t zState;
};

// Returns nullopt only when the element is absent, so a present but empty element stays present in
// every copy.
std::optional<std::string> RawField(TXMLNode record, const char* name) {
  TXMLNode child = XMLfindChild(record, name);
  if (!child) return std::nullopt;
  return std::string(child.child_value());
}

// The words are the pieces between single blanks, empty pieces included, so a copy keeps the
// exact length and blanks of the original (runs of blanks and blanks at the ends move around).
std::string ShuffleWords(const std::string& text, TRandom& rnd) {
  std::vector<std::string_view> words;
  std::string_view rest(text);
  for (size_t sp; (sp = rest.find(' ')) != std::string_view::npos; rest.remove_prefix(sp + 1))
    words.push_back(rest.substr(0, sp));
  words.push_back(rest);
  // A Fisher–Yates shuffle from the back: each position i - 1 swaps with a random position at or
  // before it. For example, "a  b" splits into "a", "" and "b", and any order rejoins to four
  // bytes.
  for (size_t i = words.size(); i > 1; --i) std::swap(words[i - 1], words[rnd.Below(i)]);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += ' ';
    out.append(words[i]);
  }
  return out;
}

// Only &, < and > are escaped; this generator writes values only as element text, never into
// attributes.
void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

void AppendField(std::string& out, const char* name, std::string_view text) {
  out += "    <";
  out += name;
  out += '>';
  AppendEscaped(out, text);
  out += "</";
  out += name;
  out += ">\n";
}

}  // namespace

TCatalogueGenerator::TCatalogueGenerator(const std::vector<std::string>& sourceFiles) {
  for (const std::string& file : sourceFiles) {
    TXMLDocument doc = XMLnewDoc("root");
    XMLloadFile(doc, file);
    for (TXMLNode r = XMLroot(doc).first_child(); r; r = r.next_sibling()) {
      // Comments, text and other non-element children of the document element are skipped.
      if (r.type() != pugi::node_element) continue;
      zSources.push_back({RawField(r, "mediatitle"), RawField(r, "description"), RawField(r, "dvccategory"),
                          RawField(r, "duration"), RawField(r, "recordedchannel"), RawField(r, "recordedon")});
    }
  }
  if (zSources.empty()) throw ELVException("The source catalogues hold no records");
}

TCatalogueStats TCatalogueGenerator::Write(std::ostream& out, size_t records, uint64_t seed) const {
  TCatalogueStats stats;
  stats.Records = records;
  std::string chunk = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dvcexport>\n";
  for (size_t i = 0; i < records; ++i) {
    const TSource& src = zSources[i % zSources.size()];
    // Each record draws from its own stream, so record i does not depend on how many came before.
    TRandom rnd(seed * 0xD1B54A32D192ED03ull + i);
    const std::string id = std::to_string(i + 1);
    chunk += "  <media>\n";
    AppendField(chunk, "dvcmediaid", id);
    // With zSameTitle, every record takes source 0's title unshuffled and draws nothing for it, so
    // the notes shuffle uses the stream's first draws.
    const TSource& titled = zSameTitle ? zSources[0] : src;
    if (titled.Title) {
      std::string t = zSameTitle ? *titled.Title : ShuffleWords(*titled.Title, rnd);
      stats.TitleBytes += TrimView(t).size();
      AppendField(chunk, "mediatitle", t);
    }
    if (src.Notes) {
      std::string t = ShuffleWords(*src.Notes, rnd);
      // A zLongEvery of 0 disables long notes. Otherwise records 0, every, 2 * every and so on
      // repeat their words with a blank until the text reaches at least zLongNotes bytes. Empty
      // notes are excluded because repeating them could never grow them.
      if (zLongEvery && i % zLongEvery == 0 && !t.empty()) {
        const std::string words = t + " ";
        while (t.size() < zLongNotes) t += words;
      }
      // Stats count trimmed lengths, i.e. field text without surrounding blanks.
      stats.NotesBytes += TrimView(t).size();
      AppendField(chunk, "description", t);
    }
    if (src.Subject) {
      stats.SubjectBytes += TrimView(*src.Subject).size();
      AppendField(chunk, "dvccategory", *src.Subject);
    }
    // The link is built from the new id, so each copy gets its own.
    AppendField(chunk, "dvclink", "http://dvc.example/media/" + id);
    if (src.Duration) AppendField(chunk, "duration", *src.Duration);
    if (src.Channel) AppendField(chunk, "recordedchannel", *src.Channel);
    if (src.RecordedOn) AppendField(chunk, "recordedon", *src.RecordedOn);
    chunk += "  </media>\n";
    // Flushing on the last record leaves only the closing tag for the final write. With zero
    // records, the header and the closing tag go out together below.
    if (chunk.size() >= (1u << 20) || i + 1 == records) {
      stats.Bytes += chunk.size();
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  }
  chunk += "</dvcexport>\n";
  stats.Bytes += chunk.size();
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  return stats;
}

std::string TCatalogueGenerator::Text(size_t records, uint64_t seed) const {
  std::ostringstream out;
  Write(out, records, seed);
  return out.str();
}

TCatalogueStats TCatalogueGenerator::WriteFile(const std::string& fileName, size_t records, uint64_t seed) const {
  std::ofstream out(std::filesystem::path(std::u8string(fileName.begin(), fileName.end())),
                    std::ios::binary | std::ios::trunc);
  if (!out) throw ELVException(fileName + ": cannot create the file");
  TCatalogueStats stats = Write(out, records, seed);
  out.flush();
  if (!out) throw ELVException(fileName + ": cannot write the file");
  return stats;
}
