#include "platform/PlatformVersion.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/PlatformVersionBlock.h"

namespace platform {

namespace {

// The section the build puts the version block in (cmake/VersionSection.cmake).
constexpr const char kSectionName[] = ".lv_version";

// A regular file opened for reading, with its length.
class TFile {
 public:
  explicit TFile(const std::string& name) : fd_(open(name.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
  }
  ~TFile() {
    if (fd_ >= 0) close(fd_);
  }
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  uint64_t Size() const { return size_; }
  // Exactly size bytes at offset; false when they are not all within the file.
  bool ReadAt(uint64_t offset, void* buf, size_t size) const {
    if (offset > size_ || size > size_ - offset) return false;
    auto* p = static_cast<char*>(buf);
    while (size > 0) {
      ssize_t n = pread(fd_, p, size, static_cast<off_t>(offset));
      if (n <= 0) return false;
      p += n;
      offset += static_cast<uint64_t>(n);
      size -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_ = 0;  // 0 for a missing file or one that is not a regular file
};

struct TSection {
  uint64_t Offset = 0, Size = 0;
};

// Our own reading of the ELF64 headers: the section header table and its name table, every
// offset checked against the file's length. Nothing for other files (not ELF, 32-bit, big-endian)
// and for an ELF file without the section.
std::optional<TSection> FindVersionSection(const TFile& f) {
  Elf64_Ehdr eh;
  if (!f.ReadAt(0, &eh, sizeof eh)) return std::nullopt;
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_shoff == 0 || eh.e_shentsize != sizeof(Elf64_Shdr))
    return std::nullopt;

  auto header = [&](uint64_t i, Elf64_Shdr& sh) { return f.ReadAt(eh.e_shoff + i * sizeof sh, &sh, sizeof sh); };
  // With many sections the count and the name-table index live in section 0.
  uint64_t count = eh.e_shnum;
  uint64_t names = eh.e_shstrndx;
  if (count == 0 || names == SHN_XINDEX) {
    Elf64_Shdr first;
    if (!header(0, first)) return std::nullopt;
    if (count == 0) count = first.sh_size;
    if (names == SHN_XINDEX) names = first.sh_link;
  }
  // The whole table must lie in the file (which also keeps the offsets below from wrapping).
  if (count == 0 || names >= count || eh.e_shoff > f.Size() || count > (f.Size() - eh.e_shoff) / sizeof(Elf64_Shdr))
    return std::nullopt;

  Elf64_Shdr strtab;
  if (!header(names, strtab) || strtab.sh_type == SHT_NOBITS || strtab.sh_offset > f.Size() ||
      strtab.sh_size > f.Size() - strtab.sh_offset)
    return std::nullopt;
  constexpr size_t kNameSize = sizeof kSectionName;  // with the terminating null
  for (uint64_t i = 1; i < count; ++i) {
    Elf64_Shdr sh;
    if (!header(i, sh)) return std::nullopt;
    if (sh.sh_type == SHT_NOBITS || sh.sh_name > strtab.sh_size || strtab.sh_size - sh.sh_name < kNameSize) continue;
    char name[kNameSize];
    if (!f.ReadAt(strtab.sh_offset + sh.sh_name, name, kNameSize)) return std::nullopt;
    if (std::memcmp(name, kSectionName, kNameSize) != 0) continue;
    if (sh.sh_offset > f.Size() || sh.sh_size > f.Size() - sh.sh_offset) return std::nullopt;
    return TSection{sh.sh_offset, sh.sh_size};
  }
  return std::nullopt;
}

}  // namespace

uint32_t VersionBlockSize(const std::string& fileName) {
  TFile f(fileName);
  std::optional<TSection> s = FindVersionSection(f);
  // A resource block's lengths are 16-bit; anything far larger is not a version block.
  if (!s || s->Size > UINT32_MAX) return 0;
  return static_cast<uint32_t>(s->Size);
}

bool ReadVersionBlock(const std::string& fileName, uint32_t size, std::vector<uint8_t>& block) {
  block.clear();
  TFile f(fileName);
  std::optional<TSection> s = FindVersionSection(f);
  if (!s || size == 0 || s->Size < size) return false;
  block.resize(size);
  if (!f.ReadAt(s->Offset, block.data(), size)) {
    block.clear();
    return false;
  }
  return true;
}

std::optional<std::vector<uint8_t>> QueryVersionValue(std::span<const uint8_t> block, const std::string& path) {
  std::optional<TVersionBlockValue> v = FindVersionBlockValue(block, path);
  if (!v) return std::nullopt;
  return std::vector<uint8_t>(v->Bytes.begin(), v->Bytes.end());
}

std::optional<std::string> QueryVersionText(std::span<const uint8_t> block, const std::string& path) {
  std::optional<TVersionBlockValue> v = FindVersionBlockValue(block, path);
  if (!v) return std::nullopt;
  return VersionBlockText(*v);
}

std::string LanguageName(uint16_t languageId) {
  // The names Wine's VerLanguageNameW gives: mostly the language alone, without the country
  // (Windows itself says "English (Australia)"). 0, the neutral language, is the user's default.
  struct TName {
    uint16_t Id;
    const char* Name;
  };
  static constexpr TName kNames[] = {
      {0x0000, "English"},    {0x0409, "English"},    {0x0809, "English"},    {0x0c09, "English"},
      {0x1009, "English"},    {0x1409, "English"},    {0x1809, "English"},    {0x1c09, "English"},
      {0x0407, "German"},     {0x0807, "German"},     {0x0c07, "German"},     {0x040c, "French"},
      {0x080c, "French"},     {0x0c0c, "French"},     {0x100c, "French"},     {0x0410, "Italian"},
      {0x040a, "Spanish"},    {0x0c0a, "Spanish"},    {0x0413, "Dutch"},      {0x0813, "Dutch"},
      {0x0416, "Portuguese"}, {0x0816, "Portuguese"}, {0x0411, "Japanese"},   {0x0412, "Korean"},
      {0x0419, "Russian"},    {0x0415, "Polish"},
      {0x0804, "Chinese (Simplified)"},                 {0x0404, "Chinese (Traditional)"},
  };
  for (const TName& n : kNames)
    if (n.Id == languageId) return n.Name;
  return {};
}

}  // namespace platform
