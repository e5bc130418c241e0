#include "tests/TestUtil.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testutil {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

TTempDir::TTempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() /
                 ("lvtest-" + std::to_string(rd()) + "-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      zPath = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TTempDir::~TTempDir() {
  std::error_code ec;
  fs::remove_all(zPath, ec);
}

std::string TTempDir::File(const std::string& name) const { return Utf8(zPath / fs::path(std::u8string(name.begin(), name.end()))); }

std::string DataFile(const std::string& name) { return std::string(LV_TEST_DATA_DIR) + "/" + name; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary | std::ios::trunc);
  out << bytes;
}

namespace {
std::map<std::string, TChildMain>& ChildRoles() {
  static std::map<std::string, TChildMain> roles;
  return roles;
}
std::string& SelfPath() {
  static std::string path;
  return path;
}
const char kChildFlag[] = "--lv-child=";
}  // namespace

TChildRole::TChildRole(const char* role, TChildMain main) { ChildRoles()[role] = main; }

int RunChild(const std::string& role, const std::vector<std::string>& args) {
  if (SelfPath().empty()) throw std::runtime_error("RunChild: the test program's path is unknown");
  std::string cmd = "\"" + SelfPath() + "\" " + kChildFlag + role;
  for (const std::string& a : args) cmd += " " + a;
  // cmd.exe /c drops the first and the last quote of a line that starts with one.
  if (kOnWindows) cmd = "\"" + cmd + "\"";
  return std::system(cmd.c_str());
}

std::optional<int> RunChildRole(int argc, char** argv) {
  if (argc > 0) SelfPath() = Utf8(fs::absolute(fs::path(argv[0])));
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kChildFlag, sizeof kChildFlag - 1) != 0) continue;
    auto it = ChildRoles().find(argv[i] + sizeof kChildFlag - 1);
    if (it == ChildRoles().end()) return 2;
    return it->second(std::vector<std::string>(argv + i + 1, argv + argc));
  }
  return std::nullopt;
}

}  // namespace testutil
