// bench_load_rss CATALOGUE.xml
// Loads the catalogue the way the engine does, in a process that has done nothing else, and
// prints one line of name=value pairs: the resident memory after the load and at its peak, also
// as multiples of the file size. A fresh process is the point: memory that earlier work left
// on the heap would be counted as the catalogue's.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/DVCcatalogue.h"

namespace {

// A "VmRSS:   1234 kB" line of /proc/self/status, in bytes; 0 when it cannot be read.
uint64_t StatusBytes(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_load_rss CATALOGUE.xml\n");
    return 2;
  }
  try {
    const uint64_t fileBytes = std::filesystem::file_size(argv[1]);
    const uint64_t before = StatusBytes("VmRSS");
    TDVCcatalogue cat;
    auto t0 = std::chrono::steady_clock::now();
    cat.LoadFromFile(argv[1]);
    auto t1 = std::chrono::steady_clock::now();
    const uint64_t after = StatusBytes("VmRSS"), peak = StatusBytes("VmHWM");
    const double size = static_cast<double>(fileBytes);
    std::printf("records=%zu file_bytes=%llu index_bytes=%llu load_ms=%.1f rss_before_bytes=%llu rss_bytes=%llu "
                "peak_bytes=%llu rss_ratio=%.2f peak_ratio=%.2f\n",
                cat.RecordCount(), static_cast<unsigned long long>(fileBytes),
                static_cast<unsigned long long>(cat.IndexBytes()),
                std::chrono::duration<double, std::milli>(t1 - t0).count(), static_cast<unsigned long long>(before),
                static_cast<unsigned long long>(after), static_cast<unsigned long long>(peak),
                static_cast<double>(after) / size, static_cast<double>(peak) / size);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_load_rss: %s\n", e.what());
    return 1;
  }
  return 0;
}
