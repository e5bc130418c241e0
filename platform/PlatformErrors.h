#pragma once
// The OS's last error and its text.
#include <cstdint>
#include <string>

namespace platform {

uint32_t LastOSError();
void SetLastOSError(uint32_t code);
// The system's text for an error code, without trailing line breaks.
std::string OSErrorText(uint32_t code);

}  // namespace platform
