// The engine's search set against the literal record-by-record search (bench/LiteralSearch) on
// the real listings and on a generated catalogue, each also with an index too small for all of
// its values: for many random queries of every mode, field list and word shape, both must find the
// same records, by every path the engine has (the planner's choice, the index wherever a word
// allows it, the scan), and write the same result document.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>

#include "bench/CatalogueGenerator.h"
#include "bench/LiteralSearch.h"
#include "common/lcSystemTools.h"
#include "engine/DVCcatalogue.h"
#include "tests/TestUtil.h"

namespace {

struct TCorpus {
  TXMLDocument Doc;
  TDVCcatalogue Fast;
  TDVCcatalogue SmallIndex;  // an index with room for about half the text: longer values read at every search
  TLiteralCatalogue Literal;
  std::vector<TXMLNode> Records;    // by index, as the engine counts them
  std::vector<std::string> Values;  // every non-empty searched value, to cut query words from
};

const TCorpus& Corpus(const std::string& name) {
  static std::map<std::string, std::unique_ptr<TCorpus>> cache;
  std::unique_ptr<TCorpus>& c = cache[name];
  if (c) return *c;
  c = std::make_unique<TCorpus>();
  c->Doc = XMLnewDoc("root");
  const std::string real1 = testutil::DataFile("dvc-real-1.xml"), real2 = testutil::DataFile("dvc-real-2.xml");
  if (name == "generated") {
    // Big enough to hold both files' kinds of records (English with notes, French without).
    XMLloadText(c->Doc, TCatalogueGenerator({real1, real2}).Text(4000, 7));
  } else {
    XMLloadFile(c->Doc, testutil::DataFile(name + ".xml"));
  }
  c->Literal.LoadFromDocument(c->Doc);
  uint64_t searched = 0;
  for (TXMLNode r = XMLroot(c->Doc).first_child(); r; r = r.next_sibling()) {
    c->Records.push_back(r);
    for (const char* f : {"mediatitle", "description", "dvccategory"})
      if (std::string v = XMLgetText(r, f, ""); !v.empty()) {
        searched += v.size();
        c->Values.push_back(v);
      }
  }
  c->Fast.LoadFromDocument(c->Doc);
  c->SmallIndex.LoadFromDocument(c->Doc, searched * 2);  // four bytes a position: half the text
  return *c;
}

// Words no catalogue value is cut into: blanks in quotes, non-ASCII letters (upper-casing
// leaves them alone, the locale-aware equality does not), emoji, characters that the Windows
// comparison ignores (a soft hyphen equals the empty text there), and characters that the
// splitter drops outside quotes.
const char* const kOddPieces[] = {
    "\"   \"", "\"\tnews\t\"", "\"  the  \"", "\"news \"", "\" news\"",
    "\xC3\xA9", "\"\xC3\xA9\"", "\xC3\x9F", "\"\xC3\x9F\"", "\"\xC3\x89\"", "\"\xC3\xA9" "cole\"", "\"\xC3\x89" "COLE\"",
    "\"wer weiss denn sowas?\"", "\"WER WEI\xC3\x9F DENN SOWAS?\"", "\"\xC2\xA3\"", "\"\xC2\xA0?\"",
    "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\"", "\"\xC2\xAD\"", "\"\xE2\x80\x8B\"", "\xE2\x80\xA6",
    "!!", "-", "_", "\"", "a&b", "o'neil,", "(2/6)", "24",
};

// Words that an index finds hard or cannot narrow: of one and two letters, in nearly every
// value, in none; and punctuation and letters that the index keeps under shared codes. Their
// results are large, so they are compared as record lists.
const char* const kIndexPieces[] = {
    "a", "\"a\"", "e", "an", "of", "zz", "\"e \"", "\"s \"", "the", "\"the \"", "qqqxzq", "\"news  \"",
    // Punctuation and letters the index keeps under shared codes.
    "\"d'un\"", "'s", "\",\"", "\"(\"", "\"\xC3\xA9t\xC3\xA9\"", "\"\xC3\xA0 la\"", "\"\xC3\x89T\xC3\x89\"", "\"\xC3\xA3\"",
};

// "TITLE," and "title" select nothing: the test is case-sensitive and wants the comma.
const char* const kFieldLists[] = {
    "title,notes,subject,", "title,", "notes,", "subject,", "subtitle,", "author,gmd,", "", "notes,subject,",
    "subject,title,", "TITLE,", "title", "dewey,title,author,gmd,series,subject,subtitle,respillus,notes,",
};

class TQueryMaker {
 public:
  TQueryMaker(const TCorpus& c, uint64_t seed) : zCorpus(c), zRnd(seed) {}

  size_t Below(size_t n) { return static_cast<size_t>(zRnd() % n); }

  int Mode() {
    static const int odd[] = {-1, 5, 7};
    return Below(10) == 0 ? odd[Below(3)] : static_cast<int>(Below(5));
  }
  const char* FieldList() { return Below(3) == 0 ? kFieldLists[Below(std::size(kFieldLists))] : kFieldLists[0]; }

  // The query as typed, before the endpoint lower-cases it: 0 to 3 pieces, mostly cut from
  // real values so that searches find something.
  std::string Query() {
    static const size_t weights[] = {1, 30, 24, 15};  // pieces 0..3; an empty query matches all
    size_t pick = Below(70), pieces = 0;
    while (pick >= weights[pieces]) pick -= weights[pieces++];
    std::string q;
    for (size_t i = 0; i < pieces; ++i) {
      if (i) q += Below(8) ? " " : "";  // now and then a quote right against the next piece
      q += Piece();
    }
    return q;
  }

  const std::string& Value() { return zCorpus.Values[Below(zCorpus.Values.size())]; }

  std::string Piece() { return Piece(Value()); }

  // A piece cut from the value, or now and then one of the odd pieces or a made-up word.
  std::string Piece(const std::string& v) {
    std::vector<std::string> tokens;
    for (size_t b = 0, e; b <= v.size(); b = e + 1) {
      e = v.find(' ', b);
      if (e == std::string::npos) e = v.size();
      if (e > b) tokens.push_back(v.substr(b, e - b));
    }
    const std::string& t = tokens[Below(tokens.size())];
    switch (Below(10)) {
      case 0: case 1: case 2:
        return t;  // a whole word, punctuation and all
      case 3: {     // part of a word: mostly long enough not to be in nearly every value
        if (t.size() <= 3) return t;
        if (Below(4) == 0) return t.substr(Below(t.size() - 1), 1 + Below(2));
        size_t b = Below(t.size() - 2), n = 3 + Below(t.size() - b - 2);
        return t.substr(b, n);
      }
      case 4:
        return "\"" + v + "\"";  // a whole value, for equality
      case 5: {                  // a phrase
        size_t b = Below(tokens.size()), n = 1 + Below(3);
        std::string p;
        for (size_t k = b; k < std::min(tokens.size(), b + n); ++k) p += (k > b ? " " : "") + tokens[k];
        return "\"" + p + "\"";
      }
      case 6:
        return "\"  " + t + " \"";
      case 7: case 8:
        return kOddPieces[Below(std::size(kOddPieces))];
      default: {
        std::string w;
        for (size_t k = 0, n = 2 + Below(4); k < n; ++k) w += static_cast<char>('a' + Below(26));
        return w;
      }
    }
  }

 private:
  const TCorpus& zCorpus;
  std::mt19937_64 zRnd;
};

// The result document as text, without the root's time stamp.
std::string ResultText(const TXMLDocument& doc) {
  XMLroot(doc).remove_attribute("changed");
  return XMLtoText(doc);
}

std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  size_t from = i < 300 ? 0 : i - 300;
  return "engine: ..." + a.substr(from, 400) + "\nliteral: ..." + b.substr(from, 400);
}

class Differential : public testing::TestWithParam<std::string> {};

TEST_P(Differential, SearchesWriteTheSameDocument) {
  const TCorpus& c = Corpus(GetParam());
  const uint64_t seed = 20240611;
  TQueryMaker maker(c, seed);
  struct TQuery {
    std::string fields, query;
    int mode;
  };
  // A query without words matches everything whatever else it says: a few suffice, and the
  // random ones below are drawn again when they come out without words.
  std::vector<TQuery> queries = {{"title,notes,subject,", "", 1}, {"author,gmd,", "!! - \"\"", 7}};
  // Every odd piece that gives words, alone in every mode; then random queries.
  auto hasWords = [](const std::string& query) {
    TStringList words;
    SplitWords(LowerCaseAscii(query), words);
    return !words.empty();
  };
  for (const char* piece : kOddPieces)
    if (hasWords(piece))
      for (int mode : {0, 1, 2, 3, 4, 7}) queries.push_back({"title,notes,subject,", piece, mode});
  for (int i = 0; i < 300;) {
    std::string query = maker.Query();
    if (!hasWords(query)) continue;
    std::string fields = maker.FieldList();
    queries.push_back({fields, query, maker.Mode()});
    ++i;
  }

  size_t withHits = 0, failures = 0;
  for (size_t i = 0; i < queries.size() && failures < 5; ++i) {
    const TQuery& q = queries[i];
    TStringList words;
    SplitWords(LowerCaseAscii(q.query), words);  // as the endpoint prepares Q
    TXMLDocument literal = XMLnewDoc("root");
    c.Literal.SearchCatalogue(q.fields, words, q.mode, 3, TResourceMarkers{}, XMLroot(literal));
    if (XMLroot(literal).first_child()) ++withHits;
    const std::string b = ResultText(literal);
    for (const TDVCcatalogue* engine : {&c.Fast, &c.SmallIndex}) {
      TXMLDocument fast = XMLnewDoc("root");
      engine->SearchCatalogue(q.fields, words, q.mode, 3, TResourceMarkers{}, XMLroot(fast));
      const std::string a = ResultText(fast);
      if (a != b) {
        ++failures;
        ADD_FAILURE() << "query #" << i << " (seed " << seed << ") Q=[" << q.query << "] F=[" << q.fields
                      << "] M=" << q.mode << " words=" << words.size()
                      << (engine == &c.SmallIndex ? " (small index)\n" : "\n") << FirstDifference(a, b);
      }
    }
  }
  // Guards the test itself: a query maker that never hits, or always does, proves little.
  EXPECT_GT(withHits, queries.size() / 5);
  EXPECT_LT(withHits, queries.size() * 4 / 5);
}

// Queries that a per-word index handles badly: a word of 2 000 letters, 200 words.
std::vector<std::string> HeavyQueries(TQueryMaker& maker) {
  std::vector<std::string> q;
  std::string longWord;
  while (longWord.size() < 2000) longWord += "abcdefghij";
  q.push_back(longWord);
  q.push_back("\"" + maker.Value() + " " + longWord + "\"");
  for (int i = 0; i < 3; ++i) {
    // 200 words from one value, so that some records match them all, and 200 from anywhere.
    const std::string& v = maker.Value();
    std::string fromOne, fromAny;
    for (int k = 0; k < 200; ++k) {
      fromOne += maker.Piece(v) + " ";
      fromAny += maker.Piece() + " ";
    }
    q.push_back(fromOne);
    q.push_back(fromAny);
  }
  return q;
}

TEST_P(Differential, EveryPathFindsTheLiteralRecords) {
  const TCorpus& c = Corpus(GetParam());
  const uint64_t seed = 77;
  TQueryMaker maker(c, seed);
  struct TQuery {
    std::string fields, query;
    int mode;
  };
  std::vector<TQuery> queries;
  auto everyMode = [&](const auto& pieces) {
    for (const char* piece : pieces)
      for (int mode : {0, 1, 2, 3, 4}) queries.push_back({"title,notes,subject,", piece, mode});
  };
  everyMode(kOddPieces);
  everyMode(kIndexPieces);
  for (const std::string& q : HeavyQueries(maker))
    for (int mode : {0, 1, 2, 3, 4}) queries.push_back({maker.FieldList(), q, mode});
  for (int i = 0; i < 250; ++i) queries.push_back({maker.FieldList(), maker.Query(), maker.Mode()});

  size_t failures = 0, withHits = 0;
  for (size_t i = 0; i < queries.size() && failures < 5; ++i) {
    const TQuery& q = queries[i];
    TStringList words;
    SplitWords(LowerCaseAscii(q.query), words);
    const std::vector<uint32_t> want = c.Literal.MatchingRecords(q.fields, words, q.mode);
    if (!want.empty() && want.size() < c.Records.size()) ++withHits;
    for (const TDVCcatalogue* engine : {&c.Fast, &c.SmallIndex})
      for (auto path : {TDVCcatalogue::spPlanned, TDVCcatalogue::spIndex, TDVCcatalogue::spScan}) {
        const std::vector<uint32_t> got = engine->FindRecords(q.fields, words, q.mode, path);
        if (got != want) {
          ++failures;
          ADD_FAILURE() << "query #" << i << " (seed " << seed << ") path " << path
                        << (engine == &c.SmallIndex ? " (small index)" : "") << " Q=[" << q.query.substr(0, 200)
                        << "] F=[" << q.fields << "] M=" << q.mode << " words=" << words.size() << ": " << got.size()
                        << " records instead of " << want.size();
        }
      }
  }
  // Guards the test itself: most queries should find some records but not all of them.
  EXPECT_GT(withHits, queries.size() / 4);
}

TEST_P(Differential, WordAndValueTestsAgree) {
  const TCorpus& c = Corpus(GetParam());
  TQueryMaker maker(c, 99);
  size_t failures = 0;
  for (int i = 0; i < 4000 && failures < 5; ++i) {
    // The word as it comes from the splitter, or a raw piece with its quotes and blanks.
    const std::string& value = maker.Value();
    std::string piece = maker.Below(3) ? maker.Piece(value) : maker.Piece();
    TStringList words;
    SplitWords(LowerCaseAscii(piece), words);
    const std::string word = words.empty() || maker.Below(4) == 0 ? piece : words[0];
    const int mode = maker.Mode();
    if (MatchValue(word, value, mode) != TLiteralCatalogue::MatchValue(word, value, mode)) {
      ++failures;
      ADD_FAILURE() << "MatchValue [" << word << "] in [" << value << "] mode " << mode;
    }
    const size_t r = maker.Below(c.Records.size());
    const char* fields = maker.FieldList();
    if (c.Fast.WordMatchesRecord(word, r, fields, mode) !=
        TLiteralCatalogue::WordMatchesRecord(word, c.Records[r], fields, mode)) {
      ++failures;
      ADD_FAILURE() << "WordMatchesRecord [" << word << "] record " << r << " [" << fields << "] mode " << mode;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Catalogues, Differential, testing::Values("dvc-real-1", "dvc-real-2", "generated"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

}  // namespace
