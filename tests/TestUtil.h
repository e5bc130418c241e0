#pragma once
// Helpers shared by the unit tests: a temporary folder per test and the real data files.
#include <filesystem>
#include <string>

namespace testutil {

// A fresh folder, removed with everything in it when the object goes.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::filesystem::path& Path() const { return zPath; }
  // A path inside the folder, as the UTF-8 text the units take.
  std::string File(const std::string& name) const;

 private:
  std::filesystem::path zPath;
};

std::string DataFile(const std::string& name);  // tests/data/<name>
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
std::string Utf8(const std::filesystem::path& p);

}  // namespace testutil
