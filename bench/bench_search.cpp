// bench_search [--records=N] [--catalogue=FILE] [benchmark flags]
// Times one TDVCcatalogue::SearchCatalogue over a generated catalogue (100 000 records unless
// told otherwise) with the library server's default field list, for 1-, 2- and 3-word queries
// in every match mode, and sets the engine's way (through the index where it pays) against two
// yardsticks run on the same query: the scan the index replaced (vs_scan: how many times faster
// the engine is) and the literal record-by-record search (vs_literal). A second family times
// queries that defeat an index (one letter, a letter in nearly every record, no word, a word of
// 2 000 letters, 200 words) against the scan; they find the records only, since the result
// they write is the same whichever way the records were found. The load time and resident
// memory after loading the catalogue are measured in a fresh bench_load_rss process and
// reported in the context block.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/CatalogueGenerator.h"
#include "bench/LiteralSearch.h"
#include "common/lcExceptions.h"
#include "common/lcSystemTools.h"
#include "engine/DVCcatalogue.h"

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

// The library server's default searchable list, as a search without F uses it: all three
// searched fields are selected.
const char kFieldList[] = "dewey,title,author,gmd,series,subject,subtitle,respillus,notes,";

// Words from real titles, each first word matching well under 1 % of the records in every
// mode. Mode 4 needs words that equal whole values, so it has its own.
struct TQuery {
  const char* Text;
  int Mode;
};
std::vector<TQuery> Queries() {
  std::vector<TQuery> q;
  for (int mode = 0; mode <= 3; ++mode)
    for (const char* text : {"doctor", "doctor who", "doctor who drama"}) q.push_back({text, mode});
  for (const char* text : {"casualty", "casualty drama", "casualty drama medical"}) q.push_back({text, 4});
  return q;
}

// A file name in the temporary folder; the file, if made, is removed with the object.
class TTempFile {
 public:
  explicit TTempFile(const std::string& stem) {
    std::random_device rd;
    zPath = fs::temp_directory_path() / (stem + "-" + std::to_string(rd()) + std::to_string(rd()) + ".tmp");
  }
  ~TTempFile() {
    std::error_code ec;
    fs::remove(zPath, ec);
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  std::string Name() const { return zPath.string(); }

 private:
  fs::path zPath;
};

// Queries an index cannot narrow, or that make it do much work for little.
struct TDefeat {
  const char* Name;
  std::string Text;
  int Mode;
};
std::vector<TDefeat> Defeats(const std::string& titleWords) {
  return {{"letter", "a", 1}, {"everywhere", "e", 2}, {"no_words", "", 1},
          {"2000_letters", std::string(2000, 'e'), 2}, {"200_words", titleWords, 1}};
}

struct TBench {
  TDVCcatalogue Fast;
  TLiteralCatalogue Literal;
};
TBench* gBench = nullptr;

double Seconds(TClock::duration d) { return std::chrono::duration<double>(d).count(); }

size_t Resources(const TXMLDocument& doc) {
  size_t n = 0;
  for (TXMLNode r = XMLroot(doc).first_child(); r; r = r.next_sibling()) ++n;
  return n;
}

void BM_Search(benchmark::State& state, TQuery q) {
  TStringList words;
  SplitWords(LowerCaseAscii(q.Text), words);  // as the endpoint prepares Q
  auto search = [&](auto& catalogue, auto... path) {
    TXMLDocument result = XMLnewDoc("root");
    catalogue.SearchCatalogue(kFieldList, words, q.Mode, 3, TResourceMarkers{}, XMLroot(result), path...);
    return Resources(result);
  };
  const size_t hits = search(gBench->Fast);

  // The engine, the scan and now and then the literal search run alternately, so that drift of
  // the machine hits them alike; the literal search is slow and steady, so a few runs of it per
  // batch are enough.
  const int64_t literalEvery = std::max<int64_t>(1, static_cast<int64_t>(state.max_iterations) / 3);
  double fast = 0, scan = 0, literal = 0;
  int64_t iteration = 0, literalRuns = 0;
  for (auto _ : state) {
    auto t0 = TClock::now();
    search(gBench->Fast);
    auto t1 = TClock::now();
    search(gBench->Fast, TDVCcatalogue::spScan);
    auto t2 = TClock::now();
    state.SetIterationTime(Seconds(t1 - t0));
    fast += Seconds(t1 - t0);
    scan += Seconds(t2 - t1);
    if (iteration++ % literalEvery == 0) {
      search(gBench->Literal);
      literal += Seconds(TClock::now() - t2);
      ++literalRuns;
    }
  }
  const double iterations = static_cast<double>(state.iterations());
  const double perLiteral = literal / static_cast<double>(literalRuns);
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["scan_ms"] = scan / iterations * 1e3;
  state.counters["vs_scan"] = scan / fast;
  state.counters["literal_ms"] = perLiteral * 1e3;
  state.counters["vs_literal"] = perLiteral / (fast / iterations);
}

void BM_Defeat(benchmark::State& state, TDefeat d) {
  TStringList words;
  SplitWords(LowerCaseAscii(d.Text), words);
  const size_t hits = gBench->Fast.FindRecords(kFieldList, words, d.Mode).size();
  double fast = 0, scan = 0;
  for (auto _ : state) {
    auto t0 = TClock::now();
    benchmark::DoNotOptimize(gBench->Fast.FindRecords(kFieldList, words, d.Mode));
    auto t1 = TClock::now();
    benchmark::DoNotOptimize(gBench->Fast.FindRecords(kFieldList, words, d.Mode, TDVCcatalogue::spScan));
    auto t2 = TClock::now();
    state.SetIterationTime(Seconds(t1 - t0));
    fast += Seconds(t1 - t0);
    scan += Seconds(t2 - t1);
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["words"] = static_cast<double>(words.size());
  state.counters["scan_ms"] = scan / static_cast<double>(state.iterations()) * 1e3;
  state.counters["vs_scan"] = scan / fast;
}

// Runs bench_load_rss (beside this program) on the file and puts its figures into the context.
void ReportLoadMemory(const std::string& self, const std::string& file) {
  const fs::path tool = fs::path(self).parent_path() / "bench_load_rss";
  TTempFile out("lv-bench-rss");
  const std::string cmd = "\"" + tool.string() + "\" \"" + file + "\" > \"" + out.Name() + "\"";
  if (std::system(cmd.c_str()) != 0) throw ELVException("bench_load_rss failed: " + cmd);
  std::ifstream in(out.Name());
  std::string pair;
  while (in >> pair)
    if (size_t eq = pair.find('='); eq != std::string::npos)
      benchmark::AddCustomContext("load_" + pair.substr(0, eq), pair.substr(eq + 1));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  size_t records = 100000;
  std::string catalogue;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--records=", 0) == 0) {
      std::optional<int64_t> n = TryStrToInt64(arg.substr(10));
      if (!n || *n <= 0) {
        std::fprintf(stderr, "bench_search: --records wants a positive number\n");
        return 2;
      }
      records = static_cast<size_t>(*n);
    } else if (arg.rfind("--catalogue=", 0) == 0) {
      catalogue = arg.substr(12);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  try {
    TTempFile generated("lv-bench-catalogue");
    if (catalogue.empty()) {
      TCatalogueGenerator gen({LV_BENCH_DATA_DIR "/dvc-real-1.xml", LV_BENCH_DATA_DIR "/dvc-real-2.xml"});
      TCatalogueStats s = gen.WriteFile(generated.Name(), records);
      catalogue = generated.Name();
      benchmark::AddCustomContext("catalogue_records", std::to_string(s.Records));
      benchmark::AddCustomContext("catalogue_bytes", std::to_string(s.Bytes));
      benchmark::AddCustomContext("catalogue_searched_bytes", std::to_string(s.SearchedBytes()));
    }
    ReportLoadMemory(argv[0], catalogue);

    TBench bench;
    gBench = &bench;
    bench.Fast.LoadFromFile(catalogue);
    bench.Literal.LoadFromFile(catalogue);
    // 200 different words from the titles, for a query of 200 words.
    std::string titleWords;
    {
      TXMLDocument doc = XMLnewDoc("root");
      XMLloadFile(doc, catalogue);
      std::vector<std::string> seen;
      for (TXMLNode r = XMLroot(doc).first_child(); r && seen.size() < 200; r = r.next_sibling()) {
        TStringList words;
        SplitWords(LowerCaseAscii(XMLgetText(r, "mediatitle", "")), words);
        for (const std::string& w : words)
          if (seen.size() < 200 && std::find(seen.begin(), seen.end(), w) == seen.end()) seen.push_back(w);
      }
      for (const std::string& w : seen) titleWords += w + " ";
    }

    for (const TQuery& q : Queries()) {
      TStringList words;
      SplitWords(q.Text, words);
      std::string name = "search/mode:" + std::to_string(q.Mode) + "/words:" + std::to_string(words.size());
      benchmark::RegisterBenchmark(name.c_str(), BM_Search, q)->UseManualTime()->Unit(benchmark::kMicrosecond);
    }
    for (const TDefeat& d : Defeats(titleWords)) {
      std::string name = std::string("defeat/") + d.Name + "/mode:" + std::to_string(d.Mode);
      benchmark::RegisterBenchmark(name.c_str(), BM_Defeat, d)->UseManualTime()->Unit(benchmark::kMicrosecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_search: %s\n", e.what());
    return 1;
  }
  return 0;
}
