/*
 * Resolves a version-block look-up path to a value. FindVersionBlockValue reads the root node,
 * then splits the path on backslashes and, for each segment, scans the current node's children
 * with FindChild. FindChild and the root read both use ReadNode, which keeps every offset inside
 * the parent's bytes, so a bad length makes the look-up find nothing rather than read outside the
 * block. VersionBlockText turns the UTF-16LE bytes of a found value into UTF-8.
 */
#include "platform/PlatformVersionBlock.h"

namespace platform {

namespace {

// The three header words are little-endian, read with Word.
constexpr size_t kNodeHeader = 6;  // length, value length, type

// Rounds up to a multiple of 4: 6 becomes 8, and 8 stays 8.
size_t AlignDword(size_t n) { return (n + 3) & ~size_t(3); }

uint16_t Word(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

struct TNode {
  size_t Start = 0, End = 0;       // the node's bytes within the block
  size_t ValueStart = 0, ValueSize = 0;
  size_t ChildrenStart = 0;
  size_t KeyStart = 0, KeyUnits = 0;  // without the null
  bool Text = false;
};

// Reads the node at start, which must lie within [start, limit); nothing when it is malformed.
std::optional<TNode> ReadNode(std::span<const uint8_t> b, size_t start, size_t limit) {
  // Every later read stays inside [start, End), because these checks come before any read past the
  // header.
  if (start + kNodeHeader > limit) return std::nullopt;
  TNode n;
  n.Start = start;
  size_t length = Word(b, start);
  // A length below the header size, or one that runs past the parent, marks the node as malformed.
  if (length < kNodeHeader || start + length > limit) return std::nullopt;
  n.End = start + length;
  size_t valueLength = Word(b, start + 2);
  n.Text = Word(b, start + 4) == 1;
  n.KeyStart = start + kNodeHeader;
  size_t at = n.KeyStart;
  for (;; at += 2) {
    if (at + 2 > n.End) return std::nullopt;  // the key has no null
    if (Word(b, at) == 0) break;
  }
  n.KeyUnits = (at - n.KeyStart) / 2;
  // For the root at 0 with the 15-unit key VS_VERSION_INFO, the key runs from 6 to 36, its null
  // ends at 38, and the value starts at 40.
  n.ValueStart = AlignDword(at + 2);
  // A text length counts UTF-16 units; some tools wrote bytes, so never read past the node.
  size_t valueBytes = n.Text ? valueLength * 2 : valueLength;
  // A node may end right after its key with no padding; if its value is empty, that value sits at
  // End.
  if (n.ValueStart > n.End) {
    if (valueBytes > 0) return std::nullopt;
    n.ValueStart = n.End;
  }
  // A text value that runs past the node is cut at End; a binary value that does so makes the node
  // malformed.
  if (n.ValueStart + valueBytes > n.End) {
    if (!n.Text) return std::nullopt;
    valueBytes = n.End - n.ValueStart;
  }
  n.ValueSize = valueBytes;
  n.ChildrenStart = AlignDword(n.ValueStart + valueBytes);
  return n;
}

bool KeyEquals(std::span<const uint8_t> b, const TNode& n, std::string_view name) {
  if (n.KeyUnits != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    uint16_t c = Word(b, n.KeyStart + 2 * i);
    unsigned char want = static_cast<unsigned char>(name[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<uint16_t>(c - 'a' + 'A');
    if (want >= 'a' && want <= 'z') want = static_cast<unsigned char>(want - 'a' + 'A');
    if (c != want) return false;
  }
  return true;
}

std::optional<TNode> FindChild(std::span<const uint8_t> b, const TNode& parent, std::string_view name) {
  // Bytes too few for a header (trailing padding) end the scan; one malformed child ends the whole
  // search instead of being skipped.
  for (size_t at = parent.ChildrenStart; at + kNodeHeader <= parent.End;) {
    std::optional<TNode> child = ReadNode(b, at, parent.End);
    if (!child) return std::nullopt;
    if (KeyEquals(b, *child, name)) return child;
    at = AlignDword(child->End);
  }
  return std::nullopt;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::optional<TVersionBlockValue> FindVersionBlockValue(std::span<const uint8_t> block, std::string_view path) {
  std::optional<TNode> node = ReadNode(block, 0, block.size());
  if (!node || !KeyEquals(block, *node, "VS_VERSION_INFO")) return std::nullopt;
  size_t pos = 0;
  // Using <= lets the segment after the last backslash be read: "\" yields two empty segments and
  // stays at the root.
  while (pos <= path.size()) {
    size_t end = path.find('\\', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(pos, end - pos);
    pos = end + 1;
    if (name.empty()) continue;
    node = FindChild(block, *node, name);
    if (!node) return std::nullopt;
  }
  // The span points into block, so the caller's buffer must outlive the result.
  return TVersionBlockValue{block.subspan(node->ValueStart, node->ValueSize), node->Text};
}

std::string VersionBlockText(const TVersionBlockValue& value) {
  std::string out;
  const std::span<const uint8_t> b = value.Bytes;
  // Only whole units are read; an odd last byte is ignored.
  for (size_t i = 0; i + 2 <= b.size(); i += 2) {
    char32_t u = Word(b, i);
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF && i + 4 <= b.size()) {
      char32_t low = Word(b, i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
  }
  return out;
}

}  // namespace platform
