/*
 * Reads a program file's version block into TVersionInfo. The constructors fetch the bytes through
 * the platform layer, FromBlock takes them ready-made, and both hand them to Load, which copies
 * the fixed record, reads the translation list and derives the numbers and texts. Look-ups go to
 * the system's reader, or to the platform's own block parser when fOwnReader was set by the
 * private tag constructor that FromBlock uses.
 */
#include "common/lcVersionInfo.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "common/lcExceptions.h"
#include "common/lcStrings.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformVersion.h"
#include "platform/PlatformVersionBlock.h"

// A linear search in which the first name equal under SameTextAscii wins.
TModuleType ModuleTypeFromText(std::string_view text) {
  static constexpr std::pair<const char*, TModuleType> kTypes[] = {
      {"Server", mtServer}, {"Server AddIn", mtServerAddin}, {"Client", mtClient},
      {"Utility", mtUtility}, {"Tool", mtTool},              {"Admin", mtAdmin},
  };
  for (const auto& [name, type] : kTypes)
    if (SameTextAscii(text, name)) return type;
  return mtUnknown;
}

TVersionInfo::TVersionInfo() : TVersionInfo(platform::OwnExecutablePath()) {}

TVersionInfo::TVersionInfo(const std::string& fileName) {
  uint32_t size = platform::VersionBlockSize(fileName);  // 0 also for a missing file
  // Returning here leaves zFileName empty, fHasVerInfo false and the member defaults (numbers 1,
  // product "Unknown") in place.
  if (size == 0) return;
  zFileName = fileName;
  std::vector<uint8_t> block;
  if (!platform::ReadVersionBlock(fileName, size, block)) throw ELVException("Can't load version information");
  Load(std::move(block));
}

TVersionInfo TVersionInfo::FromBlock(std::vector<uint8_t> block, const std::string& fileName) {
  // The tag constructor sets fOwnReader before Load runs, so every query Load makes uses
  // FindVersionBlockValue.
  TVersionInfo info{TOwnReader{}};
  if (block.empty()) return info;
  info.zFileName = fileName;
  info.Load(std::move(block));
  return info;
}

std::optional<std::vector<uint8_t>> TVersionInfo::QueryValue(const std::string& path) const {
  if (!fOwnReader) return platform::QueryVersionValue(fVerInfo, path);
  auto v = platform::FindVersionBlockValue(fVerInfo, path);
  if (!v) return std::nullopt;
  return std::vector<uint8_t>(v->Bytes.begin(), v->Bytes.end());
}

std::optional<std::string> TVersionInfo::QueryText(const std::string& path) const {
  if (!fOwnReader) return platform::QueryVersionText(fVerInfo, path);
  auto v = platform::FindVersionBlockValue(fVerInfo, path);
  if (!v) return std::nullopt;
  return platform::VersionBlockText(*v);
}

void TVersionInfo::Load(std::vector<uint8_t> block) {
  fVerInfo = std::move(block);
  // Set before the GetString calls below, which throw while it is false.
  fHasVerInfo = true;

  // The root path holds the fixed record; its size must match exactly because it is copied byte
  // for byte.
  std::optional<std::vector<uint8_t>> fixed = QueryValue("\\");
  if (!fixed) throw ELVException("Can't read fixed file information");
  if (fixed->size() != sizeof fFixedFileInfo) throw ELVException("Fixed file information record wrong size");
  std::memcpy(&fFixedFileInfo, fixed->data(), sizeof fFixedFileInfo);

  if (std::optional<std::vector<uint8_t>> list = QueryValue("\\VarFileInfo\\Translation")) {
    // Each entry is four bytes, language then code page, each little-endian; a tail shorter than
    // four bytes is ignored. Example: 09 0C E4 04 gives language 0x0C09 and code page 0x04E4.
    for (size_t i = 0; i + 4 <= list->size(); i += 4) {
      const uint8_t* e = list->data() + i;
      fTransTable.push_back({static_cast<uint16_t>(e[0] | (e[1] << 8)), static_cast<uint16_t>(e[2] | (e[3] << 8))});
    }
  }

  // Example: FileVersionMS 0x00080008 and FileVersionLS 0x000A0358 give 8, 8, release 10 and build
  // 856, so Version is 8.8j and BuildVersion 8.8j [856].
  zMajor = static_cast<uint16_t>(fFixedFileInfo.FileVersionMS >> 16);
  zMinor = static_cast<uint16_t>(fFixedFileInfo.FileVersionMS & 0xFFFF);
  zRelease = static_cast<uint16_t>(fFixedFileInfo.FileVersionLS >> 16);
  zBuild = static_cast<uint16_t>(fFixedFileInfo.FileVersionLS & 0xFFFF);

  // A block without a translation list still has its numbers, which the folder inventory
  // needs, so it is not treated as damaged. With no translation to take them from, the
  // language and the strings stay empty (Product too, as when a block lacks ProductName).
  if (!fTransTable.empty()) zLanguage = platform::LanguageName(fTransTable[0].Language);
  zProduct = GetString("ProductName");
  zTitle = GetString("FileDescription");
  zInternalName = GetString("InternalName");
  zCompany = GetString("CompanyName");
  zCopyright = GetString("LegalCopyright");
  zModuleType = ModuleTypeFromText(GetString("ModuleType"));

  // Releases 1 to 26 are the letters a to z, and 0 follows the same rule: '`', the character
  // before 'a'. Above 26 there is no letter.
  zVersion = IntToStr(zMajor) + "." + IntToStr(zMinor);
  if (zRelease <= 26) zVersion += static_cast<char>(zRelease + 96);
  zBuildVersion = zVersion + " [" + IntToStr(zBuild) + "]";
  zCaption = zProduct + " v" + zBuildVersion;
}

std::string TVersionInfo::GetString(const std::string& name) const {
  if (!fHasVerInfo) throw ELVException("Error : NO version information");
  if (fTransTable.empty()) return {};
  // Only the first translation is consulted; a string the block lacks gives an empty text rather
  // than an error.
  return QueryText("\\StringFileInfo\\" + GetTranslation(0) + "\\" + name).value_or(std::string());
}

std::string TVersionInfo::GetTranslation(int idx) const {
  if (!fHasVerInfo) throw ELVException("Error : NO version information");
  if (idx < 0 || static_cast<size_t>(idx) >= fTransTable.size())
    throw ELVException("Error : " + IntToStr(idx) + " : invalid translation index");
  char key[16];
  // Each 16-bit value prints as exactly four lower-case hex digits, so the key is always eight
  // characters and fits key.
  std::snprintf(key, sizeof key, "%4.4x%4.4x", fTransTable[idx].Language, fTransTable[idx].CodePage);
  return key;
}
