#include "platform/PlatformVersion.h"

#include "platform/win32/WinHeaders.h"

namespace platform {

using win32::Narrow;
using win32::Widen;

namespace {

// Only executable images (which all begin "MZ") carry a version resource. Reading two bytes
// answers for every other file far sooner than the system's look-up, which matters when a
// folder inventory asks for each file of a large folder.
bool MayHoldResources(const std::wstring& fileName) {
  win32::THandle h(CreateFileW(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A file that cannot be opened here is left to the system's own look-up and its error.
  if (!h) return true;
  char magic[2] = {};
  DWORD read = 0;
  return !ReadFile(h.get(), magic, sizeof magic, &read, nullptr) || read != sizeof magic ||
         (magic[0] == 'M' && magic[1] == 'Z');
}

}  // namespace

uint32_t VersionBlockSize(const std::string& fileName) {
  const std::wstring name = Widen(fileName);
  if (!MayHoldResources(name)) return 0;
  DWORD handle = 0;
  return GetFileVersionInfoSizeW(name.c_str(), &handle);
}

bool ReadVersionBlock(const std::string& fileName, uint32_t size, std::vector<uint8_t>& block) {
  block.assign(size, 0);
  if (size == 0 || !GetFileVersionInfoW(Widen(fileName).c_str(), 0, size, block.data())) {
    block.clear();
    return false;
  }
  return true;
}

namespace {
// VerQueryValueW gives a pointer into the block and a length: bytes for a binary value,
// UTF-16 units (with the null) for text.
bool Query(std::span<const uint8_t> block, const std::string& path, void*& data, UINT& length) {
  if (block.empty()) return false;
  data = nullptr;
  length = 0;
  return VerQueryValueW(block.data(), Widen(path).c_str(), &data, &length) && data;
}
}  // namespace

std::optional<std::vector<uint8_t>> QueryVersionValue(std::span<const uint8_t> block, const std::string& path) {
  void* data;
  UINT length;
  if (!Query(block, path, data, length)) return std::nullopt;
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + length);
}

std::optional<std::string> QueryVersionText(std::span<const uint8_t> block, const std::string& path) {
  void* data;
  UINT length;
  if (!Query(block, path, data, length)) return std::nullopt;
  std::wstring_view text(static_cast<const wchar_t*>(data), length);
  return Narrow(text.substr(0, text.find(L'\0')));
}

std::string LanguageName(uint16_t languageId) {
  // Windows counts the characters without the terminating null, Wine with it; the text ends at
  // the null either way. A name that does not fit gives 0 (Wine) or is cut (Windows).
  wchar_t buf[256];
  DWORD n = VerLanguageNameW(languageId, buf, 256);
  if (n == 0 || n >= 256) return {};
  std::wstring_view name(buf, n);
  return Narrow(name.substr(0, name.find(L'\0')));
}

}  // namespace platform
