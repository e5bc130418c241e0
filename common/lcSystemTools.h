#pragma once
// Text and file helpers shared by the engine and the library-server client.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/lcDateUtils.h"
#include "common/lcStrings.h"

// Splits a query text into search words: double quotes group a phrase, a blank ends a word,
// characters outside the word-character set are dropped outside quotes.
void SplitWords(std::string_view text, TStringList& words);

// Strict delimited lists: only the delimiter separates; items holding it or a double quote are quoted.
void SplitDelimited(char delimiter, std::string_view text, TStringList& list);
std::string JoinDelimited(char delimiter, const TStringList& list);

// Last-write time in local time at the two-second precision of the classic file date; 0 when missing.
TDateTime GetFileDate(const std::string& fileName);
// A local time at that precision (seconds halved, milliseconds dropped), as a date-time.
TDateTime FileDateTimeOf(const platform::TLocalTime& t);
// Sets the last-write time (two-second precision); false when the file is missing or the change failed.
bool SetFileDate(const std::string& fileName, TDateTime dt);
// Size of the first entry a directory search finds for the name (wildcards allowed); 0 when none.
int64_t GetFileSizeByName(const std::string& fileName);
// Leaves the version text as it is: files carry no version text this helper could read.
void GetFileVersionText(const std::string& fileName, std::string& version);
