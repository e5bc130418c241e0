#pragma once
// Two small ordered look-up lists that pair a key with an integer reference: TIntegerList
// (integer keys) and TStringRefList (text keys, compared ignoring the case of A-Z). Each key
// occurs once; adding a key again only replaces its reference. Nodes keep their insertion order
// and positions are 0-based. A hash index beside the nodes keeps look-ups constant-time, so a
// caller that adds a hundred thousand keys does not pay for a linear search on each.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct TIntegerListNode {
  int32_t Value = 0;  // the key
  int32_t Ref = 0;
};

class TIntegerList {
 public:
  TIntegerList() = default;

  void Add(int32_t aInt) { Add(aInt, 0); }
  void Add(int32_t aInt, int32_t aRef);
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(zValues.size()); }
  bool InList(int32_t aInt) const { return zIndex.count(aInt) != 0; }
  // Adds every node of aIL in its order.
  void Merge(const TIntegerList& aIL);
  // The reference of aInt, or DefaultRef when it is absent.
  int32_t xxGetRef(int32_t aInt) const;
  // The value at position aInt, or 0 outside 0 .. Count - 1.
  int32_t xxGetVal(int32_t aInt) const;

  int32_t DefaultRef() const { return zDefRef; }
  void SetDefaultRef(int32_t v) { zDefRef = v; }

  // The values in order, joined by ",".
  std::string CommaText() const;
  // Clears, then adds (reference 0) every item of the comma text that reads as an integer.
  void SetCommaText(std::string_view text);
  // "value=reference" for each node, joined by ",".
  std::string ValueList() const;
  // Clears, then adds every item whose parts around its first "=" both read as integers.
  void SetValueList(std::string_view text);

 private:
  std::vector<TIntegerListNode> zValues;
  std::unordered_map<int32_t, size_t> zIndex;  // key -> position in zValues
  int32_t zDefRef = -1;
};

struct TStringRefListNode {
  std::string Value;  // the key, as it was first added
  int32_t Ref = 0;
};

class TStringRefList {
 public:
  TStringRefList() = default;

  // A key already present (ignoring case) keeps its spelling and takes the new reference.
  void Add(const std::string& aStr, int32_t aRef);
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(zValues.size()); }
  // The reference of aStr (ignoring case), or DefaultRef when it is absent.
  int32_t xxGetRef(std::string_view aStr) const;
  // The key at position aInt, or the empty text outside 0 .. Count - 1.
  std::string xxGetVal(int32_t aInt) const;

  int32_t DefaultRef() const { return zDefRef; }
  void SetDefaultRef(int32_t v) { zDefRef = v; }

  // Each key in double quotes (inner quotes doubled), joined by ",".
  std::string CommaText() const;
  // Clears, then adds with DefaultRef every item of the comma text that is not empty once
  // unquoted and trimmed.
  void SetCommaText(std::string_view text);
  // The quoted key, "=" and the reference for each node, joined by ",".
  std::string ValueList() const;
  // Clears, then adds each item whose part before its first "=" (unquoted, trimmed) is not
  // empty and whose part after it reads as an integer. A text ValueList wrote does not read
  // back: the comma-text reading splits each quoted key from its "=" part.
  void SetValueList(std::string_view text);

 private:
  std::vector<TStringRefListNode> zValues;
  std::unordered_map<std::string, size_t> zIndex;  // key folded to lower case -> position
  int32_t zDefRef = -1;
};
