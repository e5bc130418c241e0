#pragma once
// The version block of a file (its version resource) and look-ups in it. On Windows the system
// reads the resource; on Linux the programs carry the same block in their ELF section
// .lv_version and the look-ups run our own reader of the format (PlatformVersionBlock.h).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Size of the file's version block; 0 when the file is missing or has none (not an error).
uint32_t VersionBlockSize(const std::string& fileName);

// Reads the block into a buffer of the given size (as VersionBlockSize reported it); false when
// the system cannot read it. The buffer may hold more than the block itself: on Windows it
// includes the room the system keeps for conversions.
bool ReadVersionBlock(const std::string& fileName, uint32_t size, std::vector<uint8_t>& block);

// Look-ups in a block read by ReadVersionBlock, with the paths VerQueryValue takes ("\",
// "\VarFileInfo\Translation", "\StringFileInfo\0c0904e4\ProductName"; names ignore case).
// Nothing when the path names no value.
std::optional<std::vector<uint8_t>> QueryVersionValue(std::span<const uint8_t> block, const std::string& path);
// A text value in UTF-8, without its terminating null.
std::optional<std::string> QueryVersionText(std::span<const uint8_t> block, const std::string& path);

// The system's name for a language id (0x0c09, 0x0409 ...); empty when it has none. On Linux a
// table of the names Wine gives, so both builds of a program say the same.
std::string LanguageName(uint16_t languageId);

}  // namespace platform
