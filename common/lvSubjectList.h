#pragma once
// A thesaurus of subject headings: the headings, the "see" references that lead from a term not
// used to the heading that is, and for each heading its related, broader and narrower headings.
// Filled from a subject-authority file in the line-per-subfield AusMARC text form, kept in a
// ".lvd" XML file of its own, and searched by a word into an XML list of headings and links.
//
// A heading's number is its position, counted from 0; headings are only appended, so a number
// never changes while the list lives. Headings are found by their text with the letters a-z
// capitalised, through hash indexes, so a load of n headings costs order n, not n squared.
//
// Clear and the file operations hold the thesaurus' lock for their whole run (the holding thread
// may take it again). The add operations, Search, Count and SubByID take no lock: callers keep
// them off other threads while a bulk operation runs.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/lcClasses.h"
#include "common/lcProcessWide.h"
#include "common/lcXMLutils.h"

class TSubjectListNode {
 public:
  explicit TSubjectListNode(std::string_view aSubject);

  const std::string& Value() const { return zValue; }  // the heading, trimmed
  const std::string& Upper() const { return zUpper; }  // with a-z capitalised, for searching

  TIntegerList Also;    // numbers of the related headings
  TIntegerList Wide;    // of the broader headings
  TIntegerList Narrow;  // of the narrower headings

 private:
  std::string zValue;
  std::string zUpper;
};

class TSubjectList {
 public:
  static constexpr const char* kProcessWideName = "SCIS";

  explicit TSubjectList(std::string aName);
  TSubjectList(const TSubjectList&) = delete;
  TSubjectList& operator=(const TSubjectList&) = delete;

  const std::string& Name() const { return zName; }
  // Removes every heading, see reference and index entry.
  void Clear();

  // The number of the heading whose capitalised text equals aSub's, trimmed; a new heading when
  // there is none; -1 when aSub is blank.
  int32_t AddSubject(std::string_view aSub);
  // Records the capitalised, trimmed term as leading to heading aSubID (taken as it comes; a
  // term given again leads to the last heading named). False when aSee is blank.
  bool AddSee(int32_t aSubID, std::string_view aSee);
  // Adds the text as a heading in any case; when aSubID names a heading and the text was not
  // blank, also adds its number to that heading's related, broader or narrower list and is true.
  bool AddAlso(int32_t aSubID, std::string_view aText);
  bool AddWide(int32_t aSubID, std::string_view aText);
  bool AddNarrow(int32_t aSubID, std::string_view aText);

  int32_t Count() const { return static_cast<int32_t>(zSubList.size()); }
  // The heading's text, or "" outside 0 .. Count - 1.
  std::string SubByID(int32_t aID) const;
  // The heading itself, or nullptr outside 0 .. Count - 1.
  const TSubjectListNode* Node(int32_t aID) const;
  // The see references in the order they were first added: capitalised term -> heading number.
  const TStringRefList& SeeList() const { return zSeeList; }

  // aBaseName's folder + Name + ".lvd" when aBaseName is an existing folder, else aBaseName.
  std::string FileName(const std::string& aBaseName) const;
  // Both give the file name used. A missing file loads an empty thesaurus. A file that does not
  // parse leaves the thesaurus empty and one log line naming the file and the position; a save
  // that fails leaves the old file whole and one log line. A bad or unwritable file raises nothing
  // (only the log itself may, when it cannot write its own file).
  std::string LoadFromFile(const std::string& aBaseName);
  std::string SaveToFile(const std::string& aBaseName);
  // Replaces the content by the headings of an AusMARC subject-authority file (UTF-8 or UTF-16 by
  // its byte-order mark, else the system's ANSI code page). A missing file leaves it empty.
  // Logs "Subject List : <count>" at level 3 whenever a record leaves the count at a multiple of
  // 10 000, and "Subject List : <count> records" at the end.
  void LoadFromAusMARC(const std::string& aFileName);

  // Fills Results with the headings and see references whose capitalised text holds the
  // capitalised term, at most aMax of them ("*" gives every one, whatever aMax): per heading an
  // element "s" (k=2) followed by its links "a" (k=4), "w" (k=6) and "n" (k=7); then per see
  // reference an "e" (k=5) naming the heading it leads to. Entries that name no heading of the
  // list are left out. Results' own attributes and children are replaced; its "s" is the term.
  void Search(std::string_view aSrchTerm, TXMLNode Results, int32_t aMax) const;

 private:
  // Capitalised texts in entry order, one buffer for all, so a search is one scan of it rather
  // than a walk over scattered strings.
  class TSearchText {
   public:
    void Add(std::string_view upper);
    void Clear();
    // Calls aEntry(index) for each entry holding aTerm, in order, until it returns false; every
    // entry when aAll.
    template <class F>
    void Scan(std::string_view aTerm, bool aAll, F&& aEntry) const;

   private:
    std::string zText;            // the texts, each ended by a line feed
    std::vector<size_t> zStarts;  // where each begins
  };

  bool xxAddLink(int32_t aSubID, std::string_view aText, TIntegerList TSubjectListNode::*aList);

  std::string zName;
  std::vector<TSubjectListNode> zSubList;
  TStringRefList zTree;     // capitalised heading -> number
  TStringRefList zSeeList;  // capitalised see term -> number of the heading to use
  TSearchText zSubText;     // the headings' capitalised texts
  TSearchText zSeeText;     // the see terms
  mutable std::recursive_mutex zLock;
};

// The process-wide thesaurus "SCIS", created with the folder layout at start-up.
inline TSubjectList& SCIS() { return TProcessWide<TSubjectList>::Get(); }
