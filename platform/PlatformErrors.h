#pragma once
// The OS's last error and its text.
#include <cstdint>
#include <string>

namespace platform {

uint32_t LastOSError();
void SetLastOSError(uint32_t code);
// As SetLastOSError, with a note that says what the code alone cannot (which command failed,
// and what it said). Where a back-end drives a system tool rather than a system call, the
// code is only a rough class of failure and the note carries the tool's own words.
void SetLastOSError(uint32_t code, const std::string& note);
// The note given with the last error while that error is still the last one; empty otherwise.
std::string LastOSErrorNote();
// The system's text for an error code, without trailing line breaks.
std::string OSErrorText(uint32_t code);

}  // namespace platform
