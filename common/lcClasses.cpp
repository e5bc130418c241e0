/*
 * Keeps each list as a node vector in insertion order plus a hash map from key to vector position,
 * and only Add and Clear change the two. The text forms are read through CommaTextToList, and
 * items that do not read are dropped.
 */
#include "common/lcClasses.h"

#include "common/lcStrings.h"

namespace {

// An item's parts around its first "="; the second is empty (no number) when there is none.
void SplitAtEquals(const std::string& item, std::string& name, std::string& value) {
  size_t eq = item.find('=');
  name = item.substr(0, eq);
  value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
}

}  // namespace

// ---- TIntegerList ----

void TIntegerList::Add(int32_t aInt, int32_t aRef) {
  // try_emplace records the position the node is about to take, but only when the key is new. An
  // existing key keeps its place and only its reference changes.
  auto [it, added] = zIndex.try_emplace(aInt, zValues.size());
  if (added) {
    zValues.push_back({aInt, aRef});
  } else {
    zValues[it->second].Ref = aRef;
  }
}

void TIntegerList::Clear() {
  zValues.clear();
  zIndex.clear();
}

void TIntegerList::Merge(const TIntegerList& aIL) {
  if (&aIL == this) return;  // every key is present already, with its own reference
  for (const TIntegerListNode& n : aIL.zValues) Add(n.Value, n.Ref);
}

int32_t TIntegerList::xxGetRef(int32_t aInt) const {
  auto it = zIndex.find(aInt);
  return it == zIndex.end() ? zDefRef : zValues[it->second].Ref;
}

int32_t TIntegerList::xxGetVal(int32_t aInt) const {
  // Indexes by position, not by key: with values 7 and 9, xxGetVal(1) is 9 and xxGetVal(2) is 0.
  if (aInt < 0 || aInt >= Count()) return 0;
  return zValues[static_cast<size_t>(aInt)].Value;
}

std::string TIntegerList::CommaText() const {
  std::string out;
  for (const TIntegerListNode& n : zValues) {
    if (!out.empty()) out += ',';
    out += IntToStr(n.Value);
  }
  return out;
}

void TIntegerList::SetCommaText(std::string_view text) {
  Clear();
  TStringList items;
  CommaTextToList(text, items);
  // Duplicates collapse to their first position: "3,x,3,5" yields 3 and 5, each with reference 0.
  for (const std::string& item : items)
    if (auto v = TryStrToInt(item)) Add(*v, 0);
}

std::string TIntegerList::ValueList() const {
  std::string out;
  for (size_t i = 0; i < zValues.size(); ++i) {
    if (i) out += ',';
    out += IntToStr(zValues[i].Value) + "=" + IntToStr(zValues[i].Ref);
  }
  return out;
}

void TIntegerList::SetValueList(std::string_view text) {
  Clear();
  TStringList items;
  CommaTextToList(text, items);
  std::string name, value;
  for (const std::string& item : items) {
    // An item without "=" has an empty value part, so it is dropped, as is one whose side before
    // or after the "=" is not an integer.
    SplitAtEquals(item, name, value);
    auto v = TryStrToInt(name);
    auto r = TryStrToInt(value);
    if (v && r) Add(*v, *r);
  }
}

// ---- TStringRefList ----

void TStringRefList::Add(const std::string& aStr, int32_t aRef) {
  // The index key is the ASCII lower-case form. "Abc" and "ABC" share one node, which keeps the
  // spelling "Abc" if that was added first.
  auto [it, added] = zIndex.try_emplace(LowerCaseAscii(aStr), zValues.size());
  if (added) {
    zValues.push_back({aStr, aRef});
  } else {
    zValues[it->second].Ref = aRef;
  }
}

void TStringRefList::Clear() {
  zValues.clear();
  zIndex.clear();
}

int32_t TStringRefList::xxGetRef(std::string_view aStr) const {
  auto it = zIndex.find(LowerCaseAscii(aStr));
  return it == zIndex.end() ? zDefRef : zValues[it->second].Ref;
}

std::string TStringRefList::xxGetVal(int32_t aInt) const {
  if (aInt < 0 || aInt >= Count()) return {};
  return zValues[static_cast<size_t>(aInt)].Value;
}

std::string TStringRefList::CommaText() const {
  std::string out;
  for (size_t i = 0; i < zValues.size(); ++i) {
    if (i) out += ',';
    out += DoubleQuoted(zValues[i].Value);
  }
  return out;
}

void TStringRefList::SetCommaText(std::string_view text) {
  Clear();
  TStringList items;
  CommaTextToList(text, items);
  for (const std::string& item : items) {
    std::string key = Trim(DequotedText(item));
    // Every key gets the DefaultRef in force at this call; changing DefaultRef later does not
    // alter them.
    if (!key.empty()) Add(key, zDefRef);
  }
}

std::string TStringRefList::ValueList() const {
  std::string out;
  for (size_t i = 0; i < zValues.size(); ++i) {
    if (i) out += ',';
    out += DoubleQuoted(zValues[i].Value) + "=" + IntToStr(zValues[i].Ref);
  }
  return out;
}

void TStringRefList::SetValueList(std::string_view text) {
  Clear();
  TStringList items;
  CommaTextToList(text, items);
  std::string name, value;
  for (const std::string& item : items) {
    SplitAtEquals(item, name, value);
    std::string key = Trim(DequotedText(name));
    auto r = TryStrToInt(value);
    if (!key.empty() && r) Add(key, *r);
  }
}
