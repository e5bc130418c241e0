#pragma once
// Reader of the version block format (a VS_VERSIONINFO tree), portable so that both targets
// can run it: the POSIX back-end answers every look-up with it, and the tests run it on the
// bytes Windows returns as well as on the bytes the Linux build embeds.
//
// Every node is: WORD length (the node with its children), WORD value length (bytes for a
// binary value, UTF-16 units for text), WORD type (1 text, 0 binary), the key in UTF-16 with
// its terminating null, padding to a DWORD, the value, padding to a DWORD, then the children,
// each DWORD aligned. Offsets are counted from the start of the block.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

struct TVersionBlockValue {
  std::span<const uint8_t> Bytes;  // as stored; text is UTF-16LE and may end with its null
  bool Text = false;
};

// The value at a look-up path as VerQueryValue takes it: "\" for the root (the fixed file
// information), "\VarFileInfo\Translation", "\StringFileInfo\<key>\<name>". Names match ignoring
// the case of A-Z; empty segments (a missing leading or a trailing "\") are ignored. Nothing
// when a node on the path is missing or the block is malformed there; the root must be the
// node VS_VERSION_INFO. The bytes point into the block.
std::optional<TVersionBlockValue> FindVersionBlockValue(std::span<const uint8_t> block, std::string_view path);

// A text value in UTF-8, up to its first null; a lone surrogate becomes U+FFFD.
std::string VersionBlockText(const TVersionBlockValue& value);

}  // namespace platform
