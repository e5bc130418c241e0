// gen_authority HEADINGS OUTPUT [SOURCE]
// Writes an AusMARC subject-authority file of HEADINGS records made from the headings of the
// source authority file (by default the fixture in tests/data) and prints what it holds.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "bench/AuthorityGenerator.h"
#include "common/lcLog.h"
#include "common/lcStrings.h"
#include "common/lvSubjectList.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: gen_authority HEADINGS OUTPUT [SOURCE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return Usage();
  const std::optional<int64_t> headings = TryStrToInt64(argv[1]);
  if (!headings || *headings < 0) return Usage();
  const std::string output = argv[2];
  const std::string source = argc == 4 ? argv[3] : LV_BENCH_DATA_DIR "/subjects-ausmarc.txt";

  TAppLog log;  // the reader reports its progress to a log; this one stays closed
  TScopedProcessWide<TAppLog> logInstall(log);
  try {
    TSubjectList list("source");
    list.LoadFromAusMARC(source);
    TAuthorityGenerator gen(list);
    TAuthorityStats s = gen.WriteFile(output, static_cast<size_t>(*headings));
    std::printf("%s: %zu headings from %zu source headings, %zu see terms, %zu links, %.1f MB\n", output.c_str(),
                s.Headings, gen.SourceCount(), s.SeeTerms, s.Links, static_cast<double>(s.Bytes) / 1e6);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_authority: %s\n", e.what());
    return 1;
  }
  return 0;
}
