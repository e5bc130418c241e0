#pragma once
// Writes version blocks (VS_VERSIONINFO trees) in the layout the resource compiler gives, so a
// test can make blocks with any numbers, strings or damage without building a program for each.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testutil {

using TBytes = std::vector<uint8_t>;

struct TVerNode {
  std::string Key;
  TBytes Value;         // binary value, or UTF-16LE text with its null
  bool Text = false;
  int ValueLength = -1;  // as stored; -1: bytes for binary, UTF-16 units for text
  std::vector<TVerNode> Children;
};

TVerNode TextNode(const std::string& key, const std::string& utf8);
TVerNode BranchNode(const std::string& key, std::vector<TVerNode> children);  // no value, as the text branches are
TBytes WriteVersionNode(const TVerNode& node);

// A complete block with the usual parts.
struct TBlockContent {
  uint16_t Major = 8, Minor = 8, Release = 10, Build = 856;
  std::vector<std::pair<std::string, std::string>> Strings = {{"ProductName", "Lorvane"}};
  std::string TableKey = "0c0904e4";
  bool WithTranslations = true;
  std::vector<std::pair<uint16_t, uint16_t>> Translations = {{0x0c09, 1252}};
  size_t FixedSize = 52;  // the fixed file information record is cut or padded to this
  std::string RootKey = "VS_VERSION_INFO";
};
TBytes MakeVersionBlock(const TBlockContent& content);

}  // namespace testutil
