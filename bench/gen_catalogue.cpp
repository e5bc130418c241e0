// gen_catalogue RECORDS OUTPUT [--seed=N] [SOURCE.xml ...]
// Writes a DVC catalogue of RECORDS records made from the source catalogues (by default the two
// real listings in tests/data) and prints its size and the size of its searched fields.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "bench/CatalogueGenerator.h"
#include "common/lcStrings.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: gen_catalogue RECORDS OUTPUT [--seed=N] [SOURCE.xml ...]\n");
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
  std::vector<std::string> sources;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--seed=", 0) == 0) {
      std::optional<int64_t> s = TryStrToInt64(arg.substr(7));
      if (!s) return Usage();
      seed = static_cast<uint64_t>(*s);
    } else {
      sources.push_back(arg);
    }
  }
  if (sources.empty()) sources = {LV_BENCH_DATA_DIR "/dvc-real-1.xml", LV_BENCH_DATA_DIR "/dvc-real-2.xml"};

  try {
    TCatalogueGenerator gen(sources);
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
