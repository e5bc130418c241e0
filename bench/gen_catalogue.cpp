// gen_catalogue RECORDS OUTPUT [--seed=N] [--same-title] [--long-notes=BYTES,EVERY] [SOURCE.xml ...]
// Writes a DVC catalogue of RECORDS records made from the source catalogues (by default the two
// real listings in tests/data) and prints its size and the size of its searched fields.
// --same-title gives every record the same title; --long-notes gives one record in every EVERY
// a description of BYTES bytes (the memory bounds of loading are measured with these).
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "bench/CatalogueGenerator.h"
#include "common/lcStrings.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: gen_catalogue RECORDS OUTPUT [--seed=N] [--same-title] [--long-notes=BYTES,EVERY] "
               "[SOURCE.xml ...]\n");
  return 2;
}

double MB(uint64_t bytes) { return static_cast<double>(bytes) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::optional<int64_t> records = TryStrToInt64(argv[1]);
  if (!records || *records < 0) return Usage();
  const std::string output = argv[2];
  uint64_t seed = 1;
  bool sameTitle = false;
  int64_t longBytes = 0, longEvery = 0;
  std::vector<std::string> sources;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--seed=", 0) == 0) {
      std::optional<int64_t> s = TryStrToInt64(arg.substr(7));
      if (!s) return Usage();
      seed = static_cast<uint64_t>(*s);
    } else if (arg == "--same-title") {
      sameTitle = true;
    } else if (arg.rfind("--long-notes=", 0) == 0) {
      const size_t comma = arg.find(',');
      if (comma == std::string::npos) return Usage();
      std::optional<int64_t> b = TryStrToInt64(arg.substr(13, comma - 13)), e = TryStrToInt64(arg.substr(comma + 1));
      if (!b || !e || *b <= 0 || *e <= 0) return Usage();
      longBytes = *b;
      longEvery = *e;
    } else {
      sources.push_back(arg);
    }
  }
  if (sources.empty()) sources = {LV_BENCH_DATA_DIR "/dvc-real-1.xml", LV_BENCH_DATA_DIR "/dvc-real-2.xml"};

  try {
    TCatalogueGenerator gen(sources);
    gen.SetSameTitle(sameTitle);
    gen.SetLongNotes(static_cast<size_t>(longBytes), static_cast<size_t>(longEvery));
    TCatalogueStats s = gen.WriteFile(output, static_cast<size_t>(*records), seed);
    std::printf("%s: %zu records, %.1f MB; searched fields %.1f MB (title %.1f, notes %.1f, subject %.1f)\n",
                output.c_str(), s.Records, MB(s.Bytes), MB(s.SearchedBytes()), MB(s.TitleBytes), MB(s.NotesBytes),
                MB(s.SubjectBytes));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_catalogue: %s\n", e.what());
    return 1;
  }
  return 0;
}
