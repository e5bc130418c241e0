#pragma once
// The machine's own number and date formats, as the user's locale sets them.
#include <string>

namespace platform {

struct TLocaleFormats {
  char DecimalSeparator = '.';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "dd/mm/yyyy";  // d, m and y letters as in the log's own patterns
};

TLocaleFormats MachineFormats();

}  // namespace platform
