// The time of one search as the engine runs it (parameters as the endpoint prepares them),
// for the load test to compare with the latency it measures over HTTP.
//   bench_one_search <catalogue.xml> <fields> <query> <mode> [runs]
// Prints the median in microseconds and the number of resources found.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/lcSystemTools.h"
#include "engine/DVCcatalogue.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: bench_one_search <catalogue.xml> <fields> <query> <mode> [runs]\n");
    return 2;
  }
  TDVCcatalogue cat;
  cat.LoadFromFile(argv[1]);
  const std::string fields = LowerCaseAscii(argv[2]) + ",";
  TStringList words;
  SplitWords(LowerCaseAscii(argv[3]), words);
  const int mode = std::stoi(argv[4]);
  const int runs = argc > 5 ? std::stoi(argv[5]) : 51;
  std::vector<double> us;
  size_t found = 0;
  for (int i = 0; i < runs; ++i) {
    TXMLDocument doc = XMLnewDoc("root");
    auto t0 = std::chrono::steady_clock::now();
    cat.SearchCatalogue(fields, words, mode, 3, TResourceMarkers{}, XMLroot(doc));
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    found = 0;
    for (TXMLNode r = XMLroot(doc).first_child(); r; r = r.next_sibling()) ++found;
  }
  std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
  std::printf("%.1f %zu\n", us[us.size() / 2], found);
  return 0;
}
