// bench_folder_scan: how long a folder inventory takes to scan a large folder, and how long the
// look-ups take that compare two inventories or fill the keyed lists. Built for both targets
// (no Google Benchmark on Windows), so the Windows figure is taken under Wine with the same code.
//
//   bench_folder_scan [FILES] [FOLDER]
//
// Makes FILES small files (default 10000) in a fresh folder under FOLDER (default: the system's
// temporary folder), prints the median of 5 runs of each step, and removes the folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/lcClasses.h"
#include "common/lcFolderInfo.h"
#include "common/lcStrings.h"
#include "common/lcVersionInfo.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformSystem.h"

namespace fs = std::filesystem;

namespace {

double MedianMs(int runs, const std::function<void()>& step) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    step();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

std::string Utf8(const fs::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace

int main() {
  std::vector<std::string> args = platform::ProgramArguments();
  int files = 10000;
  if (args.size() > 1) files = StrToIntDef(args[1], 10000);
  fs::path base = args.size() > 2 ? fs::path(std::u8string(args[2].begin(), args[2].end())) : fs::temp_directory_path();
  fs::path dir = base / ("lvbench-scan-" + std::to_string(platform::CurrentProcessId()));
  fs::create_directories(dir);

  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < files; ++i) {
    std::ofstream out(dir / ("File " + std::to_string(i) + ".jpg"), std::ios::binary);
    out << "content of file " << i;
  }
  double makeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("folder: %s, %d files made in %.0f ms\n", Utf8(dir).c_str(), files, makeMs);

  std::vector<platform::TFolderEntry> entries;
  double dirMs = MedianMs(5, [&] { platform::ListFolder(Utf8(dir), "*.*", entries); });
  std::printf("directory listing alone:            %8.1f ms  (%zu entries)\n", dirMs, entries.size());
  double versionMs = MedianMs(5, [&] {
    for (const auto& e : entries) TVersionInfo info(Utf8(dir / e.Name));
  });
  std::printf("version block look-ups alone:       %8.1f ms\n", versionMs);

  TFolderInfo fi;
  double scanMs = MedianMs(5, [&] { fi.SetFolder(Utf8(dir)); });
  std::printf("scan (TFolderInfo::SetFolder):      %8.1f ms  (%d files listed)\n", scanMs, fi.FileCount());

  std::vector<std::string> upper;
  for (int32_t i = 0; i < fi.FileCount(); ++i) upper.push_back(UpperCaseAscii(fi.xxGetFile(i)->Name()));
  int found = 0;
  double lookMs = MedianMs(5, [&] {
    TFolderInfo other = fi;  // a fresh copy: the first look-up builds the index
    found = 0;
    for (const std::string& n : upper) found += other.Exists(n) ? 1 : 0;
  });
  std::printf("look up every name in capitals:     %8.1f ms  (%d found)\n", lookMs, found);

  double sortMs = MedianMs(5, [&] {
    TFolderInfo other = fi;
    other.Sort(fsoName);
  });
  std::printf("sort by name:                       %8.1f ms\n", sortMs);

  constexpr int kKeys = 100000;
  double listMs = MedianMs(5, [&] {
    TIntegerList ints;
    TStringRefList strs;
    for (int32_t i = 0; i < kKeys; ++i) {
      ints.Add(i * 3, i);
      strs.Add("Subject heading " + std::to_string(i), i);
    }
    for (int32_t i = 0; i < kKeys; ++i) found = ints.xxGetRef(i * 3) + strs.xxGetRef("SUBJECT HEADING " + std::to_string(i));
  });
  std::printf("keyed lists, %d adds + look-ups:  %8.1f ms\n", kKeys, listMs);

  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
