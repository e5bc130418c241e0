/*
 * Builds version blocks byte by byte. Each node is a six-byte header (length, value length, type),
 * its UTF-16 key with a null, padding to a DWORD, its value, then its children written
 * recursively. WriteVersionNode leaves the header zero until the whole node is written, then
 * patches it, so a node's length includes its children. MakeVersionBlock assembles the usual tree
 * of fixed record, StringFileInfo table and optional VarFileInfo translations, and hands it to
 * WriteVersionNode.
 */
#include "tests/platform/VersionBlockWriter.h"

#include "common/lcUnicode.h"

namespace testutil {

namespace {
void PutWord(TBytes& b, uint16_t w) {
  b.push_back(static_cast<uint8_t>(w & 0xFF));
  b.push_back(static_cast<uint8_t>(w >> 8));
}
void PutDword(TBytes& b, uint32_t d) {
  PutWord(b, static_cast<uint16_t>(d & 0xFFFF));
  PutWord(b, static_cast<uint16_t>(d >> 16));
}
void SetWord(TBytes& b, size_t at, size_t w) {
  b[at] = static_cast<uint8_t>(w & 0xFF);
  b[at + 1] = static_cast<uint8_t>((w >> 8) & 0xFF);
}
void Utf16z(TBytes& b, const std::string& utf8) {
  for (char16_t u : Utf8ToUtf16(utf8)) PutWord(b, static_cast<uint16_t>(u));
  PutWord(b, 0);
}
void Align(TBytes& b) {
  while (b.size() % 4) b.push_back(0);
}
}  // namespace

TVerNode TextNode(const std::string& key, const std::string& utf8) {
  TVerNode n{key, {}, true, -1, {}};
  Utf16z(n.Value, utf8);
  return n;
}

TVerNode BranchNode(const std::string& key, std::vector<TVerNode> children) {
  return TVerNode{key, {}, true, -1, std::move(children)};
}

TBytes WriteVersionNode(const TVerNode& node) {
  // Placeholder header, patched by the SetWord calls below once the node's size is known.
  TBytes b(6, 0);
  Utf16z(b, node.Key);
  Align(b);
  b.insert(b.end(), node.Value.begin(), node.Value.end());
  for (const TVerNode& child : node.Children) {
    Align(b);  // each child starts on a DWORD; the last one's padding is not counted
    TBytes c = WriteVersionNode(child);
    b.insert(b.end(), c.begin(), c.end());
  }
  // A negative ValueLength is derived: text counts UTF-16 units and binary counts bytes, so "abc"
  // with its null is 8 bytes but 4 units.
  size_t valueLength = node.ValueLength >= 0 ? static_cast<size_t>(node.ValueLength)
                                              : (node.Text ? node.Value.size() / 2 : node.Value.size());
  SetWord(b, 0, b.size());
  SetWord(b, 2, valueLength);
  SetWord(b, 4, node.Text ? 1 : 0);
  return b;
}

TBytes MakeVersionBlock(const TBlockContent& content) {
  TBytes fixed;
  // Major 8 and Minor 8 give 0x00080008; Release 10 and Build 856 give 0x000A0358, the same pair
  // being written for file and product version.
  const uint32_t ms = (uint32_t(content.Major) << 16) | content.Minor;
  const uint32_t ls = (uint32_t(content.Release) << 16) | content.Build;
  for (uint32_t d : {0xFEEF04BDu, 0x10000u, ms, ls, ms, ls, 0x3Fu, 0u, 0x40004u, 1u, 0u, 0u, 0u}) PutDword(fixed, d);
  fixed.resize(content.FixedSize, 0);

  std::vector<TVerNode> strings;
  for (const auto& [name, value] : content.Strings) strings.push_back(TextNode(name, value));
  TVerNode root{content.RootKey, fixed, false, -1, {}};
  root.Children.push_back(BranchNode("StringFileInfo", {BranchNode(content.TableKey, std::move(strings))}));
  if (content.WithTranslations) {
    TVerNode list{"Translation", {}, false, -1, {}};
    for (const auto& [language, codePage] : content.Translations) {
      PutWord(list.Value, language);
      PutWord(list.Value, codePage);
    }
    root.Children.push_back(BranchNode("VarFileInfo", {list}));
  }
  return WriteVersionNode(root);
}

}  // namespace testutil
