// bench_thesaurus [--headings=N] [--authority=FILE] [benchmark flags]
// Loads a generated AusMARC subject-authority file (100 000 headings unless told otherwise) into
// TSubjectList and reports headings_per_s; times Search for a common word, a rare one and "*";
// and, as the yardstick of the look-up the thesaurus replaced, one linear first-match scan of the
// capitalised headings (a load that scanned for every heading would pay about n/2 of these).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "bench/AuthorityGenerator.h"
#include "common/lcLog.h"
#include "common/lcStrings.h"
#include "common/lvSubjectList.h"

namespace {

namespace fs = std::filesystem;

struct TSetup {
  size_t Headings = 100000;
  std::string File;
  bool Generated = false;
  std::unique_ptr<TSubjectList> Loaded;  // for the searches, loaded once
};
TSetup& Setup() {
  static TSetup s;
  return s;
}

void BM_LoadAusMARC(benchmark::State& state) {
  TSubjectList list("SCIS");
  for (auto _ : state) list.LoadFromAusMARC(Setup().File);
  state.counters["headings"] = list.Count();
  state.counters["see_refs"] = list.SeeList().Count();
  state.counters["headings_per_s"] =
      benchmark::Counter(static_cast<double>(list.Count()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadAusMARC)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_Search(benchmark::State& state, const char* term, int32_t max) {
  const TSubjectList& list = *Setup().Loaded;
  TXMLDocument doc = XMLnewDoc("root");
  TXMLNode results = XMLensureChild(XMLroot(doc), "results");
  for (auto _ : state) list.Search(term, results, max);
  size_t elements = 0;
  for (TXMLNode n = results.first_child(); n; n = n.next_sibling()) ++elements;
  state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK_CAPTURE(BM_Search, common_word_all, "history", 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, common_word_first_50, "history", 50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, rare_word, "kittens", 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, no_match, "zebra", 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, everything, "*", 0)->Unit(benchmark::kMillisecond);

// A linear index: walked in order, the first capitalised text that equals the
// one sought wins. Here for the last heading, the longest walk a load makes.
void BM_LinearLookupOfLastHeading(benchmark::State& state) {
  const TSubjectList& list = *Setup().Loaded;
  const std::string sought = list.Node(list.Count() - 1)->Upper();
  for (auto _ : state) {
    int32_t found = -1;
    for (int32_t i = 0; i < list.Count(); ++i) {
      if (list.Node(i)->Upper() == sought) {
        found = i;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["headings"] = list.Count();
}
BENCHMARK(BM_LinearLookupOfLastHeading)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TSetup& s = Setup();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--headings=", 0) == 0) {
      std::optional<int64_t> n = TryStrToInt64(arg.substr(11));
      if (!n || *n <= 0) {
        std::fprintf(stderr, "bad %s\n", arg.c_str());
        return 2;
      }
      s.Headings = static_cast<size_t>(*n);
    } else if (arg.rfind("--authority=", 0) == 0) {
      s.File = arg.substr(12);
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }

  TAppLog log;  // closed: progress lines cost the call and nothing more
  TScopedProcessWide<TAppLog> logInstall(log);
  if (s.File.empty()) {
    std::random_device rd;
    s.File = (fs::temp_directory_path() / ("authority-" + std::to_string(rd()) + ".txt")).string();
    s.Generated = true;
    TSubjectList source("source");
    source.LoadFromAusMARC(LV_BENCH_DATA_DIR "/subjects-ausmarc.txt");
    TAuthorityGenerator(source).WriteFile(s.File, s.Headings);
  }
  s.Loaded = std::make_unique<TSubjectList>("SCIS");
  s.Loaded->LoadFromAusMARC(s.File);
  benchmark::AddCustomContext("authority_file", s.File);
  benchmark::AddCustomContext("authority_bytes", std::to_string(fs::file_size(s.File)));
  benchmark::AddCustomContext("headings", std::to_string(s.Loaded->Count()));

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (s.Generated) fs::remove(s.File);
  return 0;
}
