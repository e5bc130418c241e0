#pragma once
// Version information of a program file: the numbers and texts of its version block, and the
// short version (8.8j), build version (8.8j [856]) and caption (Lorvane v8.8j [856]) derived
// from them. Everything is read once, when the object is made.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/lcProcessWide.h"

// The module kind a version block names in its "ModuleType" string.
enum TModuleType : int {
  mtServer = 0,
  mtServerAddin = 1,
  mtClient = 2,
  mtUtility = 3,
  mtTool = 4,
  mtAdmin = 5,
  mtInternal = 6,  // never named by a block
  mtUnknown = 7,
};

// "Server", "Server AddIn", "Client", "Utility", "Tool" or "Admin", ignoring the case of A-Z;
// mtUnknown for any other text.
TModuleType ModuleTypeFromText(std::string_view text);

// The fixed file information record of a version block, as stored.
struct TFixedFileInfo {
  uint32_t Signature = 0;  // 0xFEEF04BD
  uint32_t StrucVersion = 0;
  uint32_t FileVersionMS = 0, FileVersionLS = 0;
  uint32_t ProductVersionMS = 0, ProductVersionLS = 0;
  uint32_t FileFlagsMask = 0, FileFlags = 0;
  uint32_t FileOS = 0, FileType = 0, FileSubtype = 0;
  uint32_t FileDateMS = 0, FileDateLS = 0;
};
static_assert(sizeof(TFixedFileInfo) == 52, "the record is copied as stored");
static_assert(offsetof(TFixedFileInfo, FileVersionMS) == 8 && offsetof(TFixedFileInfo, FileOS) == 32 &&
              offsetof(TFixedFileInfo, FileDateLS) == 48);

// One entry of a block's translation list.
struct TTranslation {
  uint16_t Language = 0;
  uint16_t CodePage = 0;
};

class TVersionInfo {
 public:
  static constexpr const char* kProcessWideName = "AppVersionInfo";

  // The running program's own file.
  TVersionInfo();
  // Reads the file's version block. A missing file, or one without a block, is no error: the
  // object keeps its defaults. A damaged block raises ELVException.
  explicit TVersionInfo(const std::string& fileName);
  // The same from the bytes of a version block, looked up by our own reader of the format on
  // every system; fileName is only recorded. An empty block means "no version block".
  static TVersionInfo FromBlock(std::vector<uint8_t> block, const std::string& fileName = {});

  // The version string name in the first translation; empty when the block has no such string
  // or no translation list. Raises ELVException without a version block.
  std::string GetString(const std::string& name) const;
  // The translation key of entry idx, language and code page as "%4.4x%4.4x" ("0c0904e4").
  // Raises ELVException without a version block or for an index outside the list.
  std::string GetTranslation(int idx) const;

  const std::string& FileName() const { return zFileName; }  // set only when the file has a block
  uint16_t Major() const { return zMajor; }
  uint16_t Minor() const { return zMinor; }
  uint16_t Release() const { return zRelease; }
  uint16_t Build() const { return zBuild; }
  const std::string& Version() const { return zVersion; }
  const std::string& Caption() const { return zCaption; }
  const std::string& BuildVersion() const { return zBuildVersion; }
  TModuleType ModuleType() const { return zModuleType; }
  const std::string& Title() const { return zTitle; }
  const std::string& Product() const { return zProduct; }
  const std::string& InternalName() const { return zInternalName; }
  const std::string& Company() const { return zCompany; }
  const std::string& Copyright() const { return zCopyright; }
  const std::string& Language() const { return zLanguage; }
  const TFixedFileInfo& FixedFileInfo() const { return fFixedFileInfo; }
  size_t TranslationCount() const { return fTransTable.size(); }
  bool HasVersionInfo() const { return fHasVerInfo; }

 private:
  struct TOwnReader {};
  explicit TVersionInfo(TOwnReader) : fOwnReader(true) {}

  void Load(std::vector<uint8_t> block);
  std::optional<std::vector<uint8_t>> QueryValue(const std::string& path) const;
  std::optional<std::string> QueryText(const std::string& path) const;

  std::string zFileName;
  uint16_t zMajor = 1, zMinor = 1, zRelease = 1, zBuild = 1;
  std::string zVersion, zCaption, zBuildVersion;
  TModuleType zModuleType = mtUnknown;
  std::string zTitle;
  std::string zProduct = "Unknown";
  std::string zInternalName, zCompany, zCopyright, zLanguage;
  TFixedFileInfo fFixedFileInfo;
  std::vector<TTranslation> fTransTable;
  bool fHasVerInfo = false;
  std::vector<uint8_t> fVerInfo;
  bool fOwnReader = false;  // look-ups by our own reader instead of the system's
};

// The running program's version information, made by the system information start-up.
inline TVersionInfo& AppVersionInfo() { return TProcessWide<TVersionInfo>::Get(); }
